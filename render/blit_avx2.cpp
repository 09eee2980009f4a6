// SPDX-License-Identifier: MIT
// The blend and the gradient fill for processors with AVX2: the same vector code as the portable variant,
// compiled with 256-bit registers, eight pixels to a register; the lane tests are one VPTEST each and the
// choice per pixel two blends. CMake builds this file for x86-64 only, with AVX2 enabled for it alone.
#include <immintrin.h>

#include "render/blit_kernels.h"
#include "render/blit_vector_body.h"

namespace tovelmi {
namespace {

template <int N>
struct Avx2Ops;

template <>
struct Avx2Ops<8> {
    typedef Vec<8>::Pixels Pixels;
    static bool AnyIn(const Pixels& v, std::uint32_t mask) {
        return !_mm256_testz_si256((__m256i)v, _mm256_set1_epi32(static_cast<int>(mask)));
    }
    // The colour bytes of the source under the alpha byte of the destination, taken where the source's
    // alpha (its sign bit) is 255, the destination elsewhere.
    static void Choose(const Pixels& source, const Pixels& target, Pixels& result) {
        const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(kAlpha));
        const __m256i merged = _mm256_blendv_epi8((__m256i)source, (__m256i)target, alphaBytes);
        result = (Pixels)_mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps((__m256i)target), _mm256_castsi256_ps(merged),
                             _mm256_castsi256_ps((__m256i)source)));
    }
};

template <>
struct Avx2Ops<4> {
    typedef Vec<4>::Pixels Pixels;
    static bool AnyIn(const Pixels& v, std::uint32_t mask) {
        return !_mm_testz_si128((__m128i)v, _mm_set1_epi32(static_cast<int>(mask)));
    }
    static void Choose(const Pixels& source, const Pixels& target, Pixels& result) {
        const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(kAlpha));
        const __m128i merged = _mm_blendv_epi8((__m128i)source, (__m128i)target, alphaBytes);
        result = (Pixels)_mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps((__m128i)target), _mm_castsi128_ps(merged),
                                                        _mm_castsi128_ps((__m128i)source)));
    }
};

void Blend(const BlitSpan* spans, std::size_t count) { BlendAreas<8, 2, Avx2Ops<8>, Avx2Ops<4>>(spans, count); }

void FillGradient(std::uint32_t* first, std::ptrdiff_t width, std::ptrdiff_t rows, std::ptrdiff_t stride,
                  const GradientChannels& channels) {
    FillGradientRowsVector<8>(first, width, rows, stride, channels);
}

const BlitKernels kAvx2Kernels = {Blend, FillGradient};

}  // namespace

// The processor record has already told that AVX2 is usable: the processor has it and the system saves
// its registers.
const BlitKernels* Avx2BlitKernels() { return &kAvx2Kernels; }

}  // namespace tovelmi
