// SPDX-License-Identifier: MIT
// Loading and saving the records as two tagged lines. The load tolerates any file: whatever it holds, the
// worst outcome is "no record", and it reads no more than the file's first bytes. The save never truncates
// the old file (the platform's atomic replacement does it), and never puts a worse record, or none, over a
// better one or over a file it could not read.
#include "records/record_store.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <string>

#include "platform/platform.h"
#include "records/record_file.h"

namespace tovelmi {

namespace {

constexpr std::size_t kTagBufferSize = 1024;

enum class Stored { Missing, ReadWhole, ReadInPart, Unreadable };

// What the file holds: its values are set only when it was read. Missing: nothing is there (or its folder
// is not). ReadInPart: only its first kRecordsReadLimit bytes were read. Unreadable: something is there that
// could not be read (no permission, a folder, a device, a path too long, a read error, no memory).
Stored ReadStored(const char* name, std::uint32_t& bestTime, double& bestAccuracy) {
    RecordFile file;
    if (!file.Open(name, "rb")) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Stored::Missing : Stored::Unreadable;
    }
    // Only the first bytes count, whatever the file's length (or when it cannot be measured): a huge file
    // neither delays the start nor needs its size in memory. An empty file is read and holds no values.
    const std::int64_t size = file.size;
    if (size == 0) return Stored::ReadWhole;
    const std::size_t n = size < 0 || static_cast<std::uint64_t>(size) > kRecordsReadLimit
                              ? static_cast<std::size_t>(kRecordsReadLimit)
                              : static_cast<std::size_t>(size);
    char* text = new (std::nothrow) char[n + 1];
    if (text == nullptr) return Stored::Unreadable;
    // Only the bytes that actually came are used; none at all is a read that failed.
    const auto got = static_cast<std::size_t>(file.Read(text, 1, n));
    file.Close();
    if (got == 0 || got > n) {
        delete[] text;
        return Stored::Unreadable;
    }
    text[got] = '\0';
    const char* end = text + got;

    char tag[kTagBufferSize];
    std::memset(tag, 0, sizeof tag);
    ReadTag(text, "DATA", end, tag, kTagBufferSize - 1);
    const std::uint32_t time = ParseRecordTime(tag);
    bestTime = time == 0 ? kNoRecordTime : time;

    std::memset(tag, 0, sizeof tag);
    ReadTag(text, "DATAB", end, tag, kTagBufferSize - 1);
    bestAccuracy = std::strtod(tag, nullptr);

    delete[] text;
    return n == static_cast<std::uint64_t>(size) ? Stored::ReadWhole : Stored::ReadInPart;
}

// Says a thing about one file once in the life of the process: a save repeated at every new record and at
// shutdown does not repeat it.
void SayOnce(const std::string& path, const std::string& line) {
    static std::set<std::string> said;
    if (said.insert(path + '\n' + line).second) OutputDebugStringA(line.c_str());
}

}  // namespace

// Like atoi on a 32-bit target, where strtol saturates at the int range: "2147483648" gives 0x7FFFFFFF and
// "-9999999999" gives 0x80000000. strtoll keeps this defined for any text.
std::uint32_t ParseRecordTime(const char* text) {
    long long value = std::strtoll(text, nullptr, 10);
    if (value > std::numeric_limits<std::int32_t>::max()) value = std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) value = std::numeric_limits<std::int32_t>::min();
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

void ReadRecords(const char* name, std::uint32_t& bestTime, double& bestAccuracy) {
    ReadStored(name, bestTime, bestAccuracy);
}

bool BeatsRecord(std::uint32_t time, double accuracy, std::uint32_t bestTime, double bestAccuracy) {
    return (time < bestTime && time > 100u) || (time == bestTime && accuracy > bestAccuracy);
}

std::string RecordsFilePath(const char* fileName) { return RecordsFolderFile(fileName); }

std::string RecordsFileToRead(const char* fileName) {
    const std::string path = RecordsFilePath(fileName);
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
    char module[4096];
    const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
    if (length == 0 || length >= sizeof module) return path;
    const std::string executable(module, length);
    const std::size_t separator = executable.rfind(kPathSeparator);
    if (separator == std::string::npos) return path;
    const std::string former = executable.substr(0, separator + 1) + fileName;
    if (former == path || GetFileAttributesA(former.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return path;
    }
    return former;
}

// The lines end in CR LF written explicitly, so the bytes are the same on every platform: 42 of them when
// there is no record. The stored record is read again first: another copy of the program (a second session,
// a second machine on a shared home folder) may have saved a better one since this one loaded.
int WriteRecords(const char* name, std::uint32_t bestTime, double bestAccuracy, std::string* problem) {
    if (problem != nullptr) problem->clear();
    const std::string path = name != nullptr ? name : "";
    std::uint32_t storedTime = kNoRecordTime;
    double storedAccuracy = 0.0;
    const Stored stored = ReadStored(path.c_str(), storedTime, storedAccuracy);
    // Only a record that beats the stored one replaces it; the same record is written again as it is (in the
    // program's own form). A file of which only the first bytes were read is not written again: the rest
    // is not the program's to drop.
    const bool beats = BeatsRecord(bestTime, bestAccuracy, storedTime, storedAccuracy);
    const bool same = bestTime == storedTime &&
                      (bestAccuracy == storedAccuracy || (std::isnan(bestAccuracy) && std::isnan(storedAccuracy)));
    if ((stored == Stored::ReadWhole && !beats && !same) || (stored == Stored::ReadInPart && !beats)) return 1;
    // A file that is there but could not be read may hold a record: only a record of this session (the
    // values hold one; none was read) may replace it.
    if (stored == Stored::Unreadable && bestTime == kNoRecordTime) {
        SayOnce(path, "The records file " + path + " could not be read; it is left as it is\n");
        if (problem != nullptr) *problem = "the file could not be read";
        return 0;
    }
    // A huge accuracy prints as some 300 digits.
    char text[512];
    const int length = std::snprintf(text, sizeof text, "<DATA>%d</DATA>\r\n<DATAB>%f</DATAB>\r\n",
                                     static_cast<std::int32_t>(bestTime), bestAccuracy);
    std::string shown;
    std::string why;
    // The save takes no path that the load could not take again.
    char* literal = MakeLiteralPath(path.c_str());
    const bool fits = literal != nullptr;
    delete[] literal;
    if (!fits) {
        why = "the path is too long";
    } else if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) {
        why = "the text could not be formatted";
    } else if (ReplaceUserFile(path.c_str(), text, static_cast<std::size_t>(length), shown, why)) {
        return 1;
    } else if (GetLastError() == ERROR_FILE_READ_ONLY) {
        SayOnce(shown, "The records file " + shown + " is read-only; it is left as it is\n");
        if (problem != nullptr) *problem = why;
        return 0;
    }
    if (problem != nullptr) *problem = why;
    OutputDebugStringA(("The records could not be saved to " + (shown.empty() ? path : shown) + ": " + why + "\n").c_str());
    return 0;
}

}  // namespace tovelmi
