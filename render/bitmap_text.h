// SPDX-License-Identifier: MIT
// Right-aligned strings from the bitmap font: glyph cells of 11 x 17 pixels, alpha-blended, last character first.
#pragma once

#include <cstdint>

#include "render/image.h"

namespace tovelmi {

inline constexpr std::int32_t kGlyphCellWidth = 11;
inline constexpr std::int32_t kGlyphCellHeight = 17;
inline constexpr unsigned kFontAtlasResourceId = 104;

// Draws text into target with glyphs from atlas, placed by the glyph table: the last character's cell has its
// left column at x, each earlier one stands advance columns further left; y is the top row of all cells.
// Bytes outside 32 to 127 draw nothing but still take their place.
void DrawGlyphString(Image& target, const Image& atlas, const char* text, std::int32_t advance, std::int32_t x,
                     std::int32_t y);

}  // namespace tovelmi
