// SPDX-License-Identifier: MIT
#include "support/picture.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace tovelmi::test_support {

namespace fs = std::filesystem;

// Carries pictures between 32-bit pixel words in memory and RGBA bytes in PNG files, and reports
// how two pictures differ. Writing and reading use mirrored channel orders, so a picture written
// at scale 1 without `opaque` reads back with the same words. A comparison fills a difference
// record, which Describe turns into one line for a failed test.
Picture PictureOf(const std::uint32_t* pixels, int width, int height) {
    Picture picture{width, height, {}};
    picture.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return picture;
}

bool WritePng(const std::string& path, const Picture& picture, int scale, bool opaque) {
    if (picture.width <= 0 || picture.height <= 0 || scale < 1) return false;
    const int width = picture.width * scale;
    const int height = picture.height * scale;
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division spreads one source pixel over a block: at scale 3, output columns 3
            // to 5 all read source column 1.
            const std::uint32_t p = picture.At(x / scale, y / scale);
            unsigned char* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            out[0] = static_cast<unsigned char>(p >> 16);
            out[1] = static_cast<unsigned char>(p >> 8);
            out[2] = static_cast<unsigned char>(p);
            out[3] = opaque ? 255 : static_cast<unsigned char>(p >> 24);
        }
    }
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ignored;
        // An error here is dropped because a missing folder makes the PNG write below fail, and
        // that is reported.
        fs::create_directories(parent, ignored);
    }
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

std::optional<Picture> ReadPng(const std::string& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 4 asks for RGBA whatever the file holds, so a file without alpha comes back with
    // alpha 255.
    unsigned char* rgba = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (rgba == nullptr) return std::nullopt;
    Picture picture{width, height, {}};
    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const unsigned char* p = rgba + i * 4;
        // Bytes 10 20 30 FF (hexadecimal) become the word 0xFF102030.
        picture.pixels[i] = std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
    stbi_image_free(rgba);
    return picture;
}

PictureDifference ComparePictures(const Picture& actual, const Picture& expected, std::uint32_t mask) {
    PictureDifference d;
    d.mask = mask;
    if (actual.width != expected.width || actual.height != expected.height) {
        // The count stays 0 here, which is why Describe has to test the size flag before it says
        // "equal".
        d.sizeDiffers = true;
        return d;
    }
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const std::uint32_t a = actual.At(x, y) & mask, e = expected.At(x, y) & mask;
            if (a == e) continue;
            // The old count is 0 just once, so the position and the two masked values belong to
            // the first mismatch in row order.
            if (d.count++ == 0) {
                d.firstX = x;
                d.firstY = y;
                d.actual = a;
                d.expected = e;
            }
        }
    }
    return d;
}

std::string Describe(const PictureDifference& d) {
    if (d.sizeDiffers) return "the sizes differ";
    if (d.count == 0) return "equal";
    // A mask without alpha bits, such as 0xFFFFFF, needs six hexadecimal digits; a larger one gets
    // eight.
    const int digits = d.mask > 0xFFFFFFu ? 8 : 6;
    char text[160];
    std::snprintf(text, sizeof text, "%d pixels differ, the first at (%d, %d): 0x%0*X instead of 0x%0*X", d.count,
                  d.firstX, d.firstY, digits, d.actual, digits, d.expected);
    return text;
}

}  // namespace tovelmi::test_support
