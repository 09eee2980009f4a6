// SPDX-License-Identifier: MIT
// The icon's text source (resources/icon.txt) read into a palette and a 32 x 32 picture of palette indices,
// shared by the generators of the .ico file and of the PNG icons.
//
// The source has exactly 16 lines "colour <char> RRGGBB" (palette entries 0 to 15 in order), an optional
// line "transparent <char>", then 32 lines of 32 characters, top row first. Blank lines and lines starting
// with "//" are ignored; text after "//" on a colour line is a comment.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace generator {

inline constexpr int kSize = 32;
inline constexpr int kColours = 16;

struct Icon {
    std::array<std::uint32_t, kColours> palette{};  // 0x00RRGGBB
    std::vector<int> pixels;                         // palette index per pixel, or -1 for transparent
};

struct ParseError {
    int line;
    std::string message;
};

inline std::optional<ParseError> ParseIcon(std::istream& in, Icon& icon) {
    std::array<int, 256> indexOf;
    indexOf.fill(-2);  // -2: not a palette character
    int colours = 0;
    std::optional<char> transparent;
    std::vector<std::string> rows;
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        if (line.rfind("colour ", 0) == 0 || line.rfind("transparent ", 0) == 0) {
            if (!rows.empty()) return ParseError{lineNo, "palette line after the picture"};
            std::istringstream words(line.substr(0, line.find("//")));
            std::string keyword, symbol, hex, extra;
            words >> keyword >> symbol >> hex >> extra;
            if (symbol.size() != 1) return ParseError{lineNo, "a palette character must be one character"};
            const auto c = static_cast<unsigned char>(symbol[0]);
            if (indexOf[c] != -2) return ParseError{lineNo, "palette character '" + symbol + "' used twice"};
            if (keyword == "transparent") {
                if (!hex.empty()) return ParseError{lineNo, "unexpected text after the transparent character"};
                if (transparent) return ParseError{lineNo, "second transparent character"};
                transparent = symbol[0];
                indexOf[c] = -1;
                continue;
            }
            if (colours == kColours) return ParseError{lineNo, "more than 16 colours"};
            if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
                !extra.empty()) {
                return ParseError{lineNo, "expected \"colour <char> RRGGBB\""};
            }
            const auto rgb = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
            icon.palette[static_cast<std::size_t>(colours)] = rgb;
            indexOf[c] = colours++;
            continue;
        }
        if (colours != kColours) return ParseError{lineNo, "the palette needs 16 colours before the picture"};
        if (line.size() != kSize) {
            return ParseError{lineNo, "picture line is " + std::to_string(line.size()) +
                                          " characters wide, expected 32"};
        }
        if (rows.size() == kSize) return ParseError{lineNo, "more than 32 picture lines"};
        for (const char c : line) {
            if (indexOf[static_cast<unsigned char>(c)] == -2) {
                return ParseError{lineNo, std::string("unknown character '") + c + "' in the picture"};
            }
        }
        rows.push_back(line);
    }
    if (colours != kColours) return ParseError{lineNo, "the palette needs 16 colours"};
    if (rows.size() != kSize) {
        return ParseError{lineNo, "picture has " + std::to_string(rows.size()) + " lines, expected 32"};
    }
    icon.pixels.clear();
    for (const std::string& row : rows) {
        for (const char c : row) icon.pixels.push_back(indexOf[static_cast<unsigned char>(c)]);
    }
    return std::nullopt;
}

}  // namespace generator
