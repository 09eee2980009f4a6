// SPDX-License-Identifier: MIT
// DibImage: the pixel store is a 32-bit top-down DIB section, selected into a memory device context of its
// own so that presentation can blit from it. The store belongs to GDI and is never handed to the heap.
#include "render/dib_image.h"

#include <cstring>

namespace tovelmi {

static_assert(sizeof(BITMAPINFOHEADER) == 40);

DibImage::DibImage(std::int32_t width, std::int32_t height)
    : Image(), bitmap(nullptr), memoryDc(nullptr), previousBitmap(nullptr) {
    DibImage::AllocatePixels(width, height);
}

DibImage::~DibImage() {
    DibImage::ReleasePixels();
}

void DibImage::ReleasePixels() {
    if (pixels) {
        SelectObject(memoryDc, previousBitmap);
        DeleteDC(memoryDc);
        DeleteObject(bitmap);
        pixels = nullptr;
        bitmap = nullptr;
        memoryDc = nullptr;
        previousBitmap = nullptr;
    }
}

void DibImage::AllocatePixels(std::int32_t width, std::int32_t height) {
    ReleasePixels();
    this->width = width;
    this->height = height;
    // A section of no pixels cannot exist; a size that is not positive leaves the image without a store,
    // as a failed section does.
    if (width <= 0 || height <= 0) {
        this->width = 0;
        this->height = 0;
        return;
    }

    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // negative: top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    HDC desktop = GetDC(GetDesktopWindow());
    void* bits = nullptr;
    bitmap = CreateDIBSection(desktop, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        bitmap = nullptr;
        ReleaseDC(GetDesktopWindow(), desktop);
        // Without a store the image is 0 x 0, so every blit into it is rejected by the clip.
        this->width = 0;
        this->height = 0;
        return;
    }
    pixels = static_cast<std::uint32_t*>(bits);
    memoryDc = CreateCompatibleDC(desktop);
    previousBitmap = SelectObject(memoryDc, bitmap);
    ReleaseDC(GetDesktopWindow(), desktop);
}

}  // namespace tovelmi
