// SPDX-License-Identifier: MIT
// The vector variants of the blend and the gradient fill. The plain loops live in blit.cpp; the variants
// come from files that CMake picks for the target processor, and blit.cpp chooses among them from the
// processor record. A variant's results are word for word those of the plain loops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovelmi {

// Start positions and row advances of a clipped blit: the loops run without further bounds tests.
struct BlitSpan {
    std::uint32_t* destination;
    const std::uint32_t* source;
    std::ptrdiff_t width;
    std::ptrdiff_t height;
    std::ptrdiff_t destinationAdvance;
    std::ptrdiff_t sourceAdvance;
};

// The gradient's running values and steps per channel, alpha, red, green, blue.
struct GradientChannels {
    double value[4];
    double step[4];
};

namespace {

// A row's pixel from the running values: each truncated towards zero, its low 8 bits in its channel's byte.
// Internal to each file that includes it, so each instruction set keeps its own copy.
inline std::uint32_t GradientPixel(const double value[4]) {
    std::uint32_t pixel = 0;
    for (int c = 0; c < 4; ++c) {
        pixel |= (static_cast<std::uint32_t>(static_cast<std::int32_t>(value[c])) & 0xFF) << (24 - 8 * c);
    }
    return pixel;
}

}  // namespace

struct BlitKernels {
    // The alpha blends of count areas in order, each at least four pixels wide, whose sources share no
    // memory with any destination.
    void (*blend)(const BlitSpan* spans, std::size_t count);
    // Fills rows rows of width pixels, stride words apart, with the gradient that starts at the channels'
    // running values.
    void (*fillGradient)(std::uint32_t* first, std::ptrdiff_t width, std::ptrdiff_t rows, std::ptrdiff_t stride,
                         const GradientChannels& channels);
};

// The portable vector variant (SSE2 on x86-64, SIMD128 in the browser) and the AVX2 one; none where the
// build has no such file. Whether the processor and its operating system can run them is the processor
// record's answer.
const BlitKernels* VectorBlitKernels();
const BlitKernels* Avx2BlitKernels();
// The variant that the build's own instruction set always runs, with no processor record to ask (the
// browser's); none where the record decides.
const BlitKernels* BaselineBlitKernels();

}  // namespace tovelmi
