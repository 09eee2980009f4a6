// SPDX-License-Identifier: MIT
// Presentation on Wayland, where SDL has no window surface without a GPU renderer: the picture goes into
// shared-memory buffers of our own that are attached to the SDL window's own wl_surface. Our objects live
// on an event queue of their own, so SDL's dispatching of the display never runs our listeners nor we its.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

struct wl_display;

namespace tovelmi::sdl {

class WaylandPresenter;

// The Wayland display that SDL's windows are on, or null when SDL does not use Wayland.
wl_display* WaylandDisplayOf(SDL_Window* window);

// A presenter for an SDL window on Wayland; null (with the reason) when it cannot be made.
WaylandPresenter* CreateWaylandPresenter(SDL_Window* window, std::string& error);
void DestroyWaylandPresenter(WaylandPresenter* presenter);

struct WaylandFrame {
    std::uint32_t* pixels = nullptr;  // XRGB words, rows of `stride` words
    int width = 0;
    int height = 0;
    int stride = 0;
    bool cleared = false;  // the buffer is all black (new, or drawn last with another picture placement)
};
// A buffer of width x height pixels that the compositor no longer reads, for a whole new frame; `placement`
// tells whether the buffer's last frame had the same black border. False when every buffer is still held
// by the compositor: try again once it has released one (Dispatch answers that).
bool BeginFrame(WaylandPresenter& presenter, int width, int height, std::uint64_t placement, WaylandFrame& frame);
// Attaches the frame's buffer, damages it whole (or only the given rectangle of buffer pixels, when the
// rest equals the frame last committed) and commits the surface.
void EndFrame(WaylandPresenter& presenter);
void EndFrame(WaylandPresenter& presenter, int x, int y, int width, int height);

// Runs our listeners for the events already read from the display; true when a buffer was released since
// the last call.
bool Dispatch(WaylandPresenter& presenter);

}  // namespace tovelmi::sdl
