// SPDX-License-Identifier: MIT
// An independent reading of the records file's text, written plainly over byte strings, against which the
// fuzz targets compare the real tag reader and records load. It shares no code with records/.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tovelmi::reference {

// strncmp's notion of "the first length characters are equal": equal up to length, or up to a shared zero.
inline bool SameLeading(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

// Offset of the first match in [start, end - length], or none.
inline std::optional<std::size_t> FindPattern(const char* text, std::size_t start, std::size_t end,
                                              const char* pattern, std::size_t length) {
    if (start > end || end - start < length) return std::nullopt;
    for (std::size_t p = start; p + length <= end; ++p) {
        if (SameLeading(text + p, pattern, length)) return p;
    }
    return std::nullopt;
}

struct TagResult {
    std::size_t after;    // offset just after the close tag
    std::size_t from;     // offset of the content
    std::size_t count;    // characters given to strncpy: the content's length, at most maxLength
};

// The tag whose open tag "<name" is the first one in the text, content after its first '>', closed by the
// first "</name>" after that.
inline std::optional<TagResult> ReadTag(std::string_view text, const std::string& name, std::size_t maxLength) {
    const std::string open = "<" + name;
    const std::string close = "</" + name + ">";
    const auto p = FindPattern(text.data(), 0, text.size(), open.c_str(), open.size());
    if (!p) return std::nullopt;
    const std::size_t bracket = text.find('>', *p);
    if (bracket == std::string_view::npos) return std::nullopt;
    const std::size_t from = bracket + 1;
    const auto r = FindPattern(text.data(), from, text.size(), close.c_str(), close.size());
    if (!r) return std::nullopt;
    std::size_t count = *r - from;
    if (count > maxLength) count = maxLength;
    return TagResult{*r + close.size(), from, count};
}

// The tag's content as the records load sees it: cut at maxLength and at the first zero; empty when missing.
inline std::string TagContent(std::string_view text, const std::string& name, std::size_t maxLength = 1023) {
    const auto tag = ReadTag(text, name, maxLength);
    if (!tag) return {};
    std::string content(text.substr(tag->from, tag->count));
    const std::size_t zero = content.find('\0');
    if (zero != std::string::npos) content.resize(zero);
    return content;
}

// The leading decimal integer of a text, as a 32-bit atoi takes it: white space, a sign, digits; the value
// saturates at the signed 32-bit range; no digits gives 0.
inline std::int32_t Atoi32(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > (std::int64_t{1} << 32)) magnitude = std::int64_t{1} << 32;  // already saturated
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

struct Records {
    std::uint32_t bestTime;
    double bestAccuracy;
};

// What loading a records file of these bytes makes of the records `before`.
inline Records Load(std::string_view bytes, Records before) {
    if (bytes.empty()) return before;
    Records after{};
    const auto time = static_cast<std::uint32_t>(Atoi32(TagContent(bytes, "DATA")));
    after.bestTime = time == 0 ? 0xFFFFFFFFu : time;
    after.bestAccuracy = std::strtod(TagContent(bytes, "DATAB").c_str(), nullptr);
    return after;
}

// Doubles compared as the file round trip must keep them: the same value, or both not a number.
inline bool SameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace tovelmi::reference
