// SPDX-License-Identifier: MIT
// SDL start-up for the backend: presentation through the window surface or our own Wayland buffers (never
// a renderer), and no quit event for closing the last window: the close button is a window's own message
// here. A Wayland compositor without a seat is refused before SDL meets it: SDL's Wayland driver cannot
// start without one (it crashes), and without a keyboard the game could not be played anyway. So is a
// display that does not answer as a compositor within a second (a socket that is silent, sends garbage or
// closes): SDL would wait for it for ever or crash on it. A compositor that goes away while the window is
// being made ends the start the same way.
#include "platform/sdl/sdl_backend.h"

#include "platform/sdl/display_loss.h"

#include <SDL.h>
#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tovelmi::sdl {
namespace {

// Whether SDL will take its Wayland driver: named first in SDL_VIDEODRIVER, or, when that is not set, first
// in SDL's own order or the only display there is.
bool WaylandExpected() {
    const char* named = std::getenv("SDL_VIDEODRIVER");
    if (named != nullptr && *named != '\0') return std::strncmp(named, "wayland", 7) == 0;
    const char* first = SDL_GetVideoDriver(0);
    if (first != nullptr && std::strcmp(first, "wayland") == 0) return true;
    const char* x = std::getenv("DISPLAY");
    return x == nullptr || *x == '\0';
}

void OnGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(data) = true;
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kSeatListener{OnGlobal, OnGlobalRemove};

void OnSyncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener{OnSyncDone};

inline constexpr int kCompositorDeadline = 1000;  // ms for the compositor to answer

// A round trip to the compositor with a deadline: the display's own round trip waits for ever on a socket
// that never answers. False when the answer did not come in time or the connection failed.
bool RoundTripWithin(wl_display* display, int milliseconds) {
    bool done = false;
    wl_callback* sync = wl_display_sync(display);
    if (sync == nullptr) return false;
    wl_callback_add_listener(sync, &kSyncListener, &done);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool answered = false;
    for (;;) {
        if (wl_display_dispatch_pending(display) < 0) break;
        if (done) {
            answered = true;
            break;
        }
        if (wl_display_prepare_read(display) != 0) continue;
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            wl_display_cancel_read(display);
            break;
        }
        pollfd connection{wl_display_get_fd(display), POLLIN, 0};
        const int ready = poll(&connection, 1, static_cast<int>(left.count()));
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR) continue;
            break;
        }
        if (wl_display_read_events(display) < 0) break;
    }
    if (!done) wl_callback_destroy(sync);
    return answered;
}

// Our own connection to the compositor while the window is being made: SDL's Wayland driver meets a
// compositor that goes away then with a crash or an endless loop, so its hang-up on this connection ends the
// start instead (one line, exit 1; the instance lock goes with the process).
struct CompositorWatch {
    wl_display* display = nullptr;
    int stop[2] = {-1, -1};
    std::thread thread;
};
CompositorWatch* watch = nullptr;

void WatchCompositor(int connection, int stop) {
    pollfd fds[2] = {{connection, POLLIN, 0}, {stop, POLLIN, 0}};
    char scratch[4096];
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
            // Events for objects we no longer listen to: read and dropped (the connection is not used again).
            if (recv(connection, scratch, sizeof scratch, MSG_DONTWAIT) != 0) continue;
        }
        static const char kLine[] = "tovelmi: the Wayland compositor went away while the window was being made\n";
        if (write(STDERR_FILENO, kLine, sizeof kLine - 1) < 0) {}
        _exit(1);
    }
}

// Whether a Wayland compositor is there to ask, and what it said: Absent (none to ask: SDL tells what it
// finds), Seat, NoSeat, or NoAnswer (not in time, or not the protocol). With Seat the connection is kept
// as the watch over the window's making.
enum class Compositor { Absent, Seat, NoSeat, NoAnswer };

void Quietly(const char*, va_list) {}

Compositor AskCompositor() {
    // The library's own complaints about what it read are not for the user: the refusal says it in one line.
    wl_log_set_handler_client(Quietly);
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return Compositor::Absent;
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kSeatListener, &seat);
    const bool answered = RoundTripWithin(display, kCompositorDeadline);
    wl_registry_destroy(registry);
    if (!answered || !seat) {
        wl_display_disconnect(display);
        return answered ? Compositor::NoSeat : Compositor::NoAnswer;
    }
    watch = new CompositorWatch;
    watch->display = display;
    if (pipe2(watch->stop, O_CLOEXEC) == 0) {
        watch->thread = std::thread(WatchCompositor, wl_display_get_fd(display), watch->stop[0]);
    }
    return Compositor::Seat;
}

}  // namespace

bool StartVideo(std::string& error) {
    if (WaylandExpected()) {
        switch (AskCompositor()) {
        case Compositor::NoSeat:
            error = "the Wayland compositor has no seat (no keyboard) for the window";
            return false;
        case Compositor::NoAnswer:
            error = "the Wayland display does not answer as a compositor";
            return false;
        case Compositor::Absent:
        case Compositor::Seat:
            break;
        }
    }
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("cannot open a display: ") + SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        error = std::string("no display to show the window on (video driver \"") + (driver ? driver : "none") + "\")";
        SDL_Quit();
        return false;
    }
    if (std::strcmp(driver, "x11") == 0) {
        // X errors are ours to handle from here on (SDL's start put its own in place); the windows' X events
        // come too, for their destruction and their real size.
        HandleXErrors();
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    return true;
}

void EndCompositorWatch() {
    if (watch == nullptr) return;
    if (watch->thread.joinable()) {
        const char stop = 1;
        if (write(watch->stop[1], &stop, 1) < 0) {}
        watch->thread.join();
    }
    for (int fd : watch->stop) {
        if (fd >= 0) close(fd);
    }
    wl_display_disconnect(watch->display);
    delete watch;
    watch = nullptr;
}

void StopVideo() {
    EndCompositorWatch();
    SDL_Quit();
}

}  // namespace tovelmi::sdl
