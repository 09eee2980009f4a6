// A display connection that goes away (the X server ended, a remote display dropped) ends the program in
// order rather than at once: Xlib's I/O error path would call exit() from inside whatever call met the
// broken connection. Each connection the windows use gets an exit handler that only notes the loss and
// returns; Xlib then treats the connection as dead and its later calls return at once, and the next pump
// posts the quit message, so shutdown (sounds, mutex, records) runs as for any other ending.
#include "platform/sdl/display_loss.h"

#include <X11/Xlib.h>

#include <csignal>
#include <vector>

namespace tovelmi::sdl {
namespace {

volatile std::sig_atomic_t lost = 0;
bool reported = false;
std::vector<Display*> watched;

void OnConnectionLost(Display*, void*) { lost = 1; }

}  // namespace

void WatchDisplayConnection(Display* display) {
    if (display == nullptr) return;
    for (Display* known : watched) {
        if (known == display) return;
    }
    watched.push_back(display);
    XSetIOErrorExitHandler(display, OnConnectionLost, nullptr);
}

void NoteDisplayLost() { lost = 1; }

bool DisplayLost() { return lost != 0; }

bool TakeDisplayLoss() {
    if (lost == 0 || reported) return false;
    reported = true;
    return true;
}

}  // namespace tovelmi::sdl
