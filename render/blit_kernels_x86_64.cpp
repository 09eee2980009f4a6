// SPDX-License-Identifier: MIT
// x86-64: the portable variant and the AVX2 one are chosen from the processor record alone, so that a
// record with the flags clear gives the plain loops.
#include "render/blit_kernels.h"

namespace tovelmi {

const BlitKernels* BaselineBlitKernels() { return nullptr; }

}  // namespace tovelmi
