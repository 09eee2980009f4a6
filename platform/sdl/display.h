// SPDX-License-Identifier: MIT
// The SDL backend's windows as the event translation needs them: from SDL's window id back to the window
// record, any one native window, the placement check that follows the window manager's moves, fullscreen
// on and off, and the Wayland presenters' own events.
#pragma once

#include <SDL.h>

#include "platform/core/backend.h"

namespace tovelmi::sdl {

void CheckPlacement(backend::NativeWindow& native);
HWND WindowFromId(Uint32 id);
SDL_Window* AnyNativeWindow();
void ToggleFullscreen(HWND window);
// The window's contents were lost (exposed): its next presentation is whole, border included.
void NoteExposed(HWND window);
void ServicePresenters();
// On Wayland: the whole picture is presented again at the next paint.
void RepaintOnWayland(HWND window);
// The X server's word on a window's size (ConfigureNotify): presentation follows it rather than the size SDL
// believes, which a fullscreen request that no window manager carried out leaves wrong.
void NoteConfigured(unsigned long xWindow, int width, int height);

}  // namespace tovelmi::sdl
