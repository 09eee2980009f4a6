// SPDX-License-Identifier: MIT
// The loss of the display connection, noted by Xlib's I/O error path or by the wait, and reported once to
// the pump as the end of the program.
#pragma once

struct _XDisplay;
struct SDL_Window;

namespace tovelmi::sdl {

// Keeps Xlib from ending the process when the connection of an SDL window breaks, when it is on X: the loss
// is noted instead. Once per connection; null is ignored.
void WatchDisplayOfWindow(SDL_Window* window);
// The connection is gone (a hang-up seen on it).
void NoteDisplayLost();
bool DisplayLost();
// True once, at the first call after the loss: the caller posts the quit message.
bool TakeDisplayLoss();

}  // namespace tovelmi::sdl
