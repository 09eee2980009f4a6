// SPDX-License-Identifier: MIT
// Loading and saving the records as two tagged lines. The load tolerates any file: whatever it holds, the
// worst outcome is "no record". The save never truncates the old file: the new text goes to a temporary
// file in the same folder, reaches the disk, and only then replaces the old one.
#include "records/record_store.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/platform.h"
#include "records/record_file.h"

namespace tovelmi {

namespace {

constexpr std::size_t kTagBufferSize = 1024;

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
    RecordFile file;
    if (!file.Open(name, "rb")) return;
    const std::int64_t size = file.size;
    // A file of 4 GiB or more, or one whose size cannot be measured or held in memory, has no usable
    // records: the values stay as they are, as for an empty file. So does a failed allocation.
    if (size <= 0) return;
    const auto length = static_cast<std::uint64_t>(size);
    if (length > 0xFFFFFFFFu || length >= static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
        return;
    }
    const auto n = static_cast<std::size_t>(length);
    char* text = new (std::nothrow) char[n + 1];
    if (text == nullptr) return;
    // Only the bytes that actually came are used; none at all counts as an empty file.
    const auto got = static_cast<std::size_t>(file.Read(text, 1, n));
    file.Close();
    if (got == 0 || got > n) {
        delete[] text;
        return;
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
}

std::string RecordsFilePath(const char* fileName) {
    char folder[MAX_PATH];
    DWORD length = GetRecordsDirectory(sizeof folder, folder);
    if (length > 0 && length < sizeof folder) return std::string(folder, length) + fileName;
    if (length >= sizeof folder) {
        // A deep folder: ask again with room for it.
        std::string longer(length, '\0');
        const DWORD got = GetRecordsDirectory(length, longer.data());
        if (got > 0 && got < length) return longer.substr(0, got) + fileName;
    }
    return fileName;
}

namespace {

// The text of the last error the platform reported.
std::string LastErrorText() {
    const DWORD code = GetLastError();
    char text[512];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string why = length > 0 ? std::string(text, length) : std::string();
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
    return why.empty() ? "error " + std::to_string(code) : why;
}

void ReportSaveFailure(const char* path, const std::string& why) {
    OutputDebugStringA(("The records could not be saved to " + std::string(path) + ": " + why + "\n").c_str());
}

}  // namespace

// The lines end in CR LF written explicitly into a binary stream, so the bytes are the same on every
// platform: 42 of them when there is no record. The file that is replaced is the one a symbolic link leads
// to, and the temporary file is made beside it, so the rename stays within its folder.
int WriteRecords(const char* name, std::uint32_t bestTime, double bestAccuracy) {
    char* absolute = MakeLiteralPath(name);
    if (absolute == nullptr) {
        ReportSaveFailure(name != nullptr ? name : "", "the path cannot be resolved");
        return 0;
    }
    const std::size_t prefixLength = std::strlen(kLiteralPathPrefix);
    std::string target = absolute;
    delete[] absolute;
    {
        const char* path = target.c_str() + prefixLength;
        std::string final(std::strlen(path) + 256, '\0');
        DWORD length = GetFinalPathA(path, static_cast<DWORD>(final.size()), final.data());
        if (length >= final.size()) {
            final.assign(length, '\0');
            length = GetFinalPathA(path, static_cast<DWORD>(final.size()), final.data());
        }
        // A link that leads nowhere reachable is replaced itself, as a plain file would be.
        if (length > 0 && length < final.size()) target = std::string(kLiteralPathPrefix) + final.substr(0, length);
    }
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        OutputDebugStringA(("The records file " + target.substr(prefixLength) + " is read-only; it is left as it is\n").c_str());
        return 0;
    }
    const std::string temporary = target + ".tmp";
    const char* shown = target.c_str() + prefixLength;

    int ok = 0;
    RecordFile file;
    // Open resolves and prefixes the name itself, so it gets the absolute path without the prefix.
    if (!file.Open(temporary.c_str() + prefixLength, "wb")) {
        ReportSaveFailure(shown, LastErrorText());
        return 0;
    }
    std::string why;
    errno = 0;
    ok = file.Print("<DATA>%d</DATA>\r\n", static_cast<std::int32_t>(bestTime));
    if (ok) ok = file.Print("<DATAB>%f</DATAB>\r\n", bestAccuracy);
    if (!ok) why = errno != 0 ? std::strerror(errno) : "the text could not be written";
    if (ok && !(ok = file.FlushToDisk())) why = LastErrorText();
    errno = 0;
    if (file.Close() != 0 && ok) {
        ok = 0;
        why = errno != 0 ? std::strerror(errno) : "the file could not be closed";
    }
    if (ok && !(ok = ReplaceFileWith(temporary.c_str(), target.c_str()) ? 1 : 0)) why = LastErrorText();
    if (!ok) {
        DeleteFileA(temporary.c_str());
        ReportSaveFailure(shown, why);
    }
    return ok;
}

}  // namespace tovelmi
