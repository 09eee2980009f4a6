// SPDX-License-Identifier: MIT
// The game window's text: strings drawn into the back buffer, and the font set-up it runs on its creation
// (the glyph table, then the atlas from the program's resources).
#include <cstdint>

#include "game/game_window.h"
#include "render/bitmap_text.h"
#include "render/glyph_table.h"
#include "render/tga.h"

namespace tovelmi {

void GameWindow::DrawString(const char* text, std::int32_t advance, std::int32_t x, std::int32_t y) {
    if (!backBuffer) return;
    DrawGlyphString(*backBuffer, fontAtlas, text, advance, x, y);
}

void GameWindow::SetUpFont() {
    BuildGlyphTable(kGlyphTableSize, 16, kGlyphCellWidth, kGlyphCellHeight);
    HRSRC resource = FindResourceA(instance, MAKEINTRESOURCEA(kFontAtlasResourceId), "TGA");
    if (!resource) return;
    HGLOBAL loaded = LoadResource(instance, resource);
    if (!loaded) return;
    const void* bytes = LockResource(loaded);
    if (!bytes) return;
    LoadTga(&fontAtlas, static_cast<const std::uint8_t*>(bytes), SizeofResource(instance, resource));
    // The atlas is stored bottom row first.
    fontAtlas.FlipVertical();
}

}  // namespace tovelmi
