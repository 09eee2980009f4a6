// SPDX-License-Identifier: MIT
// The blend and the gradient fill written with the compiler's vector extensions, included by each vector variant's
// file and compiled there with that file's instruction set. Everything here has internal linkage, so no
// function compiled for one instruction set can stand in for another's at link time; only compiler
// built-ins are called, never an inline library function.
#pragma once

#include <cstddef>
#include <cstdint>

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

// A pixel plus this has an alpha byte of 0 or 1 under kPartialAlpha when its own alpha is 0 or 255
// (255 + 1 wraps to 0), and some bit under it set for any other alpha.
constexpr std::uint32_t kAlphaOne = 0x01000000u;
constexpr std::uint32_t kPartialAlpha = 0xFE000000u;
constexpr std::uint32_t kAlpha = 0xFF000000u;

// The pieces a variant may do with instructions of its own: the lane test and the blend of pixels whose
// alphas are all 0 or 255 (the font's glyphs), which is a choice per pixel: the source colour under the
// kept destination alpha, or the destination as it was. These are the portable forms.
template <int N>
struct PortableOps {
    typedef typename Vec<N>::Pixels Pixels;
    typedef typename Vec<N>::Signed Signed;
    typedef typename Vec<N>::Halves Halves;

    // Whether some lane of v has a bit of mask set.
    static bool AnyIn(const Pixels& v, std::uint32_t mask) {
        const Halves h = (Halves)(v & mask);
        std::uint64_t all = 0;
        for (int i = 0; i < N / 2; ++i) all |= h[i];
        return all != 0;
    }

    static void Choose(const Pixels& source, const Pixels& target, Pixels& result) {
        // All ones in the colour bytes where alpha is 255, zero where it is 0.
        const Pixels opaque = (Pixels)((Signed)source >> 31) >> 8;
        result = target ^ ((target ^ source) & opaque);
    }
};

