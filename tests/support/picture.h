// SPDX-License-Identifier: MIT
// One picture type for every test that looks at pixels: frames of the headless backend, the back buffer,
// golden frames and grabs of a real window. Pixels are 32-bit words, 0xAARRGGBB (alpha 0 where the source has
// none), rows top to bottom; PNG files are read and written through stb (Debian's libstb).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovelmi::test_support {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool operator==(const Picture&) const = default;
};

Picture PictureOf(const std::uint32_t* pixels, int width, int height);

// Writes the picture as an RGBA PNG, each pixel as a scale x scale block, making the folder it goes in;
// with `opaque` every pixel is written fully opaque (for pictures that carry no alpha). False on failure.
bool WritePng(const std::string& path, const Picture& picture, int scale = 1, bool opaque = false);
// A PNG with its alpha in the top byte, or nothing when it cannot be read.
std::optional<Picture> ReadPng(const std::string& path);

// The pixels that differ in the bits of `mask`, and where the first one is, for a readable failure message.
struct PictureDifference {
    int count = 0;
    int firstX = -1;
    int firstY = -1;
    std::uint32_t actual = 0;
    std::uint32_t expected = 0;
    bool sizeDiffers = false;
    std::uint32_t mask = 0xFFFFFFFFu;
};
PictureDifference ComparePictures(const Picture& actual, const Picture& expected, std::uint32_t mask);
std::string Describe(const PictureDifference& difference);

}  // namespace tovelmi::test_support
