// SPDX-License-Identifier: MIT
// Fuzz target: the tag reader (ReadTag) and its search (FindPattern) on arbitrary text, names, patterns,
// start positions and lengths, compared with an independent reading. The text lives in a heap block of
// exactly its size with no terminating zero, so any read past its end is caught.
//
// Input layout: byte 0 selects the operation (even: ReadTag, odd: FindPattern); bytes 1-2 (little-endian)
// give ReadTag's maxLength (mod 2048) or FindPattern's start offset; byte 3 mod 32 is the length k of the
// name or pattern that follows; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "records/record_file.h"
#include "reference_records.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "tag reader: %s\n", what);
    std::abort();
}

void CheckFindPattern(const char* text, std::size_t n, std::size_t startOffset, const char* pattern, std::size_t k) {
    const std::size_t start = n == 0 ? 0 : startOffset % (n + 1);
    const char* found = tovelmi::FindPattern(text + start, pattern, k, text + n);
    const auto expected = tovelmi::reference::FindPattern(text, start, n, pattern, k);
    if (!expected) {
        if (found != nullptr) Fail("FindPattern found a match where there is none");
    } else if (found != text + *expected) {
        Fail("FindPattern did not answer the first match");
    }
    // A start of none gives none.
    if (tovelmi::FindPattern(nullptr, pattern, k, text + n) != nullptr) Fail("FindPattern from none found something");
}

void CheckReadTag(const char* text, std::size_t n, std::size_t maxLength, const std::string& name) {
    // The output block is exactly maxLength long (one more when 0, so it can be had), filled with a marker
    // that shows which characters were written.
    const std::size_t outSize = maxLength == 0 ? 1 : maxLength;
    auto out = std::make_unique<char[]>(outSize);
    std::memset(out.get(), 0x5A, outSize);

    const char* result = tovelmi::ReadTag(text, name.c_str(), text + n, out.get(), maxLength);
    const auto expected = tovelmi::reference::ReadTag(std::string_view(text, n), name, maxLength);
    if (!expected) {
        if (result != nullptr) Fail("ReadTag found a tag that is not there");
        for (std::size_t i = 0; i < outSize; ++i) {
            if (out[i] != 0x5A) Fail("ReadTag wrote the output for a missing tag");
        }
        return;
    }
    if (result != text + expected->after) Fail("ReadTag answered the wrong position");
    // strncpy: the content up to its first zero, zeros for the rest of count, nothing beyond count.
    bool zeroSeen = false;
    for (std::size_t i = 0; i < expected->count; ++i) {
        const char source = text[expected->from + i];
        zeroSeen = zeroSeen || source == '\0';
        const char want = zeroSeen ? '\0' : source;
        if (out[i] != want) Fail("ReadTag copied the content wrongly");
    }
    for (std::size_t i = expected->count; i < outSize; ++i) {
        if (out[i] != 0x5A) Fail("ReadTag wrote past the characters it copied");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const bool findPattern = (data[0] & 1) != 0;
    const std::size_t parameter = static_cast<std::size_t>(data[1]) | (static_cast<std::size_t>(data[2]) << 8);
    std::size_t k = data[3] % 32;
    if (k > size - 4) k = size - 4;
    const std::size_t n = size - 4 - k;

    auto key = std::make_unique<char[]>(k == 0 ? 1 : k);
    std::memcpy(key.get(), data + 4, k);
    auto text = std::make_unique<char[]>(n == 0 ? 1 : n);
    std::memcpy(text.get(), data + 4 + k, n);

    if (findPattern) {
        CheckFindPattern(text.get(), n, parameter, key.get(), k);
    } else {
        std::string name(key.get(), k);
        name.resize(std::strlen(name.c_str()));  // a name is a zero-terminated text
        CheckReadTag(text.get(), n, parameter % 2048, name);
    }
    return 0;
}
