// SPDX-License-Identifier: MIT
// A display connection that goes away (the X server ended, a remote display dropped) ends the program in
// order rather than at once: Xlib's I/O error path would call exit() from inside whatever call met the
// broken connection (its default handler and its default exit handler both call exit). The I/O error
// handler only reports, and each connection the windows use gets an exit handler that only notes the loss
// and returns; Xlib then treats the connection as dead and its later calls return at once, and the next pump
// posts the quit message, so shutdown (sounds, mutex, records) runs as for any other ending.
#include "platform/sdl/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <vector>

namespace tovelmi::sdl {
namespace {

volatile std::sig_atomic_t lost = 0;
bool reported = false;
std::vector<Display*> watched;

void OnConnectionLost(Display*, void*) { lost = 1; }

// Xlib's own handler would end the process here; this one only says what happened and returns, so that
// the connection's exit handler runs: ours for a watched connection, Xlib's exit for any other.
int OnIoError(Display* display) {
    std::fprintf(stderr, "tovelmi: the connection to the display %s was lost\n", DisplayString(display));
    return 0;
}

// Once per connection; null is ignored.
void WatchDisplayConnection(Display* display) {
    if (display == nullptr) return;
    for (Display* known : watched) {
        if (known == display) return;
    }
    if (watched.empty()) XSetIOErrorHandler(OnIoError);
    watched.push_back(display);
    XSetIOErrorExitHandler(display, OnConnectionLost, nullptr);
}

}  // namespace

void WatchDisplayOfWindow(SDL_Window* window) {
    if (window == nullptr) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        WatchDisplayConnection(info.info.x11.display);
    }
}

void NoteDisplayLost() { lost = 1; }

bool DisplayLost() { return lost != 0; }

bool TakeDisplayLoss() {
    if (lost == 0 || reported) return false;
    reported = true;
    return true;
}

}  // namespace tovelmi::sdl
