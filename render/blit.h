// SPDX-License-Identifier: MIT
// Clipping, the opaque and alpha-blended blits and the vertical gradient fill.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/image.h"

namespace tovelmi {

struct BlitRect {
    std::int32_t width;
    std::int32_t height;
    std::int32_t srcX;
    std::int32_t srcY;
    std::int32_t dstX;
    std::int32_t dstY;
};

struct PixelRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

struct Size {
    std::int32_t width;
    std::int32_t height;
};

bool ClipBlit(Size sourceSize, Size destinationSize, BlitRect& rect);
bool ClipArea(Size size, PixelRect& rect);
void BlitCopy(std::uint32_t* destination, const std::uint32_t* source, std::int32_t sourceWidth,
              std::int32_t sourceHeight, std::int32_t destinationWidth, std::int32_t destinationHeight, BlitRect rect);
void BlitAlpha(std::uint32_t* destination, const std::uint32_t* source, std::int32_t sourceWidth,
               std::int32_t sourceHeight, std::int32_t destinationWidth, std::int32_t destinationHeight, BlitRect rect);
// BlitAlpha of each rectangle in turn, with the same result; the processor variant is chosen once for all.
void BlitAlphaAreas(std::uint32_t* destination, const std::uint32_t* source, std::int32_t sourceWidth,
                    std::int32_t sourceHeight, std::int32_t destinationWidth, std::int32_t destinationHeight,
                    const BlitRect* rects, std::size_t count);
void FillGradient(Image& image, std::uint32_t topColour, std::uint32_t bottomColour, std::int32_t x, std::int32_t y,
                  std::int32_t width, std::int32_t height);

}  // namespace tovelmi
