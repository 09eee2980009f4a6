// SPDX-License-Identifier: MIT
// The blend and the gradient fill with the compiler's portable vector extensions, at the build's baseline
// instruction set: four pixels to a 128-bit register (SSE2 on x86-64, SIMD128 in the browser), a glyph row
// of 11 in three of them.
#include "render/blit_kernels.h"
#include "render/blit_vector_body.h"

namespace tovelmi {
namespace {

void Blend(const BlitSpan* spans, std::size_t count) {
    BlendAreas<4, 3, PortableOps<4>, PortableOps<4>>(spans, count);
}

void FillGradient(std::uint32_t* first, std::ptrdiff_t width, std::ptrdiff_t rows, std::ptrdiff_t stride,
                  const GradientChannels& channels) {
    FillGradientRowsVector<4>(first, width, rows, stride, channels);
}

const BlitKernels kVectorKernels = {Blend, FillGradient};

}  // namespace

const BlitKernels* VectorBlitKernels() { return &kVectorKernels; }

}  // namespace tovelmi
