// SPDX-License-Identifier: MIT
// The processor's identification (CPUID), extended control register and time-stamp counter, shared by the
// SDL, Windows and browser
// backends. CPUID exists where the ID bit (21) of EFLAGS can be flipped, which __get_cpuid_max tests on
// 32-bit x86; every 64-bit x86 processor has it. Elsewhere (the browser's WebAssembly among them) there is
// no CPUID and the counter is the monotonic clock in nanoseconds.
#include "platform/platform.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#else
#include <time.h>
#endif

namespace tovelmi {

#if defined(__i386__) || defined(__x86_64__)
bool HasCpuid() {
#if defined(__x86_64__)
    return true;
#else
    return __get_cpuid_max(0, nullptr) != 0;
#endif
}

CpuidRegisters Cpuid(std::uint32_t leaf) {
    CpuidRegisters r{0, 0, 0, 0};
    if (!HasCpuid()) return r;
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

std::uint64_t ReadTimeStampCounter() { return __rdtsc(); }

std::uint64_t ReadExtendedControlRegister() {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<std::uint64_t>(high) << 32 | low;
}
#else
bool HasCpuid() { return false; }

CpuidRegisters Cpuid(std::uint32_t) { return CpuidRegisters{0, 0, 0, 0}; }

std::uint64_t ReadExtendedControlRegister() { return 0; }

std::uint64_t ReadTimeStampCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}
#endif

}  // namespace tovelmi
