// SPDX-License-Identifier: MIT
// Builds the font atlas (a 256 x 128, 32-bit TGA stored bottom row first) from the text drawing of the
// glyph bodies in resources/font_glyphs.txt.
//
//   make_font_atlas <glyphs.txt> <atlas.tga> [--preview <preview.ppm>]
//
// The glyph source holds, for each code from 33 to 126, a header line "== <code> ..." followed by 15 lines
// of 9 characters ('#' body, '.' empty). Blank lines and lines starting with "//" may stand between glyphs.
// The optional preview is the atlas the right way up, composited on grey, as a binary PPM.
#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "generator_files.h"

namespace {

constexpr int kAtlasWidth = 256;
constexpr int kAtlasHeight = 128;
constexpr int kCellWidth = 11;
constexpr int kCellHeight = 17;
constexpr int kCellsPerRow = 16;
constexpr int kBodyWidth = 9;    // cell columns 1..9
constexpr int kBodyHeight = 15;  // cell lines 0..14
constexpr int kFirstGlyph = 33;
constexpr int kLastGlyph = 126;

// Red channel of a body pixel by its line in the cell; blue and green are always 255.
constexpr std::array<std::uint8_t, kBodyHeight> kBodyRed = {255, 255, 245, 232, 216, 199, 179, 159,
                                                            138, 117, 96,  75,  56,  39,  23};

using Drawing = std::array<std::string, kBodyHeight>;

struct ParseError {
    int line;
    std::string message;
};

std::string Describe(int code) {
    std::string text = std::to_string(code);
    if (code > 32 && code < 127 && code != 92) {
        text += " '";
        text += static_cast<char>(code);
        text += "'";
    }
    return text;
}

// Reads the whole glyph source; on success every code 33..126 has a drawing.
std::optional<ParseError> ParseGlyphs(std::istream& in, std::array<std::optional<Drawing>, 128>& glyphs) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::size_t at = 0;
    while (at < lines.size()) {
        const std::string& line = lines[at];
        const int lineNo = static_cast<int>(at) + 1;
        if (line.empty() || line.rfind("//", 0) == 0) {
            ++at;
            continue;
        }
        if (line.rfind("== ", 0) != 0) {
            return ParseError{lineNo, "expected a glyph header \"== <code>\", found \"" + line + "\""};
        }
        int code = 0;
        const char* first = line.data() + 3;
        const char* last = line.data() + line.size();
        const auto [end, error] = std::from_chars(first, last, code);
        if (error != std::errc() || end == first) {
            return ParseError{lineNo, "glyph header without a code number"};
        }
        if (code < kFirstGlyph || code > kLastGlyph) {
            return ParseError{lineNo, "glyph code " + std::to_string(code) + " outside 33..126"};
        }
        if (end != last && *end != ' ') {
            return ParseError{lineNo, "unexpected text after the glyph code"};
        }
        // A quoted character after the code, when present, must be that code's character (the yen
        // sign at 92 is written as it is, so it is not checked).
        const std::string rest(end, last);
        if (code != 92 && rest.size() >= 4 && rest[0] == ' ' && rest[1] == '\'') {
            if (rest[2] != static_cast<char>(code) || rest[3] != '\'') {
                return ParseError{lineNo, "header of code " + std::to_string(code) +
                                              " names a different character"};
            }
        }
        if (glyphs[code]) {
            return ParseError{lineNo, "glyph " + Describe(code) + " is drawn twice"};
        }
        Drawing drawing;
        bool any = false;
        for (int row = 0; row < kBodyHeight; ++row) {
            const std::size_t index = at + 1 + static_cast<std::size_t>(row);
            const int rowNo = static_cast<int>(index) + 1;
            if (index >= lines.size()) {
                return ParseError{rowNo, "glyph " + Describe(code) + " has only " + std::to_string(row) +
                                             " of 15 lines"};
            }
            const std::string& text = lines[index];
            if (text.rfind("==", 0) == 0 || text.empty()) {
                return ParseError{rowNo, "glyph " + Describe(code) + " has only " + std::to_string(row) +
                                             " of 15 lines"};
            }
            if (text.size() != kBodyWidth) {
                return ParseError{rowNo, "glyph " + Describe(code) + " line is " + std::to_string(text.size()) +
                                             " characters wide, expected 9"};
            }
            for (const char c : text) {
                if (c != '#' && c != '.') {
                    return ParseError{rowNo, std::string("unknown character '") + c + "' in glyph " +
                                                 Describe(code) + " (use '#' or '.')"};
                }
                any = any || c == '#';
            }
            drawing[static_cast<std::size_t>(row)] = text;
        }
        if (!any) {
            return ParseError{lineNo, "glyph " + Describe(code) + " is empty"};
        }
        glyphs[code] = drawing;
        at += 1 + kBodyHeight;
    }
    for (int code = kFirstGlyph; code <= kLastGlyph; ++code) {
        if (!glyphs[code]) {
            return ParseError{0, "glyph " + Describe(code) + " is missing"};
        }
    }
    return std::nullopt;
}

