// SPDX-License-Identifier: MIT
// The glyph table: where the cell of each character code from 32 upwards lies in the font atlas.
#pragma once

#include <cstdint>

namespace tovelmi {

struct GlyphOrigin {
    std::int32_t x;
    std::int32_t y;
};

inline constexpr int kGlyphTableSize = 128;
inline constexpr int kFirstGlyphCode = 32;
inline constexpr int kLastGlyphCode = 127;  // the font's last code; entries past it are filled, never drawn

// Entry i is the top-left pixel of the cell of code 32 + i. Process-wide, filled once at window creation.
using GlyphTable = GlyphOrigin[kGlyphTableSize];
extern GlyphTable glyphTable;

// Fills the first count entries (at most 128) with cells of cellWidth x cellHeight, perRow to a row.
void BuildGlyphTable(std::int32_t count, std::int32_t perRow, std::int32_t cellWidth, std::int32_t cellHeight);

}  // namespace tovelmi
