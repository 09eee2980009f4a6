// SPDX-License-Identifier: MIT
// One play-screen frame as the benchmarks draw it: the font atlas as the game window has it after its set-up,
// and the frame itself (the gradient, its six texts, the copy of the back buffer into the screen image).
#pragma once

#include <cstdint>

#include "render/image.h"

namespace tovelmi::bench {

inline constexpr std::uint32_t kTop = 0xFF646464u;
inline constexpr std::uint32_t kBottom = 0xFFC8C8C8u;
inline constexpr int kWidth = 256;
inline constexpr int kHeight = 64;
inline constexpr const char* kTimeText = "0:01:23:45";  // ten characters, as the play screen's clock shows them

// The texts of one play-screen frame, where the play screen draws them.
struct FrameText {
    const char* text;
    int x, y;
};
inline constexpr FrameText kPlayTexts[] = {{"7 x 8 =", 70, 17}, {"50", 100, 17},        {"6 x 9 =", 70, 0},
                                           {"54", 100, 0},      {kTimeText, 240, 45}, {"88% 5", 240, 0}};

// Loaded at the first call; the program ends when the built-in resources have no atlas.
Image& Atlas();

// A whole play frame, on the blit path now chosen, in the play screen's order.
void DrawPlayFrame(Image& backBuffer, Image& screen);

}  // namespace tovelmi::bench
