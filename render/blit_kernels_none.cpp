// SPDX-License-Identifier: MIT
// Targets without a vector variant of the blits (32-bit x86, where SSE2 is not guaranteed, and others):
// the plain loops serve alone.
#include "render/blit_kernels.h"

namespace tovelmi {

const BlitKernels* VectorBlitKernels() { return nullptr; }
const BlitKernels* Avx2BlitKernels() { return nullptr; }
const BlitKernels* BaselineBlitKernels() { return nullptr; }

}  // namespace tovelmi
