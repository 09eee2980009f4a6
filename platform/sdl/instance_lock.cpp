// SPDX-License-Identifier: MIT
// The named mutex on Linux: a Unix socket bound to an abstract address named for the user, the mutex and
// the display session, so one instance runs per user and display whatever the environment says otherwise
// (XDG_RUNTIME_DIR, TMPDIR). The kernel gives the address back when the process ends, however it ends, and
// there is no file to be linked elsewhere or left behind. Another user cannot take the name from this one: a
// holder that is not this user only costs the guard, never the game.
#include "platform/core/backend.h"

#include <SDL.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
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

// An X display name without its screen: "host:N" (the local host as ""), so ":0", ":0.1" and "unix:0" are
// the same session.
std::string XServerName(const char* display) {
    std::string name = display != nullptr ? display : "";
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos) return name;
    std::string host = name.substr(0, colon);
    std::string number = name.substr(colon + 1);
    const std::size_t dot = number.find('.');
    if (dot != std::string::npos) number.resize(dot);
    if (host == "unix" || host == "localhost/unix") host.clear();
    return host + ":" + number;
}

// The display session the windows go to, as the video driver that SDL chose reaches it.
std::string DisplaySession() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string video = driver != nullptr ? driver : "";
    if (video == "x11" || video.empty()) {
        const char* display = std::getenv("DISPLAY");
        if (display != nullptr && display[0] != '\0') return "x11" + XServerName(display);
    }
    if (video == "wayland") {
        const char* socket = std::getenv("WAYLAND_DISPLAY");
        return "wayland:" + std::string(socket != nullptr && socket[0] != '\0' ? socket : "wayland-0");
    }
    return video;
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
    const std::string head = "tovelmi-" + std::to_string(getuid()) + "-" + Plain(mutexName) + "-";
    std::string session = Plain(DisplaySession());
    constexpr std::size_t kRoom = sizeof(sockaddr_un{}.sun_path) - 1;  // after the leading zero
    if (head.size() + session.size() > kRoom) session = Digest(session);
    return (head + session).substr(0, kRoom);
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
    // after it binds, so a refusal is asked again a few times before it counts as a stranger's name.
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
        // A full queue: a running instance, being asked by others just now.
        if (connectError == EAGAIN) {
            ours = true;
            break;
        }
        if (connectError != ECONNREFUSED) break;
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
