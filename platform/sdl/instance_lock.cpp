// SPDX-License-Identifier: MIT
// The named mutex on Linux: a Unix socket bound to an abstract address named for the user, the mutex and
// the folder of the program's files, so one instance runs per user and records, whatever display it shows
// on and however that display is named (":0", "localhost:0", a second X server, Wayland) and whatever the
// environment says otherwise (XDG_RUNTIME_DIR, TMPDIR). The kernel gives the address back when the process
// ends, however it ends, and there is no file to be linked elsewhere or left behind. Another user cannot take
// the name from this one: only a holder whose credentials are this user's counts as an instance; any other
// costs the guard, never the game.
#include "platform/core/backend.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace tovelmi {
namespace {

class InstanceLock final : public HANDLE__ {
public:
    explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}
    ~InstanceLock() override {
        if (descriptor_ >= 0) close(descriptor_);  // closing gives the address back
    }

private:
    int descriptor_;
};

std::string Plain(const std::string& text) {
    std::string safe;
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == ':' || c == '.';
        safe += plain ? c : '_';
    }
    return safe;
}

// FNV-1a, to keep a long display name within the address's room.
std::string Digest(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

}  // namespace

namespace sdl {

std::string InstanceLockName(const char* mutexName) {
    const std::string head = "tovelmi-" + std::to_string(getuid()) + "-" + Plain(mutexName);
    char folder[4096];
    const DWORD length = GetRecordsDirectory(sizeof folder, folder);
    const std::string records = length > 0 && length < sizeof folder ? std::string(folder, length) : std::string();
    constexpr std::size_t kRoom = sizeof(sockaddr_un{}.sun_path) - 1;  // after the leading zero
    return (records.empty() ? head : head + "-" + Digest(records)).substr(0, kRoom);
}

}  // namespace sdl

HANDLE CreateMutexA(void* /*securityAttributes*/, BOOL /*initialOwner*/, const char* name) {
    if (name == nullptr || name[0] == '\0') {  // unnamed: nothing to share, nothing to lock
        core::SetLastError(ERROR_SUCCESS);
        return core::RegisterHandle(std::make_unique<InstanceLock>(-1));
    }
    const std::string lockName = sdl::InstanceLockName(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, lockName.data(), lockName.size());  // sun_path[0] stays 0: abstract
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + lockName.size());

    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        core::SetLastErrorFromErrno(errno);
        return nullptr;
    }
    if (bind(descriptor, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        // Listening lets a later instance ask who holds the name.
        listen(descriptor, 16);
        HANDLE handle = core::RegisterHandle(std::make_unique<InstanceLock>(descriptor));
        core::SetLastError(ERROR_SUCCESS);
        return handle;
    }
    const int bindError = errno;
    close(descriptor);
    if (bindError != EADDRINUSE) {
        core::SetLastErrorFromErrno(bindError);
        return nullptr;
    }
    // Taken: by an instance of this user, or by someone else, who does not count. An instance listens right
    // after it binds, so a refusal (or a full queue) is asked again a few times before it counts as a
    // stranger's name.
    bool ours = false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (probe < 0) {
            ours = true;  // cannot ask: keep to the safe side, one instance
            break;
        }
        const bool connected = connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        const int connectError = errno;
        if (connected) {
            ucred holder{};
            socklen_t size = sizeof holder;
            ours = getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &holder, &size) == 0 && holder.uid == getuid();
        }
        close(probe);
        if (connected) break;
        // A full queue says nothing of whose it is: asked again, as a refusal is; a holder that never lets
        // anyone in is not counted as an instance.
        if (connectError != ECONNREFUSED && connectError != EAGAIN) break;
        usleep(1000);
    }
    if (!ours) {
        core::SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    HANDLE handle = core::RegisterHandle(std::make_unique<InstanceLock>(-1));
    core::SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
}

}  // namespace tovelmi
