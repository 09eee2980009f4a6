// The SDL backend's windows as the event translation needs them: from SDL's window id back to the window
// record, any one native window, and the placement check that follows the window manager's moves.
#pragma once

#include <SDL.h>

#include "platform/core/backend.h"

namespace tovelmi::sdl {

void CheckPlacement(backend::NativeWindow& native);
HWND WindowFromId(Uint32 id);
SDL_Window* AnyNativeWindow();

}  // namespace tovelmi::sdl
