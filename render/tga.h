// SPDX-License-Identifier: MIT
// The TGA subset the font atlas is stored in: uncompressed true colour, 24 or 32 bits per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/image.h"

namespace tovelmi {

inline constexpr std::size_t kTgaHeaderSize = 18;

// Fills image from the TGA bytes at data (size bytes long), pixels in stored order. Data shorter than its
// header promises leaves the image as it was.
void LoadTga(Image* image, const std::uint8_t* data, std::size_t size);

}  // namespace tovelmi
