// The blend and the gradient fill for processors with AVX2: the same vector code as the portable variant,
// compiled with 256-bit registers, and the lane tests done with one VPTEST each. CMake builds this file
// for x86-64 only, with AVX2 enabled for it alone.
#include <immintrin.h>

#include "render/blit_kernels.h"
#include "render/blit_vector_body.h"

namespace tovelmi {
namespace {

struct AnyLane8 {
    bool operator()(const Vec<8>::Pixels& v) const {
        const __m256i x = (__m256i)v;
        return !_mm256_testz_si256(x, x);
    }
};

struct AnyLane4 {
    bool operator()(const Vec<4>::Pixels& v) const {
        const __m128i x = (__m128i)v;
        return !_mm_testz_si128(x, x);
    }
};

void Blend(const BlitSpan* spans, std::size_t count) { BlendAreas<8, 2>(spans, count, AnyLane8(), AnyLane4()); }

void FillGradient(std::uint32_t* first, std::ptrdiff_t width, std::ptrdiff_t rows, std::ptrdiff_t stride,
                  const GradientChannels& channels) {
    FillGradientRowsVector<8>(first, width, rows, stride, channels);
}

const BlitKernels kAvx2Kernels = {Blend, FillGradient};

// Whether the operating system saves the 256-bit registers across task switches (XCR0 bits 1 and 2).
// The processor record has already told that the processor has AVX2 and OSXSAVE.
bool SystemSavesYmm() {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 6u) == 6u;
}

}  // namespace

const BlitKernels* Avx2BlitKernels() {
    static const bool usable = SystemSavesYmm();
    return usable ? &kAvx2Kernels : nullptr;
}

}  // namespace tovelmi
