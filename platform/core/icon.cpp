// SPDX-License-Identifier: MIT
// The .ico decoder behind LoadImageA: picks the image nearest the asked size, decodes its colour bitmap
// and AND mask (rows stored bottom first, each padded to four bytes) and scales it by sampling the nearest
// source pixel.
#include "platform/core/core.h"

#include <cstdlib>

namespace tovelmi::core {
namespace {

// Turns the bytes of an .ico file into an HICON__ of the asked size. DecodeIcon checks the file
// header, walks the 16-byte directory entries for the best match and passes that entry's bytes to
// DecodeImage, which returns top-down pixels at the image's own size for DecodeIcon to scale.
// Numbers are put together byte by byte, low byte first, so neither alignment nor the machine's
// byte order matters. These readers check no bounds; their callers compare sizes first. Input that
// fails a check gives a null icon.
std::uint32_t Read16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }

// Each byte is widened to unsigned before the shift, as a high bit shifted by 24 would not fit a
// signed int. Bytes 00 01 00 00 give 256.
std::uint32_t Read32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A directory entry with its stored size 0 already turned into 256. The offset counts from the
// start of the file.
struct Entry {
    int width;
    int height;
    int bitCount;
    std::size_t size;
    std::size_t offset;
};

// Bytes per row, rounded up to whole 32-bit units: at 1 bit, width 32 takes 4 bytes and width 33
// takes 8.
std::size_t Stride(int width, int bitCount) {
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount) + 31) / 32) * 4;
}

