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

struct BlitKernels {
    // The alpha blend of an area at least four pixels wide whose source and destination share no memory.
    void (*blend)(const BlitSpan& span);
    // Fills rows rows of width pixels, stride words apart, row k with the constant pixel rowPixels[k].
    void (*fillRows)(std::uint32_t* first, std::ptrdiff_t width, std::ptrdiff_t rows, std::ptrdiff_t stride,
                     const std::uint32_t* rowPixels);
};

// The portable vector variant (SSE2 on x86-64) and the AVX2 one; none where the build has no such file or
// the processor or its operating system cannot run it.
const BlitKernels* VectorBlitKernels();
const BlitKernels* Avx2BlitKernels();

}  // namespace tovelmi
