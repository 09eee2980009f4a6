// SPDX-License-Identifier: MIT
// A display connection that goes away (the X server ended, a remote display dropped) ends the program in
// order rather than at once: Xlib's I/O error path would call exit() from inside whatever call met the
// broken connection (its default handler and its default exit handler both call exit). The I/O error
// handler only reports, and each connection gets an exit handler that only notes the loss and returns; Xlib
// then treats the connection as dead and its later calls return at once, and the next pump posts the quit
// message, so shutdown (sounds, mutex, records) runs as for any other ending. Connections are watched from
// the moment they are opened (XOpenDisplay is wrapped below), so a server that ends while SDL starts or
// while the window is being made is met the same way.
//
// X protocol errors would end the program through Xlib's default error handler (exit 1, no shutdown). An
// error about one of our own windows means another client destroyed it (xdotool windowclose, a killed
// window manager's frame): the window is taken as closed. Other errors are said and otherwise ignored.
#include "platform/sdl/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace tovelmi::sdl {
namespace {

volatile std::sig_atomic_t lost = 0;
bool reported = false;
bool ioHandlerSet = false;
bool handling = false;
bool videoStarting = false;

struct OurWindow {
    Window x = 0;
    Uint32 sdlId = 0;
    bool gone = false;
    bool reported = false;
};
std::vector<OurWindow> windows;

void OnConnectionLost(Display*, void*) {
    if (videoStarting) {
        std::fputs("tovelmi: cannot open a display: the connection was lost while the video started\n", stderr);
        _exit(1);
    }
    lost = 1;
}

// Xlib's own handler would end the process here; this one only says what happened and returns, so that
// the connection's exit handler (ours) runs.
int OnIoError(Display* display) {
    if (videoStarting) {
        std::fprintf(stderr, "tovelmi: cannot open a display: the connection to %s was lost while the video started\n",
                     DisplayString(display));
        _exit(1);
    }
    std::fprintf(stderr, "tovelmi: the connection to the display %s was lost\n", DisplayString(display));
    return 0;
}

bool MarkGone(unsigned long xWindow) {
    bool ours = false;
    for (OurWindow& window : windows) {
        if (window.x == xWindow) {
            window.gone = true;
            ours = true;
        }
    }
    return ours;
}

bool AnyWindowGone() {
    return std::any_of(windows.begin(), windows.end(), [](const OurWindow& w) { return w.gone; });
}

int OnXError(Display* display, XErrorEvent* error) {
    if (MarkGone(error->resourceid)) return 0;
    // Once a window has gone, requests about what hung on it (its pictures, its graphics context) fail too:
    // they say nothing new.
    if (AnyWindowGone() || lost != 0) return 0;
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "tovelmi: X error ignored: %s (request %d.%d, resource 0x%lx)\n", text,
                 static_cast<int>(error->request_code), static_cast<int>(error->minor_code), error->resourceid);
    return 0;
}

// Null is ignored.
void WatchDisplayConnection(Display* display) {
    if (display == nullptr) return;
    if (!ioHandlerSet) {
        XSetIOErrorHandler(OnIoError);
        ioHandlerSet = true;
    }
    XSetIOErrorExitHandler(display, OnConnectionLost, nullptr);
}

}  // namespace

void WatchDisplayOfWindow(SDL_Window* window) {
    if (window == nullptr) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        WatchDisplayConnection(info.info.x11.display);
        windows.push_back(OurWindow{info.info.x11.window, SDL_GetWindowID(window)});
    }
}

void ForgetWindow(SDL_Window* window) {
    if (window == nullptr) return;
    // The id stays known: errors about the window can still come after SDL has destroyed it (a window that
    // another client destroyed first), and they say nothing new.
    const Uint32 id = SDL_GetWindowID(window);
    for (OurWindow& w : windows) {
        if (w.sdlId == id) {
            w.gone = true;
            w.reported = true;
        }
    }
}

void HandleXErrors() {
    handling = true;
    XSetErrorHandler(OnXError);
}

void KeepHandlingXErrors() {
    if (handling) XSetErrorHandler(OnXError);
}

void NoteDisplayLost() { lost = 1; }

void SetVideoStarting(bool starting) {
    // Every connection SDL opens while it starts, its own probes included, meets this handler.
    if (starting && !ioHandlerSet) {
        XSetIOErrorHandler(OnIoError);
        ioHandlerSet = true;
    }
    videoStarting = starting;
}

bool DisplayLost() { return lost != 0; }

bool TakeDisplayLoss() {
    if (lost == 0 || reported) return false;
    reported = true;
    return true;
}

void NoteWindowGone(unsigned long xWindow) { MarkGone(xWindow); }

std::vector<std::uint32_t> TakeLostWindows() {
    std::vector<std::uint32_t> ids;
    for (OurWindow& window : windows) {
        if (window.gone && !window.reported) {
            window.reported = true;
            ids.push_back(window.sdlId);
        }
    }
    return ids;
}

bool WindowLossPending() {
    return std::any_of(windows.begin(), windows.end(), [](const OurWindow& w) { return w.gone && !w.reported; });
}

}  // namespace tovelmi::sdl

// Every connection of the process (SDL's own, and its second one for waking a wait) is watched as soon as
// it exists: the program's XOpenDisplay stands in for Xlib's and hands the opened connection over.
extern "C" Display* XOpenDisplay(const char* name) {
    using Open = Display* (*)(const char*);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    if (real == nullptr) return nullptr;
    Display* display = real(name);
    tovelmi::sdl::WatchDisplayConnection(display);
    return display;
}