// Decodes one image (BITMAPINFOHEADER, palette, colour rows, mask rows) into 0xAARRGGBB pixels.
bool DecodeImage(const unsigned char* data, std::size_t size, int& width, int& height,
                 std::vector<std::uint32_t>& pixels) {
    // The header fields read below all lie within these 40 bytes.
    if (size < 40) return false;
    std::uint32_t headerSize = Read32(data);
    std::int32_t bitmapWidth = static_cast<std::int32_t>(Read32(data + 4));
    std::int32_t doubledHeight = static_cast<std::int32_t>(Read32(data + 8));
    int bitCount = static_cast<int>(Read16(data + 14));
    std::uint32_t compression = Read32(data + 16);
    std::uint32_t colorsUsed = Read32(data + 32);
    // The stored height counts colour and mask rows together, so 64 means an image 32 high, and an
    // odd value can't be split. The limits of 256 and 512 also keep the offset sums below small.
    if (headerSize < 40 || headerSize > size || bitmapWidth <= 0 || bitmapWidth > 256 || doubledHeight <= 0 ||
        doubledHeight > 512 || doubledHeight % 2 != 0 || compression != 0) {
        return false;
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) return false;
    width = bitmapWidth;
    height = doubledHeight / 2;

    std::size_t paletteCount = 0;
    if (bitCount <= 8) {
        // Zero stands for a full palette, such as 16 entries at 4 bits. A shorter palette is
        // accepted, and pixels that index past its end become opaque black.
        paletteCount = colorsUsed != 0 ? colorsUsed : (std::size_t{1} << bitCount);
        if (paletteCount > (std::size_t{1} << bitCount)) return false;
    }
    std::size_t paletteOffset = headerSize;
    std::size_t colorOffset = paletteOffset + paletteCount * 4;
    std::size_t colorStride = Stride(width, bitCount);
    std::size_t maskOffset = colorOffset + colorStride * static_cast<std::size_t>(height);
    std::size_t maskStride = Stride(width, 1);
    std::size_t end = maskOffset + maskStride * static_cast<std::size_t>(height);
    bool hasMask = end <= size;
    // Only a 32-bit image may do without a complete mask, provided that its colour rows fit. A
    // partial mask is treated as none.
    if (!hasMask && !(bitCount == 32 && maskOffset <= size)) return false;

    std::vector<std::uint32_t> palette(paletteCount);
    for (std::size_t i = 0; i < paletteCount; ++i) {
        const unsigned char* q = data + paletteOffset + i * 4;
        palette[i] = 0xFF000000u | (static_cast<std::uint32_t>(q[2]) << 16) | (static_cast<std::uint32_t>(q[1]) << 8) | q[0];
    }

    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = data + colorOffset + colorStride * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = 0;
            if (bitCount <= 8) {
                std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bitCount);
                unsigned byte = row[bit / 8];
                // The leftmost pixel sits in the highest bits. At 4 bits, x 2 starts at bit 8 and
                // takes byte 1 with shift 4; x 3 starts at bit 12 and takes the same byte with
                // shift 0.
                unsigned shift = 8 - static_cast<unsigned>(bitCount) - static_cast<unsigned>(bit % 8);
                unsigned index = (byte >> shift) & ((1u << bitCount) - 1);
                pixel = index < paletteCount ? palette[index] : 0xFF000000u;
            } else if (bitCount == 24) {
                const unsigned char* q = row + static_cast<std::size_t>(x) * 3;
                pixel = 0xFF000000u | (static_cast<std::uint32_t>(q[2]) << 16) | (static_cast<std::uint32_t>(q[1]) << 8) | q[0];
            } else {
                pixel = Read32(row + static_cast<std::size_t>(x) * 4);
                // If every alpha byte is zero the field is taken as unused, and the mask below
                // decides; otherwise the image would be wholly invisible.
                if ((pixel >> 24) != 0) anyAlpha = true;
            }
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = pixel;
        }
    }
    // A 32-bit image with its own alpha ignores the mask; otherwise the mask's set bits are transparent.
    if (bitCount == 32 && anyAlpha) return true;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = hasMask ? data + maskOffset + maskStride * static_cast<std::size_t>(height - 1 - y) : nullptr;
        for (int x = 0; x < width; ++x) {
            // Column 10 is bit 5 of byte 1. Without a mask, every pixel turns opaque.
            bool transparent = row != nullptr && ((row[x / 8] >> (7 - x % 8)) & 1) != 0;
            std::uint32_t& pixel = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            pixel = transparent ? (pixel & 0x00FFFFFFu) : (pixel | 0xFF000000u);
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<HICON__> DecodeIcon(const unsigned char* data, std::size_t size, int width, int height) {
    if (data == nullptr || size < 6 || Read16(data) != 0 || Read16(data + 2) != 1) return nullptr;
    if (width < 0 || height < 0 || width > 256 || height > 256) return nullptr;
    std::size_t count = Read16(data + 4);
    // The count has 16 bits, so the product can't overflow.
    if (count == 0 || 6 + count * 16 > size) return nullptr;

    // The entry nearest the asked size; on a tie, the one with more colours.
    bool found = false;
    Entry best{};
    long bestDistance = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = data + 6 + i * 16;
        Entry entry{p[0] == 0 ? 256 : p[0], p[1] == 0 ? 256 : p[1], static_cast<int>(Read16(p + 6)), Read32(p + 8),
                    Read32(p + 12)};
        // Subtracting after the first test avoids a sum that could wrap. An entry that reaches
        // past the data is skipped, and the others still compete.
        if (entry.offset > size || entry.size > size - entry.offset) continue;
        // For 32 x 32, entries of 16 x 16 and 48 x 48 both score 32, so the bit count decides.
        // When no size is asked all score 0 and the highest bit count wins, the earlier entry on
        // equal counts.
        long distance = width == 0 && height == 0 ? 0 : std::labs(entry.width - width) + std::labs(entry.height - height);
        if (!found || distance < bestDistance || (distance == bestDistance && entry.bitCount > best.bitCount)) {
            found = true;
            best = entry;
            bestDistance = distance;
        }
    }
    if (!found) return nullptr;

    int sourceWidth = 0;
    int sourceHeight = 0;
    std::vector<std::uint32_t> source;
    // The size comes from the image's own header and may differ from the directory's, so scaling
    // must use these values. If decoding fails, no other entry is tried.
    if (!DecodeImage(data + best.offset, best.size, sourceWidth, sourceHeight, source)) return nullptr;

    auto icon = std::make_unique<HICON__>();
    // Each side that was passed as 0 takes the decoded size.
    icon->width = width != 0 ? width : sourceWidth;
    icon->height = height != 0 ? height : sourceHeight;
    icon->pixels.resize(static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height));
    for (int y = 0; y < icon->height; ++y) {
        // Samples at the centre of the target pixel. From 32 rows to 16, row 0 reads row 1 and row
        // 15 reads row 31. The result stays below sourceHeight, as 2y + 1 is less than twice the
        // icon's height.
        int sy = static_cast<int>((2LL * y + 1) * sourceHeight / (2LL * icon->height));
        for (int x = 0; x < icon->width; ++x) {
            int sx = static_cast<int>((2LL * x + 1) * sourceWidth / (2LL * icon->width));
            icon->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(icon->width) + static_cast<std::size_t>(x)] =
                source[static_cast<std::size_t>(sy) * static_cast<std::size_t>(sourceWidth) + static_cast<std::size_t>(sx)];
        }
    }
    return icon;
}

}  // namespace tovelmi::core
