// SPDX-License-Identifier: MIT
// What the tests ask of the X server about the game's window: finding it by its name and process, where its
// client area lies on the root window, its pixels, the input focus, and the close request a window manager
// sends.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame.h"

namespace tovelmi::e2e {

// Makes X protocol errors (a window that vanished between two requests) non-fatal for this process;
// LastXError answers the code of the most recent one and clears it.
void InstallXErrorHandler();
int LastXError();

// The 32-bit items of a window property of the given type, or nothing when it is not set.
std::optional<std::vector<unsigned long>> ReadWindowProperty(Display* display, Window window, Atom property,
                                                             Atom type);

struct ClientWindow {
    Window window = 0;
    pid_t pid = 0;  // _NET_WM_PID, 0 when not set
};

// Every window on the screen, at any depth, whose WM_NAME is `name` (frames of a window manager included only
// when they carry the name too).
std::vector<ClientWindow> FindWindowsNamed(Display* display, const std::string& name);
// The one window named `name` that belongs to process `pid` (or has no pid property), if any.
std::optional<Window> FindWindowOf(Display* display, const std::string& name, pid_t pid);

struct Geometry {
    int x = 0;  // of the client area's top-left pixel on the root window
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    Window parent = 0;
};
std::optional<Geometry> ClientGeometry(Display* display, Window window);

// The client area's pixels as 0x00RRGGBB words; nothing when the window cannot be read (unmapped, gone).
std::optional<Frame> CaptureClient(Display* display, Window window);

// Whether WM_PROTOCOLS lists WM_DELETE_WINDOW, and the close request itself: the ClientMessage
// WM_PROTOCOLS / WM_DELETE_WINDOW that a window manager sends when the user closes a window.
bool AcceptsDeleteWindow(Display* display, Window window);
bool SendDeleteWindow(Display* display, Window window);

// The input focus, and moving it to a window (for a screen without a window manager).
Window FocusedWindow(Display* display);
bool HasFocus(Display* display, Window window);
void SetFocus(Display* display, Window window);

// From WatchMappedWindows on, every window mapped on the screen is reported; StopWatchingMappedWindows
// answers how many were mapped since and stops the reports.
void WatchMappedWindows(Display* display);
int StopWatchingMappedWindows(Display* display);

// The keycode that produces `keysym` in the server's keymap, 0 when none does.
unsigned KeycodeOf(Display* display, unsigned long keysym);
// Whether the Num Lock modifier is locked on.
bool NumLockOn(Display* display);

}  // namespace tovelmi::e2e
