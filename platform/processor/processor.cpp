// SPDX-License-Identifier: MIT
// The processor's identification (CPUID), extended control register and time-stamp counter, shared by the
// SDL, Windows and browser backends. CPUID exists where the ID bit (21) of EFLAGS can be flipped, tested here
// on 32-bit x86 (not through __get_cpuid_max, whose answer is leaf 0's EAX: 0 for a processor whose highest
// leaf is 0, which has CPUID); every 64-bit x86 processor has it. Elsewhere (the browser's WebAssembly among
// them) there is no CPUID and the counter is the monotonic clock in nanoseconds.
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
    unsigned flipped = 0;
    unsigned original = 0;
    __asm__ volatile(
        "pushfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %0\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "popfl"
        : "=&r"(flipped), "=&r"(original)
        :
        : "cc");
    return ((flipped ^ original) & 0x200000u) != 0;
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
