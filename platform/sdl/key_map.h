// SPDX-License-Identifier: MIT
// Windows virtual-key codes for SDL's keys: main-row digits by their place on the keyboard, so that every
// layout gives 0x30 to 0x39; letters by what the layout prints on them; the numeric pad by NumLock.
#pragma once

#include <SDL_keyboard.h>

namespace tovelmi::sdl {

// The virtual-key code of a key, 0 for a key that has none.
int VirtualKeyFor(SDL_Scancode scancode, SDL_Keycode keycode, Uint16 modifiers);

}  // namespace tovelmi::sdl
