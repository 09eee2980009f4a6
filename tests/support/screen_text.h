// SPDX-License-Identifier: MIT
// Reads text off a frame the way a person reads the screen: every glyph cell of the font atlas, put over
// the row's background colour, is compared pixel for pixel with the cell on screen. Texts are right-aligned
// in 11 x 17 cells; a text is read from the cell of its last character leftwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/picture.h"

namespace tovelmi::test_support {

class ScreenText {
public:
    static constexpr int kCellWidth = 11;
    static constexpr int kCellHeight = 17;

    // From the program's own font atlas (the embedded TGA resource 104); Loaded() says whether it was there.
    ScreenText();
    bool Loaded() const { return loaded_; }

    // The character whose glyph fills the cell with its left column at x and top row at y: ' ' for a cell that
    // shows only background, nothing when no glyph matches exactly. The cell's transparent last line and rows
    // beyond the frame's bottom edge are left out of the comparison; the cell must otherwise lie inside.
    std::optional<char> ReadCell(const Picture& frame, int x, int y) const;

    // The text whose last character's cell starts at column x, row y: cells are read leftwards until one
    // matches no glyph, the frame's left edge, or `maxLength` cells; leading spaces are dropped.
    std::string ReadText(const Picture& frame, int x, int y, int maxLength = 24) const;

private:
    struct Glyph {
        char code = 0;
        // colour for each of the cell's pixels, or -1 where the glyph is transparent
        std::array<std::int64_t, kCellWidth * kCellHeight> pixels{};
        int opaque = 0;
    };

    std::optional<char> ReadCellOver(const Picture& frame, const std::vector<std::uint32_t>& backgrounds, int x,
                                     int y) const;

    bool loaded_ = false;
    std::vector<Glyph> glyphs_;
};

// Each row's background: the colour that most of its pixels have (the screens' gradient is constant along a
// row and text covers less than half of any row).
std::vector<std::uint32_t> RowBackgrounds(const Picture& frame);

// The reader the tests share, made from the atlas once.
const ScreenText& Reader();

}  // namespace tovelmi::test_support
