// SPDX-License-Identifier: MIT
// The process on Linux: the executable's path and the debugger channel on stderr. The named mutex is in
// instance_lock.cpp; CPUID and the time-stamp counter are in platform/processor/.
#include "platform/core/backend.h"

#include <cstdio>
#include <string>
#include <unistd.h>


namespace tovelmi {

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
    if (!core::IsProgramModule(module)) return 0;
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


}  // namespace tovelmi
