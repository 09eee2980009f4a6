// SPDX-License-Identifier: MIT
// The clips, the opaque and alpha-blended blits and the gradient fill. The clips follow their steps in
// order on 64-bit intermediates, so rectangles near the ends of the 32-bit range cannot wrap around; for
// every rectangle whose sums fit in 32 bits the results are those of 32-bit arithmetic.
#include "render/blit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "diag/cpu_features.h"
#include "render/blit_kernels.h"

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

bool PrepareBlit(std::uint32_t* destination, const std::uint32_t* source, std::int32_t sourceWidth,
                 std::int32_t sourceHeight, std::int32_t destinationWidth, std::int32_t destinationHeight,
                 BlitRect rect, BlitSpan& span) {
    if (!destination || !source) return false;
    // A rectangle wholly inside both arrays (every glyph cell of a string in the picture) is one the clip
    // would leave as it is.
    const bool inside = rect.width >= 1 && rect.height >= 1 && rect.srcX >= 0 && rect.srcY >= 0 && rect.dstX >= 0 &&
                        rect.dstY >= 0 && static_cast<std::int64_t>(rect.srcX) + rect.width <= sourceWidth &&
                        static_cast<std::int64_t>(rect.srcY) + rect.height <= sourceHeight &&
                        static_cast<std::int64_t>(rect.dstX) + rect.width <= destinationWidth &&
                        static_cast<std::int64_t>(rect.dstY) + rect.height <= destinationHeight;
    if (!inside && !ClipBlit({sourceWidth, sourceHeight}, {destinationWidth, destinationHeight}, rect)) return false;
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

// The vector variant for this processor, or none: AVX2 where the processor record has it, else the
// portable one where the record has SSE2, else the build's baseline variant if it has one. Before the probe
// has run every flag reads 0 and the baseline variant or the plain loops serve.
const BlitKernels* ChosenKernels() {
    if (cpuFeatures.hasAvx2) {
        if (const BlitKernels* kernels = Avx2BlitKernels()) return kernels;
    }
    if (cpuFeatures.hasSse2) return VectorBlitKernels();
    return BaselineBlitKernels();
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

// The fast way: the C library's block copy, which moves the words with the widest vector registers the
// processor has. It takes the place of a per-word MMX loop: the same word-for-word result, and there is
// no MMX state to empty afterwards. An area of whole rows in two arrays of the same width is one run of
// memory on both sides and goes in one call; any other goes row by row. Areas that overlap in one array
// go the plain way, so the two ways agree even then.
void CopyRows(const BlitSpan& span) {
    if (AreasOverlap(span)) {
        CopyWords(span);
        return;
    }
    if (span.destinationAdvance == 0 && span.sourceAdvance == 0) {
        std::memcpy(span.destination, span.source,
                    static_cast<std::size_t>(span.width) * static_cast<std::size_t>(span.height) *
                        sizeof(std::uint32_t));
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

// The plain gradient: one pixel per row from the running values, the row filled word by word.
void FillGradientPlain(std::uint32_t* first, std::ptrdiff_t width, std::ptrdiff_t rows, std::ptrdiff_t stride,
                       const GradientChannels& channels) {
    double value[4] = {channels.value[0], channels.value[1], channels.value[2], channels.value[3]};
    std::uint32_t* row = first;
    for (std::ptrdiff_t k = 0; k < rows; ++k, row += stride) {
        const std::uint32_t pixel = GradientPixel(value);
        for (std::ptrdiff_t i = 0; i < width; ++i) row[i] = pixel;
        for (int c = 0; c < 4; ++c) value[c] += channels.step[c];
    }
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
    // A vector variant reads a group of source pixels before their destinations are written, which differs
    // from the pixel-by-pixel order only when the two areas share memory; those go pixel by pixel, as do
    // areas under four pixels wide.
    const BlitKernels* kernels = ChosenKernels();
    if (kernels && span.width >= 4 && !AreasOverlap(span)) {
        kernels->blend(&span, 1);
    } else {
        BlendPixels(span);
    }
}

void BlitAlphaAreas(std::uint32_t* destination, const std::uint32_t* source, std::int32_t sourceWidth,
                    std::int32_t sourceHeight, std::int32_t destinationWidth, std::int32_t destinationHeight,
                    const BlitRect* rects, std::size_t count) {
    const BlitKernels* kernels = ChosenKernels();
    // When the two arrays share memory some area may overlap its own destination: each goes on its own.
    const bool shared = destination && source && sourceWidth > 0 && sourceHeight > 0 && destinationWidth > 0 &&
                        destinationHeight > 0 &&
                        std::less<const std::uint32_t*>()(
                            destination, source + static_cast<std::ptrdiff_t>(sourceWidth) * sourceHeight) &&
                        std::less<const std::uint32_t*>()(
                            source, destination + static_cast<std::ptrdiff_t>(destinationWidth) * destinationHeight);
    if (!kernels || shared) {
        for (std::size_t k = 0; k < count; ++k) {
            BlitAlpha(destination, source, sourceWidth, sourceHeight, destinationWidth, destinationHeight, rects[k]);
        }
        return;
    }
    // The clipped areas are blended a batch at a time; one under four pixels wide goes pixel by pixel after
    // the areas before it, so the order stays that of the rectangles.
    constexpr std::size_t kBatch = 32;
    BlitSpan spans[kBatch];
    std::size_t pending = 0;
    for (std::size_t k = 0; k < count; ++k) {
        BlitSpan& span = spans[pending];
        if (!PrepareBlit(destination, source, sourceWidth, sourceHeight, destinationWidth, destinationHeight,
                         rects[k], span)) {
            continue;
        }
        if (span.width < 4) {
            kernels->blend(spans, pending);
            pending = 0;
            BlendPixels(span);
            continue;
        }
        if (++pending == kBatch) {
            kernels->blend(spans, pending);
            pending = 0;
        }
    }
    kernels->blend(spans, pending);
}

void FillGradient(Image& image, std::uint32_t topColour, std::uint32_t bottomColour, std::int32_t x, std::int32_t y,
                  std::int32_t width, std::int32_t height) {
    PixelRect area{x, y, width, height};
    if (!ClipArea({image.width, image.height}, area)) return;
    // The clip lets some negative sizes through; those fill nothing.
    if (area.width < 1 || area.height < 1 || !image.pixels) return;

    auto channel = [](std::uint32_t colour, int shift) { return static_cast<std::int32_t>((colour >> shift) & 0xFF); };
    GradientChannels channels;
    for (int c = 0; c < 4; ++c) {
        const int shift = 24 - 8 * c;  // alpha, red, green, blue
        const std::int32_t top = channel(topColour, shift);
        const std::int32_t bottom = channel(bottomColour, shift);
        channels.step[c] = static_cast<double>(bottom - top) / static_cast<double>(area.height);
        channels.value[c] = static_cast<double>(top);
    }
    const BlitKernels* kernels = ChosenKernels();
    const auto fill = kernels ? kernels->fillGradient : FillGradientPlain;
    fill(image.pixels + static_cast<std::ptrdiff_t>(area.y) * image.width + area.x, area.width, area.height,
         image.width, channels);
}

}  // namespace tovelmi
