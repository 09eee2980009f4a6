// The blend and the fill written with the compiler's vector extensions, included by each vector variant's
// file and compiled there with that file's instruction set. Everything here has internal linkage, so no
// function compiled for one instruction set can stand in for another's at link time; only compiler
// built-ins are called, never an inline library function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/blit_kernels.h"

namespace tovelmi {
namespace {

template <int N>
struct Vec {
    typedef std::uint32_t Pixels __attribute__((vector_size(4 * N)));
    typedef std::int32_t Signed __attribute__((vector_size(4 * N)));
    typedef std::uint16_t Channels __attribute__((vector_size(4 * N)));
    typedef std::uint64_t Halves __attribute__((vector_size(4 * N)));
};

// Vectors pass by reference only: wider ones passed by value would change the calling convention
// between the instruction sets.
template <class V>
inline void Load(V& v, const std::uint32_t* p) {
    __builtin_memcpy(&v, p, sizeof v);
}

template <class V>
inline void Store(std::uint32_t* p, const V& v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// Blends the N pixels at s over the N at d into result; any(v) tells whether some lane of v is not zero.
// A transparent pixel's result is its destination word as it was, so storing the whole group leaves it
// as it is; there is no test for a wholly transparent group, whose outcome would vary from group to group
// and cost more in mispredicted branches than the store it saves.
//
// Where every alpha is 0 or 255 (the font's glyphs) the blend is a choice per pixel: the source colour
// under the kept destination alpha, or the destination. Otherwise the channel formula is rewritten as
//     d + floor((s - d) * w / 256) = floor((s * w + d * (256 - w)) / 256),
// exact because d * 256 / 256 has no remainder. With w = a + 1 from 1 to 256 both products are not
// negative and their sum is at most 255 * 256, so every channel is worked in a 16-bit lane of its own
// without overflow: blue and red in the low bytes' lanes, green and alpha in the high bytes'.
template <int N, class Any>
inline void BlendGroup(const std::uint32_t* s, const std::uint32_t* d, typename Vec<N>::Pixels& result, Any any) {
    typedef typename Vec<N>::Pixels Pixels;
    typedef typename Vec<N>::Signed Signed;
    typedef typename Vec<N>::Channels Channels;
    Pixels source;
    Load(source, s);
    const Pixels alpha = source & 0xFF000000u;
    Pixels target;
    Load(target, d);
    // Zero for an alpha of 0 or 255 (255 + 1 wraps to 0), not zero for any other.
    const Pixels partial = (source + 0x01000000u) & 0xFE000000u;
    if (!any(partial)) {
        // All ones in the colour bytes where alpha is 255, zero where it is 0.
        const Pixels opaque = (Pixels)((Signed)source >> 31) >> 8;
        result = target ^ ((target ^ source) & opaque);
    } else {
        const Pixels keptAlpha = target & 0xFF000000u;
        const Pixels transparent = (Pixels)(alpha == 0);
        const Pixels weight = (source >> 24) + 1;
        const Pixels weights = weight | (weight << 16);  // w in both halves of each pixel
        const Pixels rests = 0x01000100u - weights;      // 256 - w in both halves; no half borrows
        const Channels s16 = (Channels)source;
        const Channels d16 = (Channels)target;
        const Channels w16 = (Channels)weights;
        const Channels r16 = (Channels)rests;
        const Channels low = ((s16 & 0xFF) * w16 + (d16 & 0xFF) * r16) >> 8;
        const Channels high = ((s16 >> 8) * w16 + (d16 >> 8) * r16) & 0xFF00;
        const Pixels blended = ((Pixels)(low | high) & 0x00FFFFFFu) | keptAlpha;
        result = (target & transparent) | (blended & ~transparent);
    }
}

// Rows of at least N pixels, N at a time. A row's last N pixels form a group of their own, which may
// overlap the group before it; that group is blended from the untouched destination first and stored
// last, so the overlapped pixels get the same values twice. This is exact only for areas whose source
// and destination share no memory, the only ones sent here.
template <int N, class Any>
inline void BlendRows(const BlitSpan& span, Any any) {
    typedef typename Vec<N>::Pixels Pixels;
    std::uint32_t* d = span.destination;
    const std::uint32_t* s = span.source;
    const std::ptrdiff_t last = span.width - N;
    const std::ptrdiff_t destinationStride = span.width + span.destinationAdvance;
    const std::ptrdiff_t sourceStride = span.width + span.sourceAdvance;
    for (std::ptrdiff_t row = 0; row < span.height; ++row, d += destinationStride, s += sourceStride) {
        Pixels tail;
        BlendGroup<N>(s + last, d + last, tail, any);
        for (std::ptrdiff_t column = 0; column < last; column += N) {
            Pixels group;
            BlendGroup<N>(s + column, d + column, group, any);
            Store(d + column, group);
        }
        Store(d + last, tail);
    }
}

// W pixels at a time, W being the width of the variant's registers; four for narrower areas (the caller
// sends only areas of four or more).
template <int W, class AnyW, class Any4>
inline void BlendArea(const BlitSpan& span, AnyW anyW, Any4 any4) {
    if (span.width >= W) {
        BlendRows<W>(span, anyW);
    } else {
        BlendRows<4>(span, any4);
    }
}

// One constant pixel per row, stored 4 W words at a time, then W at a time; the row's end is one more
// store of the last W words, overlapping the stores before it. Rows under W pixels are stored word by word.
template <int W>
inline void FillRowsVector(std::uint32_t* first, std::ptrdiff_t width, std::ptrdiff_t rows, std::ptrdiff_t stride,
                           const std::uint32_t* rowPixels) {
    typedef typename Vec<W>::Pixels Pixels;
    std::uint32_t* row = first;
    for (std::ptrdiff_t k = 0; k < rows; ++k, row += stride) {
        const std::uint32_t pixel = rowPixels[k];
        if (width < W) {
            for (std::ptrdiff_t i = 0; i < width; ++i) row[i] = pixel;
            continue;
        }
        const Pixels v = Pixels{} + pixel;
        std::ptrdiff_t i = 0;
        for (; i + 4 * W <= width; i += 4 * W) {
            Store(row + i, v);
            Store(row + i + W, v);
            Store(row + i + 2 * W, v);
            Store(row + i + 3 * W, v);
        }
        for (; i + W <= width; i += W) Store(row + i, v);
        if (i < width) Store(row + width - W, v);
    }
}

}  // namespace
}  // namespace tovelmi
