// The process on Linux: a per-user lock file as the named mutex (it ends with the process, so a crashed
// instance never blocks the next), the executable's path and the debugger channel on stderr. CPUID and the
// time-stamp counter are in platform/x86/.
#include "platform/core/backend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>


namespace tovelmi {
namespace {

class LockFile final : public HANDLE__ {
public:
    explicit LockFile(int descriptor) : descriptor_(descriptor) {}
    ~LockFile() override { close(descriptor_); }  // closing gives the lock back

private:
    int descriptor_;
};

// The lock file for a mutex name: in the user's runtime folder, else in /tmp with the user's id in it.
std::string LockPath(const char* name) {
    std::string safe;
    for (const char* p = name; *p != '\0'; ++p) {
        char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/tovelmi-" + safe + ".lock";
    return "/tmp/tovelmi-" + std::to_string(getuid()) + "-" + safe + ".lock";
}

}  // namespace

HANDLE CreateMutexA(void* /*securityAttributes*/, BOOL /*initialOwner*/, const char* name) {
    if (name == nullptr || name[0] == '\0') {  // unnamed: nothing to share, nothing to lock
        core::SetLastError(ERROR_SUCCESS);
        return core::RegisterHandle(std::make_unique<LockFile>(-1));
    }
    std::string path = LockPath(name);
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        core::SetLastErrorFromErrno(errno);
        return nullptr;
    }
    // A file that another user made (in a shared /tmp) is not ours to trust.
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || status.st_uid != getuid() || !S_ISREG(status.st_mode)) {
        close(descriptor);
        core::SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    bool held = flock(descriptor, LOCK_EX | LOCK_NB) != 0;
    if (held && errno != EWOULDBLOCK) {
        core::SetLastErrorFromErrno(errno);
        close(descriptor);
        return nullptr;
    }
    HANDLE handle = core::RegisterHandle(std::make_unique<LockFile>(descriptor));
    core::SetLastError(held ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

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


}  // namespace tovelmi
