// SPDX-License-Identifier: MIT
#include "play_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/embedded_resources.h"
#include "render/bitmap_text.h"
#include "render/blit.h"
#include "render/glyph_table.h"
#include "render/tga.h"

namespace tovelmi::bench {

// Prepares the font atlas on first use and draws the benchmark's play frame with it: gradient,
// texts, then the copy into the screen image. The atlas is a function static, so later frames
// share the one image without loading or flipping it again.
Image& Atlas() {
    static Image atlas;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        BuildGlyphTable(128, 16, kGlyphCellWidth, kGlyphCellHeight);
        for (std::size_t i = 0; i < embedded::kResourceCount; ++i) {
            const embedded::Resource& r = embedded::kResources[i];
            if (std::strcmp(r.type, "TGA") == 0 && r.id == kFontAtlasResourceId) LoadTga(&atlas, r.data, r.size);
        }
        atlas.FlipVertical();
        // The size check stands in for a load result: when no resource matches the type and id,
        // nothing fills the image and the program ends here.
        if (atlas.width != 256 || atlas.height != 128) {
            std::fprintf(stderr, "font atlas missing from the built-in resources\n");
            std::exit(1);
        }
    }
    return atlas;
}

// Not inlined, so that a count of its instructions stands alone.
__attribute__((noinline)) void DrawPlayFrame(Image& backBuffer, Image& screen) {
    // The first call also loads the atlas, so a count of drawing alone needs Atlas() called
    // beforehand.
    Image& atlas = Atlas();
    // Covers the whole frame, so it must come before the texts.
    FillGradient(backBuffer, kTop, kBottom, 0, 0, kWidth, kHeight);
    for (const FrameText& t : kPlayTexts) DrawGlyphString(backBuffer, atlas, t.text, 11, t.x, t.y);
    BlitCopy(screen.pixels, backBuffer.pixels, kWidth, kHeight, kWidth, kHeight, BlitRect{kWidth, kHeight, 0, 0, 0, 0});
}

}  // namespace tovelmi::bench
