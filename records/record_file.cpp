// SPDX-License-Identifier: MIT
// The records file wrapper over a standard stream, and the bounded tag search over the file's text: every
// scan stops at the end of the text, whatever the file holds.
#include "records/record_file.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace tovelmi {

namespace {

// The length of an open stream, leaving its position where it was; -1 when it cannot be measured
// (the standard ftell is limited to a long, so a file beyond that range reports -1).
std::int64_t MeasureSize(std::FILE* stream) {
    std::fpos_t start;
    if (std::fgetpos(stream, &start) != 0) return -1;
    std::int64_t size = -1;
    if (std::fseek(stream, 0, SEEK_END) == 0) {
        const long end = std::ftell(stream);
        if (end >= 0) size = end;
    }
    std::fsetpos(stream, &start);
    return size;
}

}  // namespace

RecordFile::RecordFile() : mode{}, size(0), stream(nullptr) {}

RecordFile::~RecordFile() {
    if (stream != nullptr) std::fclose(stream);
    stream = nullptr;
    size = 0;
}

char* MakeLiteralPath(const char* name) {
    if (name == nullptr) return nullptr;
    const std::size_t capacity = std::strlen(name) + 3000;
    const std::size_t prefixLength = std::strlen(kLiteralPathPrefix);
    if (capacity > 0xFFFFFFFFu) return nullptr;
    char* buffer = new (std::nothrow) char[capacity];
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer, kLiteralPathPrefix, prefixLength);
    const DWORD room = static_cast<DWORD>(capacity - prefixLength);
    // The result is the length without the terminator when it fits, else the size needed.
    const DWORD length = GetFullPathNameA(name, room, buffer + prefixLength, nullptr);
    if (length == 0 || length >= room) {
        delete[] buffer;
        return nullptr;
    }
    return buffer;
}

int RecordFile::Open(const char* name, const char* openMode) {
    if (openMode == nullptr) return 0;
    char* path = MakeLiteralPath(name);
    if (path == nullptr) return 0;
    std::FILE* opened = OpenFile(path, openMode);
    delete[] path;
    if (opened == nullptr) return 0;
    if (stream != nullptr) std::fclose(stream);
    stream = opened;
    std::strncpy(mode, openMode, 200);
    mode[200] = '\0';
    size = MeasureSize(stream);
    return 1;
}

std::uint64_t RecordFile::Read(void* buffer, std::size_t elementSize, std::size_t elementCount) {
    if (stream == nullptr) return 0;
    return std::fread(buffer, elementSize, elementCount, stream);
}

int RecordFile::Print(const char* format, ...) {
    if (stream == nullptr) return 0;
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vfprintf(stream, format, arguments);
    va_end(arguments);
    const int flushed = std::fflush(stream);
    return (written >= 0 && flushed == 0) ? 1 : 0;
}

int RecordFile::FlushToDisk() {
    if (stream == nullptr) return 0;
    return FlushFileToDisk(stream) ? 1 : 0;
}

int RecordFile::Close() {
    if (stream == nullptr) return 0;
    const int result = std::fclose(stream);
    stream = nullptr;
    size = 0;
    return result;
}

const char* FindPattern(const char* start, const char* pattern, std::size_t length, const char* end) {
    if (start == nullptr || pattern == nullptr || end == nullptr || end < start) return nullptr;
    if (static_cast<std::size_t>(end - start) < length) return nullptr;
    if (length == 0) return start;
    const char* last = end - length;
    for (const char* p = start; p <= last; ++p) {
        if (*p == pattern[0] && std::strncmp(p, pattern, length) == 0) return p;
    }
    return nullptr;
}

// The open tag is matched as a prefix ("<DATA" also matches "<DATAB>" and "<DATA more words>"), the close
// tag exactly. out is written only when both are found, with strncpy's zero filling.
const char* ReadTag(const char* data, const char* name, const char* end, char* out, std::size_t maxLength) {
    if (data == nullptr || name == nullptr || end == nullptr || out == nullptr || end < data) return nullptr;
    const std::size_t tagSize = std::strlen(name) + 6;
    char* openTag = new (std::nothrow) char[tagSize];
    char* closeTag = new (std::nothrow) char[tagSize];
    const char* result = nullptr;
    if (openTag != nullptr && closeTag != nullptr) {
        std::snprintf(openTag, tagSize, "<%s", name);
        std::snprintf(closeTag, tagSize, "</%s>", name);
        const std::size_t closeLength = std::strlen(closeTag);

        const char* p = FindPattern(data, openTag, std::strlen(openTag), end);
        if (p != nullptr) {
            const void* bracket = std::memchr(p, '>', static_cast<std::size_t>(end - p));
            p = bracket != nullptr ? static_cast<const char*>(bracket) + 1 : nullptr;
        }
        const char* r = p != nullptr ? FindPattern(p, closeTag, closeLength, end) : nullptr;
        if (r != nullptr) {
            std::size_t n = static_cast<std::size_t>(r - p);
            if (n > maxLength) n = maxLength;
            std::strncpy(out, p, n);
            result = r + closeLength;
        }
    }
    delete[] openTag;
    delete[] closeTag;
    return result;
}

}  // namespace tovelmi
