// SPDX-License-Identifier: MIT
// Fuzz target: LoadTga on arbitrary bytes of any length, held in a heap block of exactly that length. The
// image it leaves is checked against the header: the old picture when the data is too short, otherwise the
// header's size with the pixels in stored order (24 bits: alpha 255). The flip is run on the result too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "render/image.h"
#include "render/tga.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "LoadTga: %s\n", what);
    std::abort();
}

constexpr std::uint32_t kOldPixels[6] = {1, 2, 3, 4, 5, 6};

bool IsOldPicture(const tovelmi::Image& image) {
    return image.width == 3 && image.height == 2 && image.pixels != nullptr &&
           std::memcmp(image.pixels, kOldPixels, sizeof kOldPixels) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
    std::memcpy(bytes.get(), data, size);

    tovelmi::Image image(3, 2);
    std::memcpy(image.pixels, kOldPixels, sizeof kOldPixels);
    tovelmi::LoadTga(&image, bytes.get(), size);
    tovelmi::LoadTga(nullptr, bytes.get(), size);  // no image: nothing happens

    if (size < 18) {
        if (!IsOldPicture(image)) Fail("a block shorter than the header changed the image");
        return 0;
    }
    const std::uint32_t width = data[12] | (data[13] << 8);
    const std::uint32_t height = data[14] | (data[15] << 8);
    const std::uint8_t depth = data[16];
    const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
    const std::uint64_t bytesPerPixel = depth == 24 ? 3 : depth == 32 ? 4 : std::max<std::uint64_t>(1, (depth + 7u) / 8u);

    if (size - 18 < count * bytesPerPixel) {
        if (!IsOldPicture(image)) Fail("data shorter than the header promises changed the image");
        return 0;
    }
    if (IsOldPicture(image) && !(width == 3 && height == 2)) Fail("a complete image was not loaded");
    if (image.pixels == nullptr) {
        // No store: only a picture without pixels, or one that could not be had, and then 0 x 0.
        if (count != 0 && (image.width != 0 || image.height != 0)) Fail("an image without a store has a size");
        return 0;
    }
    if (static_cast<std::uint32_t>(image.width) != width || static_cast<std::uint32_t>(image.height) != height) {
        Fail("the image does not have the header's size");
    }
    const std::uint8_t* source = data + 18;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t want = 0;
        if (depth == 24) {
            want = source[3 * i] | (source[3 * i + 1] << 8) | (source[3 * i + 2] << 16) | 0xFF000000u;
        } else if (depth == 32) {
            std::memcpy(&want, source + 4 * i, 4);
        } else {
            break;  // other depths copy nothing; what the store holds is not promised
        }
        if (image.pixels[i] != want) Fail("a pixel is not the stored one");
    }

    // The flip swaps rows; twice gives the picture back.
    const std::uint32_t first = image.pixels[0];
    image.FlipVertical();
    if (*image.PixelAt(0, image.height - 1) != first) Fail("the flip did not move the top row to the bottom");
    image.FlipVertical();
    if (image.pixels[0] != first) Fail("two flips did not give the picture back");
    return 0;
}
