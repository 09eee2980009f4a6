// Loading and saving the records as two tagged lines. The load tolerates any file: whatever it holds, the
// worst outcome is "no record". The save never truncates the old file: the new text goes to a temporary
// file in the same folder, reaches the disk, and only then replaces the old one.
#include "records/record_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/platform.h"
#include "records/record_file.h"

namespace tovelmi {

namespace {

constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;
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
    bestTime = time == 0 ? kNoRecord : time;

    std::memset(tag, 0, sizeof tag);
    ReadTag(text, "DATAB", end, tag, kTagBufferSize - 1);
    bestAccuracy = std::strtod(tag, nullptr);

    delete[] text;
}

// The lines end in CR LF written explicitly into a binary stream, so the bytes are the same on every
// platform: 42 of them when there is no record.
int WriteRecords(const char* name, std::uint32_t bestTime, double bestAccuracy) {
    char* target = MakeLiteralPath(name);
    if (target == nullptr) return 0;
    const std::size_t prefixLength = std::strlen(kLiteralPathPrefix);
    const std::size_t targetLength = std::strlen(target);
    static constexpr char kSuffix[] = ".tmp";
    char* temporary = new (std::nothrow) char[targetLength + sizeof kSuffix];
    if (temporary == nullptr) {
        delete[] target;
        return 0;
    }
    std::memcpy(temporary, target, targetLength);
    std::memcpy(temporary + targetLength, kSuffix, sizeof kSuffix);

    int ok = 0;
    {
        RecordFile file;
        // Open resolves and prefixes the name itself, so it gets the absolute path without the prefix.
        if (file.Open(temporary + prefixLength, "wb")) {
            ok = file.Print("<DATA>%d</DATA>\r\n", static_cast<std::int32_t>(bestTime));
            if (ok) ok = file.Print("<DATAB>%f</DATAB>\r\n", bestAccuracy);
            if (ok) ok = file.FlushToDisk();
            if (file.Close() != 0) ok = 0;
            if (ok) ok = ReplaceFileWith(temporary, target) ? 1 : 0;
            if (!ok) DeleteFileA(temporary);
        }
    }
    delete[] temporary;
    delete[] target;
    return ok;
}

}  // namespace tovelmi
