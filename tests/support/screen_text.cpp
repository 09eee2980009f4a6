// SPDX-License-Identifier: MIT
// The atlas is decoded here from the resource bytes (18-byte header, 32-bit pixels, bottom row first unless
// the descriptor says otherwise), independently of the program's own TGA loader.
#include "support/screen_text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/embedded_resources.h"

namespace tovelmi::test_support {

namespace {

// Turns screen pixels back into characters by exact glyph comparison. The constructor cuts the
// embedded atlas into 95 glyphs, codes 32 to 126, and sets loaded_ after the last one. Reading
// first takes the most common colour of each frame row as its background, then tries the glyphs on
// a cell, with the background standing in for their transparent pixels. Reader shares one
// instance, whose glyphs do not change after construction.
constexpr unsigned kAtlasId = 104;

}  // namespace

ScreenText::ScreenText() {
    const embedded::Resource* atlas = nullptr;
    for (std::size_t i = 0; i < embedded::kResourceCount; ++i)
        if (std::string_view(embedded::kResources[i].type) == "TGA" && embedded::kResources[i].id == kAtlasId)
            atlas = &embedded::kResources[i];
    // The size is checked before the header bytes are read; this and the later early returns leave
    // loaded_ false.
    if (!atlas || atlas->size < 18) return;
    const unsigned char* data = atlas->data;
    // The sizes are stored low byte first: bytes 176 and 0 give 176, the width of 16 cells.
    const int width = data[12] | data[13] << 8;
    const int height = data[14] | data[15] << 8;
    const int bits = data[16];
    const bool topFirst = (data[17] & 0x20) != 0;
    // Byte 0 is the length of an optional ID field that sits between the header and the pixels.
    const std::size_t offset = 18 + data[0];
    if (bits != 32 || atlas->size < offset + static_cast<std::size_t>(width) * height * 4) return;

    auto pixel = [&](int x, int y) {  // (x, y) with row 0 at the top
        // In a bottom-first image of height 102, the top row is stored as row 101.
        const int stored = topFirst ? y : height - 1 - y;
        const unsigned char* p = data + offset + (static_cast<std::size_t>(stored) * width + x) * 4;
        // The stored order is blue, green, red, alpha; the result is 0xAARRGGBB, as in Picture.
        return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    };
    for (int code = 32; code < 127; ++code) {
        // 'A' is code 65, so its index is 33: column 1, row 2, with the cell's corner at (11, 34).
        const int cellX = ((code - 32) % 16) * kCellWidth, cellY = ((code - 32) / 16) * kCellHeight;
        if (cellX + kCellWidth > width || cellY + kCellHeight > height) return;
        Glyph glyph;
        glyph.code = static_cast<char>(code);
        for (int dy = 0; dy < kCellHeight; ++dy) {
            for (int dx = 0; dx < kCellWidth; ++dx) {
                const std::uint32_t p = pixel(cellX + dx, cellY + dy);
                // The atlas holds only fully opaque and fully transparent pixels.
                const bool opaque = (p >> 24) != 0;
                // Colours lie between 0 and 0xFFFFFF, so -1 cannot be taken for one.
                glyph.pixels[dy * kCellWidth + dx] = opaque ? std::int64_t{p & 0xFFFFFFu} : -1;
                glyph.opaque += opaque;
            }
        }
        glyphs_.push_back(glyph);
    }
    loaded_ = true;
}

std::optional<char> ScreenText::ReadCell(const Picture& frame, int x, int y) const {
    // The backgrounds of the whole frame are worked out again on each call; ReadText does it once
    // for all its cells.
    return ReadCellOver(frame, RowBackgrounds(frame), x, y);
}

std::optional<char> ScreenText::ReadCellOver(const Picture& frame, const std::vector<std::uint32_t>& background,
                                             int x, int y) const {
    if (x < 0 || y < 0 || x + kCellWidth > frame.width || y >= frame.height) return std::nullopt;
    // The cell's last line is transparent in every glyph; on screen it may hold the top line of a text
    // drawn right below (the results screen's rows are 16 pixels apart), so it is not compared.
    const int rows = std::min(kCellHeight - 1, frame.height - y);
    // Codes are tried upwards from the space and the first match wins, so a cell cut off by the
    // bottom edge that fits several glyphs reads as the lowest code.
    for (const Glyph& glyph : glyphs_) {
        bool match = true;
        for (int dy = 0; dy < rows && match; ++dy) {
            for (int dx = 0; dx < kCellWidth && match; ++dx) {
                const std::int64_t g = glyph.pixels[dy * kCellWidth + dx];
                const std::uint32_t want = g < 0 ? background[y + dy] : static_cast<std::uint32_t>(g);
                match = (frame.At(x + dx, y + dy) & 0xFFFFFFu) == want;
            }
        }
        if (match) return glyph.code;
    }
    return std::nullopt;
}

std::string ScreenText::ReadText(const Picture& frame, int x, int y, int maxLength) const {
    const auto backgrounds = RowBackgrounds(frame);
    std::string text;
    // From x 70 with a limit of 7, the cells start at 70, 59 and so on down to 4. Spaces count
    // towards the limit.
    for (int cell = x; cell >= 0 && static_cast<int>(text.size()) < maxLength; cell -= kCellWidth) {
        const auto c = ReadCellOver(frame, backgrounds, cell, y);
        // A blank cell reads as ' ' and does not end the text, so blanks to its left are gathered
        // too and trimmed below.
        if (!c) break;
        text.insert(text.begin(), *c);
    }
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::vector<std::uint32_t> RowBackgrounds(const Picture& frame) {
    std::vector<std::uint32_t> backgrounds(static_cast<std::size_t>(frame.height));
    std::vector<std::uint32_t> row(static_cast<std::size_t>(frame.width));
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) row[static_cast<std::size_t>(x)] = frame.At(x, y) & 0xFFFFFFu;
        // Sorting puts equal colours side by side, so the longest run is the most common colour.
        std::sort(row.begin(), row.end());
        std::uint32_t best = 0;
        std::size_t bestRun = 0;
        for (std::size_t i = 0; i < row.size();) {
            std::size_t j = i;
            while (j < row.size() && row[j] == row[i]) ++j;
            // With the strict comparison a tie goes to the smaller colour value.
            if (j - i > bestRun) {
                bestRun = j - i;
                best = row[i];
            }
            i = j;
        }
        backgrounds[static_cast<std::size_t>(y)] = best;
    }
    return backgrounds;
}

const ScreenText& Reader() {
    static const ScreenText reader;
    return reader;
}

}  // namespace tovelmi::test_support

