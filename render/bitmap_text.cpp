// SPDX-License-Identifier: MIT
// String drawing from the font atlas.
#include "render/bitmap_text.h"

#include <cstdint>
#include <cstring>

#include "render/blit.h"
#include "render/glyph_table.h"

namespace tovelmi {

void DrawGlyphString(Image& target, const Image& atlas, const char* text, std::int32_t advance, std::int32_t x,
                     std::int32_t y) {
    if (!text) return;
    const std::size_t length = std::strlen(text);
    // The column is kept in 64 bits: a column beyond the 32-bit range lies outside every image, which is
    // what the clip would answer for it. The cells go to the blend a batch at a time, in drawing order.
    constexpr std::size_t kBatch = 16;
    BlitRect cells[kBatch];
    std::size_t pending = 0;
    std::int64_t column = x;
    for (std::size_t k = length; k-- > 0;) {
        const unsigned code = static_cast<unsigned char>(text[k]);
        if (code >= kFirstGlyphCode && code <= kLastGlyphCode && column >= INT32_MIN && column <= INT32_MAX) {
            const GlyphOrigin& origin = glyphTable[code - kFirstGlyphCode];
            cells[pending++] = BlitRect{kGlyphCellWidth, kGlyphCellHeight, origin.x, origin.y,
                                        static_cast<std::int32_t>(column), y};
            if (pending == kBatch) {
                BlitAlphaAreas(target.pixels, atlas.pixels, atlas.width, atlas.height, target.width, target.height,
                               cells, pending);
                pending = 0;
            }
        }
        column -= advance;
    }
    BlitAlphaAreas(target.pixels, atlas.pixels, atlas.width, atlas.height, target.width, target.height, cells,
                   pending);
}

}  // namespace tovelmi
