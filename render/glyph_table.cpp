// SPDX-License-Identifier: MIT
// The process-wide glyph table and its construction.
#include "render/glyph_table.h"

#include <algorithm>

namespace tovelmi {

GlyphTable glyphTable;

void BuildGlyphTable(std::int32_t count, std::int32_t perRow, std::int32_t cellWidth, std::int32_t cellHeight) {
    // A row of no cells has no layout (and would divide by zero); nothing is filled then.
    if (perRow < 1) return;
    count = std::clamp<std::int32_t>(count, 0, kGlyphTableSize);
    for (std::int32_t i = 0; i < count; ++i) {
        glyphTable[i].x = static_cast<std::int32_t>(static_cast<std::int64_t>(i % perRow) * cellWidth);
        glyphTable[i].y = static_cast<std::int32_t>(static_cast<std::int64_t>(i / perRow) * cellHeight);
    }
}

}  // namespace tovelmi
