// SPDX-License-Identifier: MIT
// The browser: the portable variant compiled to SIMD128, which the build requires of every browser it
// runs in, so it serves without a processor record; there is no AVX2 variant.
#include "render/blit_kernels.h"

namespace tovelmi {

const BlitKernels* Avx2BlitKernels() { return nullptr; }
const BlitKernels* BaselineBlitKernels() { return VectorBlitKernels(); }

}  // namespace tovelmi
