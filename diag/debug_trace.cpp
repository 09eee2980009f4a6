// SPDX-License-Identifier: MIT
// The processor report on the debugger output channel, one message per line.
#include <cstdarg>
#include <cstdio>

#include "diag/cpu_features.h"
#include "platform/platform.h"

namespace tovelmi {

// Formats into a local buffer of 1024 bytes, so at most 1023 characters of a message reach the
// debugger.
void DebugPrint(const char* format, ...) {
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);  // cut at the buffer's end, always terminated
    va_end(arguments);
    OutputDebugStringA(buffer);
}

// The probe must run first: it resets the record, keeping only the clock, and sets hasTsc, without
// which MeasureCpuClock returns 0. The measurement waits busily for half a second, so the caller
// is held up that long.
void TraceCpu() {
    ProbeCpu();
    MeasureCpuClock();
    const CpuFeatures& cpu = cpuFeatures;
    DebugPrint("VenderID  %s\n", cpu.vendorId);
    DebugPrint("CpuName   %s\n", cpu.cpuName);
    DebugPrint("TypeID %d, FamilyID %d, ModelID %d, SteppingID %d\n", cpu.typeId, cpu.familyId, cpu.modelId,
               cpu.steppingId);
    DebugPrint("CpuClock %dMHz\n", cpu.clockMHz);
    DebugPrint("\n");
    DebugPrint("CPUID       %d\n", cpu.hasCpuid);
    DebugPrint("CPUIDMax    %x\n", cpu.cpuidMax);
    DebugPrint("CPUIDExtMax %x\n", cpu.cpuidExtMax);
    DebugPrint("FPU    %d\n", cpu.hasFpu);
    DebugPrint("TSC    %d\n", cpu.hasTsc);
    DebugPrint("MSR    %d\n", cpu.hasMsr);
    DebugPrint("CMOV   %d\n", cpu.hasCmov);
    DebugPrint("MMX    %d\n", cpu.hasMmx);
    DebugPrint("3DNow! %d\n", cpu.has3DNow);
    DebugPrint("SSE_INT    %d\n", cpu.hasSseInt);
    DebugPrint("SSE_FP     %d\n", cpu.hasSseFp);
    DebugPrint("3DNow! Ext %d\n", cpu.has3DNowExt);
    // FCMOV is derived from two flags that are each 0 or 1: it reads 1 only when both CMOV and the
    // FPU are present.
    DebugPrint("FCMOV      %d\n", cpu.hasCmov & cpu.hasFpu);
}

}  // namespace tovelmi