// The atlas the right way up, pixels 0xAARRGGBB, row 0 on top.
std::vector<std::uint32_t> RenderAtlas(const std::array<std::optional<Drawing>, 128>& glyphs) {
    std::vector<std::uint32_t> pixels(kAtlasWidth * kAtlasHeight, 0);
    for (int code = kFirstGlyph; code <= kLastGlyph; ++code) {
        const Drawing& drawing = *glyphs[code];
        const int cellX = ((code - 32) % kCellsPerRow) * kCellWidth;
        const int cellY = ((code - 32) / kCellsPerRow) * kCellHeight;
        const auto isBody = [&](int col, int line) {
            // col and line are cell coordinates; the body covers columns 1..9 and lines 0..14.
            if (col < 1 || col > kBodyWidth || line < 0 || line >= kBodyHeight) return false;
            return drawing[static_cast<std::size_t>(line)][static_cast<std::size_t>(col - 1)] == '#';
        };
        for (int line = 0; line < kCellHeight; ++line) {
            for (int col = 0; col < kCellWidth; ++col) {
                std::uint32_t pixel = 0;
                if (isBody(col, line)) {
                    pixel = 0xFF00FFFFu | (std::uint32_t{kBodyRed[static_cast<std::size_t>(line)]} << 16);
                } else if (isBody(col - 1, line - 1)) {
                    pixel = 0xFF000000u;  // shadow: the body shifted one right and one down
                }
                pixels[static_cast<std::size_t>((cellY + line) * kAtlasWidth + cellX + col)] = pixel;
            }
        }
    }
    return pixels;
}

void PutLe16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

std::string EncodeTga(const std::vector<std::uint32_t>& pixels) {
    std::string out;
    out.reserve(18 + pixels.size() * 4 + 26);
    out.append("\x00\x00\x02", 3);
    out.append(9, '\0');  // colour map fields and image origin
    PutLe16(out, kAtlasWidth);
    PutLe16(out, kAtlasHeight);
    out.push_back(32);
    out.push_back(0x08);  // 8 alpha bits, origin bottom left
    for (int y = kAtlasHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kAtlasWidth; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y * kAtlasWidth + x)];
            out.push_back(static_cast<char>(p & 0xFF));
            out.push_back(static_cast<char>((p >> 8) & 0xFF));
            out.push_back(static_cast<char>((p >> 16) & 0xFF));
            out.push_back(static_cast<char>((p >> 24) & 0xFF));
        }
    }
    out.append(8, '\0');  // extension area and developer directory offsets
    out.append("TRUEVISION-XFILE.");
    out.push_back('\0');
    return out;
}

std::string EncodePreview(const std::vector<std::uint32_t>& pixels) {
    constexpr std::uint8_t kGrey = 128;
    std::string out = "P6\n" + std::to_string(kAtlasWidth) + " " + std::to_string(kAtlasHeight) + "\n255\n";
    for (const std::uint32_t p : pixels) {
        const bool opaque = (p >> 24) != 0;
        out.push_back(static_cast<char>(opaque ? (p >> 16) & 0xFF : kGrey));
        out.push_back(static_cast<char>(opaque ? (p >> 8) & 0xFF : kGrey));
        out.push_back(static_cast<char>(opaque ? p & 0xFF : kGrey));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = generator::ParseArguments(
        argc, argv, "usage: make_font_atlas <glyphs.txt> <atlas.tga> [--preview <preview.ppm>]\n");
    if (!arguments) return 2;
    const std::string& sourcePath = arguments->sourcePath;
    std::ifstream in;
    if (!generator::OpenSource("make_font_atlas", sourcePath, in)) return 1;
    std::array<std::optional<Drawing>, 128> glyphs;
    if (const auto error = ParseGlyphs(in, glyphs)) {
        std::cerr << sourcePath << ":";
        if (error->line > 0) std::cerr << error->line << ":";
        std::cerr << " error: " << error->message << "\n";
        return 1;
    }
    const std::vector<std::uint32_t> pixels = RenderAtlas(glyphs);
    if (!generator::WriteFile("make_font_atlas", arguments->outputPath, EncodeTga(pixels))) return 1;
    if (!arguments->previewPath.empty() &&
        !generator::WriteFile("make_font_atlas", arguments->previewPath, EncodePreview(pixels))) return 1;
    return 0;
}
