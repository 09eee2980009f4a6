// SPDX-License-Identifier: MIT
// The loss of the display connection, noted by Xlib's I/O error path or by the wait, and reported once to
// the pump as the end of the program; and the loss of one of our windows, destroyed by another client,
// noted by the X error handler or by the window's DestroyNotify.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace tovelmi::sdl {

// Every X connection the process opens is kept from ending the process when it breaks (the loss is noted
// instead), from its opening on. An SDL window on X: its X id is known from then on as one of ours;
// ForgetWindow, as the program destroys it, ends its reports but keeps its errors quiet.
void WatchDisplayOfWindow(SDL_Window* window);
void ForgetWindow(SDL_Window* window);
// Installs the X error handler (after SDL's video has started, which puts its own in place): errors about one
// of our windows mean that window has gone; others are said on stderr and the program goes on.
void HandleXErrors();
// SDL puts its own handler in place at times (and may leave the default one behind): ours again, once X errors
// are handled at all. A local call, no request.
void KeepHandlingXErrors();
// The connection is gone (a hang-up seen on it).
void NoteDisplayLost();
bool DisplayLost();
// True once, at the first call after the loss: the caller posts the quit message.
bool TakeDisplayLoss();
// The X window went away (DestroyNotify): noted as for an error about it.
void NoteWindowGone(unsigned long xWindow);
// The SDL ids of our windows found gone since the last call, each once.
std::vector<std::uint32_t> TakeLostWindows();
bool WindowLossPending();

}  // namespace tovelmi::sdl
