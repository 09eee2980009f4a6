// The process on Linux: the executable's path, the debugger channel on stderr and the processor's CPUID and
// time-stamp counter. The named mutex is in instance_lock.cpp.
#include "platform/core/backend.h"

#include <cstdio>
#include <string>
#include <unistd.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace tovelmi {

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
    if (module != nullptr && module != GetModuleHandleA(nullptr)) {
        core::SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string path(256, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            core::SetLastErrorFromErrno(errno);
            return 0;
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    return core::CopyTruncated(path, buffer, size);
}

void OutputDebugStringA(const char* text) {
    if (text == nullptr) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

#if defined(__i386__) || defined(__x86_64__)
bool HasCpuid() {
#if defined(__x86_64__)
    return true;  // every 64-bit x86 processor has it
#else
    return __get_cpuid_max(0, nullptr) != 0;  // tests the EFLAGS ID bit first
#endif
}

CpuidRegisters Cpuid(std::uint32_t leaf) {
    CpuidRegisters r{0, 0, 0, 0};
    if (!HasCpuid()) return r;
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

std::uint64_t ReadTimeStampCounter() { return __rdtsc(); }
#else
bool HasCpuid() { return false; }

CpuidRegisters Cpuid(std::uint32_t) { return CpuidRegisters{0, 0, 0, 0}; }

std::uint64_t ReadTimeStampCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}
#endif

}  // namespace tovelmi
