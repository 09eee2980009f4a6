// SPDX-License-Identifier: MIT
// LoadTga: reads the header's width, height and depth, then copies the pixels in stored order. The length
// is checked against what the header promises, so a cut-off resource cannot be read past its end.
#include "render/tga.h"

#include <algorithm>
#include <cstring>

namespace tovelmi {

void LoadTga(Image* image, const std::uint8_t* data, std::size_t size) {
    if (!image || !data || size < kTgaHeaderSize) return;
    const std::uint8_t* bytes = data;
    const std::int32_t width = bytes[12] | (bytes[13] << 8);
    const std::int32_t height = bytes[14] | (bytes[15] << 8);
    const std::uint8_t depth = bytes[16];

    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Every depth is held to the pixel data its header promises (at least one byte a pixel), so a bare
    // header cannot make a picture larger than the data that came with it.
    const std::size_t bytesPerPixel = std::max<std::size_t>(1, (depth + 7u) / 8u);
    if (size - kTgaHeaderSize < count * bytesPerPixel) return;

    image->AllocatePixels(width, height);
    if (!image->pixels) return;  // nothing to fill: a 0 x 0 image, or no store could be had

    const std::uint8_t* source = bytes + kTgaHeaderSize;
    std::uint32_t* target = image->pixels;
    if (depth == 24) {
        for (std::size_t i = 0; i < count; ++i, source += 3) {
            target[i] = static_cast<std::uint32_t>(source[0]) | (static_cast<std::uint32_t>(source[1]) << 8) |
                        (static_cast<std::uint32_t>(source[2]) << 16) | 0xFF000000u;
        }
    } else if (depth == 32) {
        std::memcpy(target, source, count * sizeof(std::uint32_t));
    } else {
        // Other depths keep the header's size; the store is cleared so that nothing undefined is shown.
        std::fill_n(target, count, 0u);
    }
}

}  // namespace tovelmi
