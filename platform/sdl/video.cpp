// SPDX-License-Identifier: MIT
// SDL start-up for the backend: presentation through the window surface or our own Wayland buffers (never
// a renderer), and no quit event for closing the last window: the close button is a window's own message
// here. A Wayland compositor without a seat is refused before SDL meets it: SDL's Wayland driver cannot
// start without one (it crashes), and without a keyboard the game could not be played anyway.
#include "platform/sdl/sdl_backend.h"

#include "platform/sdl/display_loss.h"

#include <SDL.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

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

// False when a Wayland compositor is there and has no seat; true when it has one, or there is none to ask
// (SDL then tells what it finds).
bool CompositorHasSeat() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return true;
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kSeatListener, &seat);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return !answered || seat;
}

}  // namespace

bool StartVideo(std::string& error) {
    if (WaylandExpected() && !CompositorHasSeat()) {
        error = "the Wayland compositor has no seat (no keyboard) for the window";
        return false;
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

void StopVideo() { SDL_Quit(); }

}  // namespace tovelmi::sdl
