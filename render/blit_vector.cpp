// The blend and the gradient fill with the compiler's portable vector extensions, at the build's baseline
// instruction set: four pixels to a 128-bit register (SSE2 on x86-64).
#include "render/blit_kernels.h"
#include "render/blit_vector_body.h"

namespace tovelmi {
namespace {

template <int N>
struct AnyLane {
    bool operator()(const typename Vec<N>::Pixels& v) const {
        const typename Vec<N>::Halves h = (typename Vec<N>::Halves)v;
        std::uint64_t all = 0;
        for (int i = 0; i < N / 2; ++i) all |= h[i];
        return all != 0;
    }
};

void Blend(const BlitSpan& span) { BlendArea<4>(span, AnyLane<4>(), AnyLane<4>()); }

const BlitKernels kVectorKernels = {Blend, FillRowsVector<4>};

}  // namespace

const BlitKernels* VectorBlitKernels() { return &kVectorKernels; }

}  // namespace tovelmi
