// SPDX-License-Identifier: MIT
// The processor probe: CPUID leaves into the process-wide CpuFeatures record, and the clock measured with
// the time-stamp counter against the millisecond timer.
#include <cstdint>

#include "diag/cpu_features.h"
#include "platform/platform.h"

namespace tovelmi {

CpuFeatures cpuFeatures;

namespace {

// A register's four bytes as text, low byte first.
void PutRegister(char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

int Bit(std::uint32_t value, int bit) { return static_cast<int>((value >> bit) & 1u); }

}  // namespace

void ProbeCpu() {
    const int clockMHz = cpuFeatures.clockMHz;
    cpuFeatures = CpuFeatures{};
    cpuFeatures.clockMHz = clockMHz;

    if (!HasCpuid()) return;  // the EFLAGS ID-bit test lives in the platform
    cpuFeatures.hasCpuid = 1;

    const CpuidRegisters leaf0 = Cpuid(0);
    cpuFeatures.cpuidMax = leaf0.eax;
    PutRegister(cpuFeatures.vendorId + 0, leaf0.ebx);
    PutRegister(cpuFeatures.vendorId + 4, leaf0.edx);
    PutRegister(cpuFeatures.vendorId + 8, leaf0.ecx);
    cpuFeatures.vendorId[12] = '\0';
    if (cpuFeatures.cpuidMax < 1) return;

    const CpuidRegisters leaf1 = Cpuid(1);
    cpuFeatures.steppingId = static_cast<int>(leaf1.eax & 0xF);
    cpuFeatures.modelId = static_cast<int>((leaf1.eax >> 4) & 0xF);
    cpuFeatures.familyId = static_cast<int>((leaf1.eax >> 8) & 0xF);
    cpuFeatures.typeId = static_cast<int>((leaf1.eax >> 12) & 0x3);
    cpuFeatures.hasFpu = Bit(leaf1.edx, 0);
    cpuFeatures.hasTsc = Bit(leaf1.edx, 4);
    cpuFeatures.hasMsr = Bit(leaf1.edx, 5);
    cpuFeatures.hasCmov = Bit(leaf1.edx, 15);
    cpuFeatures.hasMmx = Bit(leaf1.edx, 23);
    cpuFeatures.hasSseInt = Bit(leaf1.edx, 25);
    cpuFeatures.hasSseFp = Bit(leaf1.edx, 25);
    cpuFeatures.hasSse2 = Bit(leaf1.edx, 26);
    // AVX2 counts only where the operating system has enabled the extended register state (OSXSAVE), saves
    // the 256-bit registers across task switches (XCR0 bits 1 and 2), and the processor has AVX as well.
    if (cpuFeatures.cpuidMax >= 7 && Bit(leaf1.ecx, 27) && Bit(leaf1.ecx, 28) &&
        (ReadExtendedControlRegister() & 6u) == 6u) {
        cpuFeatures.hasAvx2 = Bit(Cpuid(7).ebx, 5);
    }

    cpuFeatures.cpuidExtMax = Cpuid(0x80000000u).eax;
    if (cpuFeatures.cpuidExtMax < 0x80000001u) return;

    // Where the extended leaf exists, its bit 22 alone decides the integer SSE flag.
    const CpuidRegisters extended1 = Cpuid(0x80000001u);
    cpuFeatures.hasSseInt = Bit(extended1.edx, 22);
    cpuFeatures.has3DNowExt = Bit(extended1.edx, 30);
    cpuFeatures.has3DNow = Bit(extended1.edx, 31);

    if (cpuFeatures.cpuidExtMax >= 0x80000004u) {
        for (std::uint32_t i = 0; i < 3; ++i) {
            const CpuidRegisters brand = Cpuid(0x80000002u + i);
            char* out = cpuFeatures.cpuName + 16 * i;
            PutRegister(out + 0, brand.eax);
            PutRegister(out + 4, brand.ebx);
            PutRegister(out + 8, brand.ecx);
            PutRegister(out + 12, brand.edx);
        }
    }
}

int MeasureCpuClock() {
    if (cpuFeatures.hasTsc == 0) return 0;
    const auto startTicks = static_cast<std::uint32_t>(ReadTimeStampCounter());
    const DWORD start = timeGetTime();
    while (timeGetTime() - start < 500) {
        // busy: the timer is read until half a second has passed
    }
    const std::uint32_t ticks = static_cast<std::uint32_t>(ReadTimeStampCounter()) - startTicks;
    cpuFeatures.clockMHz = static_cast<int>(static_cast<double>(ticks) * 2e-6);
    return cpuFeatures.clockMHz;
}

}  // namespace tovelmi
