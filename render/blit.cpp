// The clips, the opaque and alpha-blended blits and the gradient fill. The clips follow their steps in
// order on 64-bit intermediates, so rectangles near the ends of the 32-bit range cannot wrap around; for
// every rectangle whose sums fit in 32 bits the results are those of 32-bit arithmetic.
#include "render/blit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "diag/cpu_features.h"

namespace tovelmi {

bool ClipBlit(Size sourceSize, Size destinationSize, BlitRect& rect) {
    const std::int64_t sw = sourceSize.width;
    const std::int64_t sh = sourceSize.height;
    const std::int64_t dw = destinationSize.width;
    const std::int64_t dh = destinationSize.height;
    std::int64_t w = rect.width;
    std::int64_t h = rect.height;
    std::int64_t sx = rect.srcX;
    std::int64_t sy = rect.srcY;
    std::int64_t dx = rect.dstX;
    std::int64_t dy = rect.dstY;

    auto finish = [&](bool answer) {
        rect.width = static_cast<std::int32_t>(w);
        rect.height = static_cast<std::int32_t>(h);
        rect.srcX = static_cast<std::int32_t>(sx);
        rect.srcY = static_cast<std::int32_t>(sy);
        rect.dstX = static_cast<std::int32_t>(dx);
        rect.dstY = static_cast<std::int32_t>(dy);
        return answer;
    };

    if (dx + w <= 0 || dy + h <= 0) return finish(false);
    if (dx >= dw || dy >= dh) return finish(false);
    if (sx >= sw || sy >= sh) return finish(false);
    if (sx + w < 0 || sy + h < 0) return finish(false);
    if (sx + w > sw) w = sw - sx;
    if (sy + h > sh) h = sh - sy;
    if (sx < 0) {
        dx = dx - sx;
        w = w + sx;
        sx = 0;
    }
    if (sy < 0) {
        dy = dy - sy;
        h = h + sy;
        sy = 0;
    }
    if (dx < 0) {
        sx = sx - dx;
        w = w + dx;
        dx = 0;
    }
    if (dy < 0) {
        sy = sy - dy;
        h = h + dy;
        dy = 0;
    }
    if (dx + w > dw) w = dw - dx;
    if (dy + h > dh) h = dh - dy;
    return finish(w >= 1 && h >= 1);
}

bool ClipArea(Size size, PixelRect& rect) {
    const std::int64_t bw = size.width;
    const std::int64_t bh = size.height;
    std::int64_t x = rect.x;
    std::int64_t y = rect.y;
    std::int64_t w = rect.width;
    std::int64_t h = rect.height;

    auto finish = [&](bool answer) {
        rect.x = static_cast<std::int32_t>(x);
        rect.y = static_cast<std::int32_t>(y);
        rect.width = static_cast<std::int32_t>(w);
        rect.height = static_cast<std::int32_t>(h);
        return answer;
    };

    if (x >= bw || y >= bh) return finish(false);
    if (x + w <= 0 || y + h <= 0) return finish(false);
    if (x < 0) {
        w = x + w;
        x = 0;
    }
    if (y < 0) {
        h = y + h;
        y = 0;
    }
    if (x + w > bw) w = bw - x;
    if (y + h > bh) h = bh - y;
    // No test of the width and height here: a negative width with x > 0 gets through, and the fill
    // guards against it.
    return finish(true);
}

namespace {

// Start positions and row advances of a clipped blit: the loops below run without further bounds tests.
struct BlitSpan {
    std::uint32_t* destination;
    const std::uint32_t* source;
    std::ptrdiff_t width;
    std::ptrdiff_t height;
    std::ptrdiff_t destinationAdvance;
    std::ptrdiff_t sourceAdvance;
};

bool PrepareBlit(std::uint32_t* destination, const std::uint32_t* source, std::int32_t sourceWidth,
                 std::int32_t sourceHeight, std::int32_t destinationWidth, std::int32_t destinationHeight,
                 BlitRect rect, BlitSpan& span) {
    if (!destination || !source) return false;
    if (!ClipBlit({sourceWidth, sourceHeight}, {destinationWidth, destinationHeight}, rect)) return false;
    span.width = rect.width;
    span.height = rect.height;
    span.source = source + static_cast<std::ptrdiff_t>(rect.srcY) * sourceWidth + rect.srcX;
    span.destination = destination + static_cast<std::ptrdiff_t>(rect.dstY) * destinationWidth + rect.dstX;
    span.sourceAdvance = sourceWidth - span.width;
    span.destinationAdvance = destinationWidth - span.width;
    return true;
}

// Whether the source and destination areas share memory, judged on the whole address ranges they span.
bool AreasOverlap(const BlitSpan& span) {
    const std::ptrdiff_t destinationStride = span.width + span.destinationAdvance;
    const std::ptrdiff_t sourceStride = span.width + span.sourceAdvance;
    const std::uint32_t* destinationEnd = span.destination + (span.height - 1) * destinationStride + span.width;
    const std::uint32_t* sourceEnd = span.source + (span.height - 1) * sourceStride + span.width;
    const std::less<const std::uint32_t*> before;
    return before(span.destination, sourceEnd) && before(span.source, destinationEnd);
}

// The plain way: each word is one 32-bit move, rows in order.
void CopyWords(const BlitSpan& span) {
    std::uint32_t* d = span.destination;
    const std::uint32_t* s = span.source;
    for (std::ptrdiff_t row = 0; row < span.height; ++row) {
        for (std::ptrdiff_t column = 0; column < span.width; ++column) {
            *d++ = *s++;
        }
        d += span.destinationAdvance;
        s += span.sourceAdvance;
    }
}

// The fast way: each row goes through the C library's block copy, which moves it with the widest vector
// registers the processor has. It takes the place of a per-word MMX loop: the same word-for-word result,
// and there is no MMX state to empty afterwards. Areas that overlap in one array go the plain way, so the
// two ways agree even then.
void CopyRows(const BlitSpan& span) {
    if (AreasOverlap(span)) {
        CopyWords(span);
        return;
    }
    const std::ptrdiff_t destinationStride = span.width + span.destinationAdvance;
    const std::ptrdiff_t sourceStride = span.width + span.sourceAdvance;
    std::uint32_t* d = span.destination;
    const std::uint32_t* s = span.source;
    const std::size_t rowBytes = static_cast<std::size_t>(span.width) * sizeof(std::uint32_t);
    for (std::ptrdiff_t row = 0; row < span.height; ++row) {
        std::memcpy(d, s, rowBytes);
        d += destinationStride;
        s += sourceStride;
    }
}

// One constant pixel over a row. Written eight words at a time so that the compiler stores whole vectors at
// the default optimisation level, where a plain fill loop stays one word per store.
void FillRow(std::uint32_t* row, std::ptrdiff_t count, std::uint32_t pixel) {
    std::ptrdiff_t i = 0;
    for (; i + 8 <= count; i += 8) {
        row[i] = pixel;
        row[i + 1] = pixel;
        row[i + 2] = pixel;
        row[i + 3] = pixel;
        row[i + 4] = pixel;
        row[i + 5] = pixel;
        row[i + 6] = pixel;
        row[i + 7] = pixel;
    }
    for (; i < count; ++i) row[i] = pixel;
}

// The alpha blend of one channel: d + floor((s - d) * weight / 256), weight being alpha + 1.
inline std::uint32_t BlendChannel(std::uint32_t s, std::uint32_t d, std::int32_t weight, int shift) {
    const std::int32_t sc = static_cast<std::int32_t>((s >> shift) & 0xFF);
    const std::int32_t dc = static_cast<std::int32_t>((d >> shift) & 0xFF);
    const std::int32_t blended = dc + (((sc - dc) * weight) >> 8);
    return (static_cast<std::uint32_t>(blended) & 0xFF) << shift;
}

// The blend pixel by pixel, in row order.
void BlendPixels(const BlitSpan& span) {
    std::uint32_t* d = span.destination;
    const std::uint32_t* s = span.source;
    for (std::ptrdiff_t row = 0; row < span.height; ++row) {
        for (std::ptrdiff_t column = 0; column < span.width; ++column, ++d, ++s) {
            const std::uint32_t sp = *s;
            const std::uint32_t a = sp >> 24;
            if (a == 0) continue;
            const std::uint32_t dp = *d;
            if (a == 255) {
                // (s - d) * 256 >> 8 is exactly s - d: the source colour, under the kept destination alpha.
                *d = (sp & 0x00FFFFFFu) | (dp & 0xFF000000u);
                continue;
            }
            const std::int32_t weight = static_cast<std::int32_t>(a) + 1;
            *d = (dp & 0xFF000000u) | BlendChannel(sp, dp, weight, 16) | BlendChannel(sp, dp, weight, 8) |
                 BlendChannel(sp, dp, weight, 0);
        }
        d += span.destinationAdvance;
        s += span.sourceAdvance;
    }
}

constexpr std::ptrdiff_t kGroup = 4;

typedef std::uint32_t PixelGroup __attribute__((vector_size(16)));    // four pixels
typedef std::uint16_t ChannelGroup __attribute__((vector_size(16)));  // the same, as pairs of bytes
typedef std::uint64_t AlphaHalves __attribute__((vector_size(16)));   // the same, as two pairs of pixels

// Blends the four pixels at s over the four at d and stores them at out, which may be d itself; answers
// false, storing nothing, when all four are transparent. The channel formula is rewritten as
//     d + floor((s - d) * w / 256) = floor((s * w + d * (256 - w)) / 256),
// exact because d * 256 / 256 has no remainder. With w = a + 1 from 1 to 256 both products are not
// negative and their sum is at most 255 * 256, so every channel is worked in a 16-bit lane of its own
// without overflow: blue and red in the low bytes' lanes, green and alpha in the high bytes'.
inline bool BlendGroup(const std::uint32_t* s, const std::uint32_t* d, std::uint32_t* out) {
    PixelGroup source;
    std::memcpy(&source, s, sizeof source);
    // The four alphas, tested as two 64-bit halves.
    const AlphaHalves alphas = (AlphaHalves)(source & 0xFF000000u);
    if ((alphas[0] | alphas[1]) == 0) return false;

    PixelGroup target;
    std::memcpy(&target, d, sizeof target);
    const PixelGroup keptAlpha = target & 0xFF000000u;
    // Transparent pixels keep their destination whole.
    const PixelGroup transparent = (PixelGroup)((source & 0xFF000000u) == 0);
    PixelGroup blended;
    // Zero for an alpha of 0 or 255 (255 + 1 wraps to 0), non-zero for any other.
    const AlphaHalves partial = (AlphaHalves)(((source & 0xFF000000u) + 0x01000000u) & 0xFE000000u);
    if ((partial[0] | partial[1]) == 0) {
        // Every alpha 0 or 255: a weight of 256 gives the source colour exactly.
        blended = (source & 0x00FFFFFFu) | keptAlpha;
    } else {
        const PixelGroup weight = (source >> 24) + 1;
        const PixelGroup weights = weight | (weight << 16);  // w in both halves of each pixel
        const PixelGroup rests = 0x01000100u - weights;      // 256 - w in both halves; no half borrows
        const ChannelGroup s16 = (ChannelGroup)(source);
        const ChannelGroup d16 = (ChannelGroup)(target);
        const ChannelGroup w16 = (ChannelGroup)(weights);
        const ChannelGroup r16 = (ChannelGroup)(rests);
        const ChannelGroup low = ((s16 & 0xFF) * w16 + (d16 & 0xFF) * r16) >> 8;
        const ChannelGroup high = ((s16 >> 8) * w16 + (d16 >> 8) * r16) & 0xFF00;
        blended = ((PixelGroup)(low | high) & 0x00FFFFFFu) | keptAlpha;
    }
    const PixelGroup result = (target & transparent) | (blended & ~transparent);
    std::memcpy(out, &result, sizeof result);
    return true;
}

// The blend four pixels at a time, for rows of at least four pixels in areas that do not share memory.
// A row's last four pixels form a group of their own, which may overlap the group before it; that group
// is blended from the untouched destination first and stored last, so the overlapped pixels get the same
// values twice.
void BlendGroups(const BlitSpan& span) {
    std::uint32_t* d = span.destination;
    const std::uint32_t* s = span.source;
    const std::ptrdiff_t last = span.width - kGroup;
    const std::ptrdiff_t destinationStride = span.width + span.destinationAdvance;
    const std::ptrdiff_t sourceStride = span.width + span.sourceAdvance;
    for (std::ptrdiff_t row = 0; row < span.height; ++row, d += destinationStride, s += sourceStride) {
        std::uint32_t tail[kGroup];
        const bool tailDrawn = BlendGroup(s + last, d + last, tail);
        for (std::ptrdiff_t column = 0; column < last; column += kGroup) {
            BlendGroup(s + column, d + column, d + column);
        }
        if (tailDrawn) std::memcpy(d + last, tail, sizeof tail);
    }
}

}  // namespace

void BlitCopy(std::uint32_t* destination, const std::uint32_t* source, std::int32_t sourceWidth,
              std::int32_t sourceHeight, std::int32_t destinationWidth, std::int32_t destinationHeight, BlitRect rect) {
    BlitSpan span;
    if (!PrepareBlit(destination, source, sourceWidth, sourceHeight, destinationWidth, destinationHeight, rect,
                     span)) {
        return;
    }
    if (cpuFeatures.hasMmx) {
        CopyRows(span);
    } else {
        CopyWords(span);
    }
}

void BlitAlpha(std::uint32_t* destination, const std::uint32_t* source, std::int32_t sourceWidth,
               std::int32_t sourceHeight, std::int32_t destinationWidth, std::int32_t destinationHeight,
               BlitRect rect) {
    BlitSpan span;
    if (!PrepareBlit(destination, source, sourceWidth, sourceHeight, destinationWidth, destinationHeight, rect,
                     span)) {
        return;
    }
    // Four pixels at a time reads a group of source pixels before their destinations are written, which
    // differs from the pixel-by-pixel order only when the two areas share memory; those go pixel by pixel.
    if (span.width < kGroup || AreasOverlap(span)) {
        BlendPixels(span);
    } else {
        BlendGroups(span);
    }
}

void FillGradient(Image& image, std::uint32_t topColour, std::uint32_t bottomColour, std::int32_t x, std::int32_t y,
                  std::int32_t width, std::int32_t height) {
    PixelRect area{x, y, width, height};
    if (!ClipArea({image.width, image.height}, area)) return;
    // The clip lets some negative sizes through; those fill nothing.
    if (area.width < 1 || area.height < 1 || !image.pixels) return;

    auto channel = [](std::uint32_t colour, int shift) { return static_cast<std::int32_t>((colour >> shift) & 0xFF); };
    const int shifts[4] = {24, 16, 8, 0};  // alpha, red, green, blue
    double value[4];
    double step[4];
    for (int c = 0; c < 4; ++c) {
        const std::int32_t top = channel(topColour, shifts[c]);
        const std::int32_t bottom = channel(bottomColour, shifts[c]);
        step[c] = static_cast<double>(bottom - top) / static_cast<double>(area.height);
        value[c] = static_cast<double>(top);
    }

    std::uint32_t* row = image.pixels + static_cast<std::ptrdiff_t>(area.y) * image.width + area.x;
    for (std::int32_t k = 0; k < area.height; ++k, row += image.width) {
        std::uint32_t pixel = 0;
        for (int c = 0; c < 4; ++c) {
            pixel |= (static_cast<std::uint32_t>(static_cast<std::int32_t>(value[c])) & 0xFF) << shifts[c];
        }
        FillRow(row, area.width, pixel);
        for (int c = 0; c < 4; ++c) value[c] += step[c];
    }
}

}  // namespace tovelmi
