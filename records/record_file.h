// SPDX-License-Identifier: MIT
// A small wrapper over a standard I/O stream, opened by absolute path, and the tag reader that pulls
// values out of the records file's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tovelmi {

class RecordFile {
public:
    RecordFile();
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // 1 opened, 0 failed (mode and size then keep their values). The size is -1 when it cannot be measured.
    int Open(const char* name, const char* mode);
    std::uint64_t Read(void* buffer, std::size_t elementSize, std::size_t elementCount);
    // 1 when the whole text was written and flushed, 0 otherwise or with no stream.
    int Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // 1 when the stream's data reached the disk, 0 otherwise or with no stream.
    int FlushToDisk();
    int Close();

    char mode[201];
    std::int64_t size;
    std::FILE* stream;
};

// The absolute form of name behind the platform's literal-path prefix, in a buffer of strlen(name) + 3000
// characters that the caller frees with delete[]; none when the name cannot be resolved or does not fit.
char* MakeLiteralPath(const char* name);

const char* FindPattern(const char* start, const char* pattern, std::size_t length, const char* end);
const char* ReadTag(const char* data, const char* name, const char* end, char* out, std::size_t maxLength);

}  // namespace tovelmi
