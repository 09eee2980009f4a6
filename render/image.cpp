// SPDX-License-Identifier: MIT
// Image: a picture whose pixel store comes from the heap. A store that cannot be had (a negative size, more
// than 2^31 - 1 pixels, so that every word index fits in 32 bits, or more than the heap gives) leaves the
// image with no store and a size of 0 x 0, so that every blit of it is rejected by the clip instead of
// reading through a missing store.
#include "render/image.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>

namespace tovelmi {

Image::Image() : width(0), height(0), pixels(nullptr) {}

Image::Image(std::int32_t width, std::int32_t height) : Image() {
    Image::AllocatePixels(width, height);
}

Image::~Image() {
    Image::ReleasePixels();
}

void Image::Reset() {
    width = 0;
    height = 0;
    pixels = nullptr;
}

void Image::ReleasePixels() {
    if (pixels) {
        ::operator delete[](pixels, kPixelStoreAlignment);
        pixels = nullptr;
    }
}

void Image::AllocatePixels(std::int32_t width, std::int32_t height) {
    ReleasePixels();
    this->width = width;
    this->height = height;
    if (width < 0 || height < 0) {
        this->width = 0;
        this->height = 0;
        return;
    }
    const std::uint64_t count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (count == 0) {
        return;
    }
    if (count > static_cast<std::uint64_t>(INT32_MAX)) {
        this->width = 0;
        this->height = 0;
        return;
    }
    pixels = static_cast<std::uint32_t*>(::operator new[](static_cast<std::size_t>(count) * sizeof(std::uint32_t),
                                                          kPixelStoreAlignment, std::nothrow));
    if (!pixels) {
        this->width = 0;
        this->height = 0;
    }
}

std::uint32_t* Image::PixelAt(std::int32_t x, std::int32_t y) const {
    if (!pixels || x < 0 || x >= width || y < 0 || y >= height) {
        return nullptr;
    }
    return pixels + static_cast<std::ptrdiff_t>(y) * width + x;
}

void Image::FlipVertical() {
    if (!pixels || width <= 0) {
        return;
    }
    for (std::int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint32_t* upper = pixels + static_cast<std::ptrdiff_t>(top) * width;
        std::uint32_t* lower = pixels + static_cast<std::ptrdiff_t>(bottom) * width;
        std::swap_ranges(upper, upper + width, lower);
    }
}

}  // namespace tovelmi
