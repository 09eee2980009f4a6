// SPDX-License-Identifier: MIT
// What the processor offers, probed once at start-up; every field reads 0 until then.
#pragma once

#include <cstdint>

namespace tovelmi {

struct CpuFeatures {
    std::uint32_t cpuidMax;
    std::uint32_t cpuidExtMax;
    char vendorId[13];
    char cpuName[49];
    int typeId;
    int familyId;
    int modelId;
    int steppingId;
    int hasCpuid;
    int hasFpu;
    int hasTsc;
    int hasMsr;
    int hasCmov;
    int hasMmx;
    int has3DNow;
    int hasSseInt;
    int hasSseFp;
    int has3DNowExt;
    int clockMHz;
    // Not part of the report: the vector blits choose their variant by these.
    int hasSse2;
    int hasAvx2;
};

extern CpuFeatures cpuFeatures;

void TraceCpu();
void ProbeCpu();
int MeasureCpuClock();
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tovelmi
