// SPDX-License-Identifier: MIT
// A picture in heap memory: 32-bit pixels 0xAARRGGBB, rows top to bottom with no gap between rows.
#pragma once

#include <cstdint>
#include <new>

namespace tovelmi {

// Pixel stores start on a cache line: the block copy between two stores runs at its full speed only when both
// have the same offset within a cache line, which the heap's 16-byte alignment does not give. A store that
// Reset forgets is given back with ::operator delete[](store, kPixelStoreAlignment).
inline constexpr std::align_val_t kPixelStoreAlignment{64};

class Image {
public:
    Image();
    Image(std::int32_t width, std::int32_t height);
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    virtual ~Image();
    virtual void Reset();
    virtual void ReleasePixels();
    virtual void AllocatePixels(std::int32_t width, std::int32_t height);

    std::uint32_t* PixelAt(std::int32_t x, std::int32_t y) const;
    void FlipVertical();

    std::int32_t width;
    std::int32_t height;
    std::uint32_t* pixels;
};

}  // namespace tovelmi
