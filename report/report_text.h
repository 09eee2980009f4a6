// SPDX-License-Identifier: MIT
// The text helpers both report pages use: HTML escaping and formatting into a string.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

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

}  // namespace tovelmi
