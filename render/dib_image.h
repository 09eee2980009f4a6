// SPDX-License-Identifier: MIT
// An image whose pixels live in a GDI DIB section, selected into a memory device context of its own.
#pragma once

#include "platform/platform.h"
#include "render/image.h"

namespace tovelmi {

class DibImage : public Image {
public:
    DibImage(std::int32_t width, std::int32_t height);
    ~DibImage() override;
    void ReleasePixels() override;
    void AllocatePixels(std::int32_t width, std::int32_t height) override;

    HBITMAP bitmap;
    HDC memoryDc;
    HGDIOBJ previousBitmap;
};

}  // namespace tovelmi
