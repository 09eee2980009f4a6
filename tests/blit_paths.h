// SPDX-License-Identifier: MIT
// The blit variants a test can run on, chosen through the processor record as the probe fills it: the
// plain loops, the portable vector variant (SSE2) and the AVX2 one.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "diag/cpu_features.h"

namespace tovelmi {

struct BlitPath {
    const char* name;
    int sse2;
    int avx2;
};

inline constexpr BlitPath kBlitPaths[] = {{"Plain", 0, 0}, {"Sse2", 1, 0}, {"Avx2", 1, 1}};

inline void PrintTo(const BlitPath& path, std::ostream* os) { *os << path.name; }

// Whether this processor can run the path at all.
inline bool BlitPathRuns(const BlitPath& path) { return !path.avx2 || __builtin_cpu_supports("avx2"); }

// Sets the record's flags for a path for the life of the object, then puts the record back.
class UseBlitPath {
public:
    explicit UseBlitPath(const BlitPath& path) : saved_(cpuFeatures) {
        cpuFeatures.hasSse2 = path.sse2;
        cpuFeatures.hasAvx2 = path.avx2;
    }
    ~UseBlitPath() { cpuFeatures = saved_; }
    UseBlitPath(const UseBlitPath&) = delete;
    UseBlitPath& operator=(const UseBlitPath&) = delete;

private:
    CpuFeatures saved_;
};

// For the start of a test on a path: skips where the processor lacks its instructions.
#define TOVELMI_SKIP_UNLESS_PATH_RUNS(path) \
    if (!::tovelmi::BlitPathRuns(path)) GTEST_SKIP() << "processor lacks " << (path).name

}  // namespace tovelmi
