// SPDX-License-Identifier: MIT
// The process on Linux: the executable's path and the debugger channel, which goes to stderr when asked for
// (TOVELMI_DEBUG=1) or when a debugger is attached (a tracer in /proc/self/status), and nowhere otherwise,
// as on Windows with no debugger listening. The named mutex is in instance_lock.cpp; CPUID and the
// time-stamp counter are in platform/processor/.
#include "platform/core/backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

namespace {

bool UnderADebugger() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    }
    return false;
}

// Decided once, at the first message: the report comes at start-up, before anything could attach.
bool DebugChannelWanted() {
    static const bool wanted = [] {
        const char* asked = std::getenv("TOVELMI_DEBUG");
        if (asked != nullptr && std::strcmp(asked, "1") == 0) return true;
        return UnderADebugger();
    }();
    return wanted;
}

}  // namespace

void OutputDebugStringA(const char* text) {
    if (text == nullptr || !DebugChannelWanted()) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}


}  // namespace tovelmi
