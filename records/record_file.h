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

    int Open(const char* name, const char* mode);
    std::uint64_t Read(void* buffer, std::size_t elementSize, std::size_t elementCount);
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int Close();

    char mode[201];
    std::int64_t size;
    std::FILE* stream;
};

const char* FindPattern(const char* start, const char* pattern, std::size_t length, const char* end);
const char* ReadTag(const char* data, const char* name, const char* end, char* out, std::size_t maxLength);

}  // namespace tovelmi
