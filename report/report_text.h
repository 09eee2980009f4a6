// SPDX-License-Identifier: MIT
// The helpers both report pages use: HTML escaping, formatting into a string, counted words, the median.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tovelmi {

// The text with & < > " ' as character references, so it is only ever text in an element or an attribute.
std::string EscapeHtml(std::string_view text);

// snprintf into a string (at most 255 characters: numbers and short words only).
template <typename... Values>
std::string FormatText(const char* format, Values... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// "1 run", "2 runs": the count and the word for it.
std::string Plural(std::size_t n, const char* one, const char* many);

// The median of the values, the mean of the middle two for an even count (rounded down); 0 for none.
std::uint32_t Median(std::vector<std::uint32_t> values);

}  // namespace tovelmi