// The blend of pixels with any alphas. The channel formula is rewritten as
//     d + floor((s - d) * w / 256) = floor((s * w + d * (256 - w)) / 256),
// exact because d * 256 / 256 has no remainder. With w = a + 1 from 1 to 256 both products are not
// negative and their sum is at most 255 * 256, so every channel is worked in a 16-bit lane of its own
// without overflow: blue and red in the low bytes' lanes, green and alpha in the high bytes'. A
// transparent pixel keeps its destination word.
template <int N>
inline void Mix(const typename Vec<N>::Pixels& source, const typename Vec<N>::Pixels& target,
                typename Vec<N>::Pixels& result) {
    typedef typename Vec<N>::Pixels Pixels;
    typedef typename Vec<N>::Channels Channels;
    const Pixels keptAlpha = target & 0xFF000000u;
    const Pixels transparent = (Pixels)((source & 0xFF000000u) == 0);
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

// Blends the N pixels at s over the N at d into result. There is no test for a wholly transparent group in a long row, whose outcome would vary from group to
// group and cost more in mispredicted branches than the store it saves.
template <int N, class Ops>
inline void BlendGroup(const std::uint32_t* s, const std::uint32_t* d, typename Vec<N>::Pixels& result) {
    typedef typename Vec<N>::Pixels Pixels;
    Pixels source;
    Load(source, s);
    Pixels target;
    Load(target, d);
    if (!Ops::AnyIn(source + kAlphaOne, kPartialAlpha)) {
        Ops::Choose(source, target, result);
    } else {
        Mix<N>(source, target, result);
    }
}

// Rows of at least N pixels, N at a time. A row's last N pixels form a group of their own, which may
// overlap the group before it; that group is blended from the untouched destination first and stored
// last, so the overlapped pixels get the same values twice. This is exact only for areas whose source
// and destination share no memory, the only ones sent here.
template <int N, class Ops>
inline void BlendRows(const BlitSpan& span) {
    typedef typename Vec<N>::Pixels Pixels;
    std::uint32_t* d = span.destination;
    const std::uint32_t* s = span.source;
    const std::ptrdiff_t last = span.width - N;
    const std::ptrdiff_t destinationStride = span.width + span.destinationAdvance;
    const std::ptrdiff_t sourceStride = span.width + span.sourceAdvance;
    for (std::ptrdiff_t row = 0; row < span.height; ++row, d += destinationStride, s += sourceStride) {
        Pixels tail;
        BlendGroup<N, Ops>(s + last, d + last, tail);
        for (std::ptrdiff_t column = 0; column < last; column += N) {
            Pixels group;
            BlendGroup<N, Ops>(s + column, d + column, group);
            Store(d + column, group);
        }
        Store(d + last, tail);
    }
}

// Rows of (G - 1) N + 1 to G N pixels (a glyph cell is 11): groups at columns 0, N, ... and a last one at
// the row's end, which overlaps the one before it. All the groups' sources are looked at together: a row
// with no opaque pixel is passed over without reading or writing its destination, and a row with alphas of
// 0 and 255 only takes the choice per pixel. Every destination group is read before any is stored. The
// loops over the groups are unrolled, so the groups stay in registers.
template <int N, int G, class Ops>
inline void BlendShortRows(const BlitSpan* spans, std::size_t count) {
    typedef typename Vec<N>::Pixels Pixels;
    for (std::size_t k = 0; k < count; ++k) {
        const BlitSpan& span = spans[k];
        std::uint32_t* d = span.destination;
        const std::uint32_t* s = span.source;
        std::ptrdiff_t columns[G];
        _Pragma("GCC unroll 3")
        for (int g = 0; g < G - 1; ++g) columns[g] = g * N;
        columns[G - 1] = span.width - N;
        const std::ptrdiff_t destinationStride = span.width + span.destinationAdvance;
        const std::ptrdiff_t sourceStride = span.width + span.sourceAdvance;
        for (std::ptrdiff_t rows = span.height; rows > 0; --rows, d += destinationStride, s += sourceStride) {
            Pixels source[G];
            _Pragma("GCC unroll 3")
            for (int g = 0; g < G; ++g) Load(source[g], s + columns[g]);
            Pixels alphas = source[0];
            _Pragma("GCC unroll 3")
            for (int g = 1; g < G; ++g) alphas |= source[g];
            if (!Ops::AnyIn(alphas, kAlpha)) continue;
            Pixels target[G];
            _Pragma("GCC unroll 3")
            for (int g = 0; g < G; ++g) Load(target[g], d + columns[g]);
            Pixels partial = source[0] + kAlphaOne;
            _Pragma("GCC unroll 3")
            for (int g = 1; g < G; ++g) partial |= source[g] + kAlphaOne;
            Pixels result[G];
            if (!Ops::AnyIn(partial, kPartialAlpha)) {
                _Pragma("GCC unroll 3")
                for (int g = 0; g < G; ++g) Ops::Choose(source[g], target[g], result[g]);
            } else {
                _Pragma("GCC unroll 3")
                for (int g = 0; g < G; ++g) Mix<N>(source[g], target[g], result[g]);
            }
            _Pragma("GCC unroll 3")
            for (int g = 0; g < G; ++g) Store(d + columns[g], result[g]);
        }
    }
}

// Each area N pixels at a time, N being the width of the variant's registers: short rows of up to G groups
// in one go, longer ones group by group; four at a time for areas narrower than N (the caller sends only
// areas of four or more). A run of areas of one kind goes to its loop in one call, which keeps the loop's
// constants in registers from one area to the next.
template <int N, int G>
inline int AreaKind(std::ptrdiff_t width) {
    if (width > G * N || width == N) return 0;
    if (width < N) return 1;
    if (G == 3 && width > 2 * N) return 3;
    return 2;
}

template <int N, int G, class OpsN, class Ops4>
inline void BlendAreas(const BlitSpan* spans, std::size_t count) {
    static_assert(G == 2 || G == 3, "short rows of two or three groups");
    for (std::size_t k = 0; k < count;) {
        const int kind = AreaKind<N, G>(spans[k].width);
        std::size_t end = k + 1;
        while (end < count && AreaKind<N, G>(spans[end].width) == kind) ++end;
        if (kind == 2) {
            BlendShortRows<N, 2, OpsN>(spans + k, end - k);
        } else if (kind == 3) {
            BlendShortRows<N, G, OpsN>(spans + k, end - k);
        } else {
            for (std::size_t j = k; j < end; ++j) {
                if (kind == 0) {
                    BlendRows<N, OpsN>(spans[j]);
                } else {
                    BlendRows<4, Ops4>(spans[j]);
                }
            }
        }
        k = end;
    }
}

// Fills a row of width pixels with one constant pixel: 4 W words at a time, then W at a time; the row's
// end is one more store of the last W words, overlapping the stores before it. Rows under W pixels are
// stored word by word.
template <int W>
inline void FillRow(std::uint32_t* row, std::ptrdiff_t width, std::uint32_t pixel) {
    typedef typename Vec<W>::Pixels Pixels;
    if (width < W) {
        for (std::ptrdiff_t i = 0; i < width; ++i) row[i] = pixel;
        return;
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

// The gradient's rows: each row's pixel made from the four running values, the row filled, the steps
// added; the same double-precision operations in the same order as the plain loop, so the same pixels.
// The next row's pixel is worked out while the stores of this one drain.
template <int W>
inline void FillGradientRowsVector(std::uint32_t* first, std::ptrdiff_t width, std::ptrdiff_t rows,
                                   std::ptrdiff_t stride, const GradientChannels& channels) {
    double value[4] = {channels.value[0], channels.value[1], channels.value[2], channels.value[3]};
    const double step[4] = {channels.step[0], channels.step[1], channels.step[2], channels.step[3]};
    std::uint32_t* row = first;
    for (std::ptrdiff_t k = 0; k < rows; ++k, row += stride) {
        const std::uint32_t pixel = GradientPixel(value);
        for (int c = 0; c < 4; ++c) value[c] += step[c];
        FillRow<W>(row, width, pixel);
    }
}

}  // namespace
}  // namespace tovelmi
