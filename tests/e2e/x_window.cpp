// SPDX-License-Identifier: MIT
// Plain Xlib: the window tree is walked with XQueryTree, pixels come from XGetImage in ZPixmap format and
// are turned into 0x00RRGGBB through the visual's channel masks.
#include "x_window.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <bit>
#include <cstring>

namespace tovelmi::e2e {

namespace {

// Finds, measures, captures and drives windows that belong to another program, so a window id can
// go stale between two requests. Xlib reports a failed request through a callback, which only
// stores its code here; functions call XSync to bring outstanding errors in and then LastXError to
// take the code. There is one slot for the whole process, not one per connection, so a code left
// in it would be seen by the next check. InstallXErrorHandler has to run before any of this works.
std::atomic<int> lastError{0};

// Returning at all is what keeps the process alive, and Xlib ignores the value. A later error
// overwrites an earlier one that was not taken.
int RecordXError(Display*, XErrorEvent* event) {
    lastError = event->error_code;
    return 0;
}

// Depth first, testing a window before its children, so an outer window with the name comes before
// an inner one. A window without a title is not reported, but its children are still visited.
void Walk(Display* display, Window window, const std::string& name, std::vector<ClientWindow>& found,
          Atom pidAtom) {
    char* title = nullptr;
    if (XFetchName(display, window, &title) && title) {
        if (name == title) {
            ClientWindow client{window, 0};
            // A property that is set but holds no items gives an empty vector; it leaves the pid
            // at 0, just like a missing one.
            if (auto pid = ReadWindowProperty(display, window, pidAtom, XA_CARDINAL); pid && !pid->empty())
                client.pid = static_cast<pid_t>((*pid)[0]);
            found.push_back(client);
        }
        XFree(title);
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // A window that has vanished ends only its own branch; the caller goes on with the siblings.
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) Walk(display, children[i], name, found, pidAtom);
    if (children) XFree(children);
}

// Shift that moves a channel mask's top bit to bit 7, so an 8-bit channel lands in one byte.
int ChannelShift(unsigned long mask) { return 63 - std::countl_zero(static_cast<std::uint64_t>(mask)) - 7; }

// With mask 0xFF0000 the top bit is 23, so the shift is 16 and pixel 0x123456 gives 0x12. A narrow
// mask such as 0x1F has its top bit at 4, so the shift is -3 and the bits move left: 0x1F becomes
// 0xF8.
std::uint32_t Channel(unsigned long pixel, unsigned long mask) {
    const int shift = ChannelShift(mask);
    const unsigned long bits = pixel & mask;
    return static_cast<std::uint32_t>((shift >= 0 ? bits >> shift : bits << -shift) & 0xFF);
}

}  // namespace

void InstallXErrorHandler() { XSetErrorHandler(RecordXError); }

// Sees only errors that have already come in, so a caller first needs an XSync or another round
// trip.
int LastXError() { return lastError.exchange(0); }

std::optional<std::vector<unsigned long>> ReadWindowProperty(Display* display, Window window, Atom property,
                                                             Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 1024 items from the start of the property; anything longer is cut off there.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count, &after,
                           &data) != Success)
        return std::nullopt;
    std::optional<std::vector<unsigned long>> items;
    // A missing property, or one of another type, still returns Success, so this comparison is
    // what tells them apart from a match.
    if (actualType == type && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);  // Xlib hands 32-bit items as longs
        items.emplace(longs, longs + count);
    }
    if (data) XFree(data);
    return items;
}

std::vector<ClientWindow> FindWindowsNamed(Display* display, const std::string& name) {
    std::vector<ClientWindow> found;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    // No server grab: it would hold up the program being watched. A window that vanishes during the walk only
    // raises an error that the handler swallows.
    Walk(display, DefaultRootWindow(display), name, found, pidAtom);
    XSync(display, False);
    // Drops the code of a window that vanished during the walk, so that a later check does not
    // take it for its own.
    LastXError();
    return found;
}

std::optional<Window> FindWindowOf(Display* display, const std::string& name, pid_t pid) {
    // The first match in walk order wins.
    for (const auto& client : FindWindowsNamed(display, name))
        if (client.pid == pid || client.pid == 0) return client.window;
    return std::nullopt;
}

std::optional<Geometry> ClientGeometry(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    Geometry g;
    g.width = attributes.width;
    g.height = attributes.height;
    g.viewable = attributes.map_state == IsViewable;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the window's own origin is translated to root coordinates instead.
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &g.x, &g.y, &child)) return std::nullopt;
    Window root = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &g.parent, &children, &count) && children) XFree(children);
    XSync(display, False);
    // One check covers the requests above: a window that vanished between them gives nothing
    // rather than a half-filled result.
    if (LastXError()) return std::nullopt;
    return g;
}

std::optional<Frame> CaptureClient(Display* display, Window window) {
    XWindowAttributes attributes;
    // XGetImage on a window that is not viewable is a protocol error. The window can still be
    // unmapped after this test, hence the second check below.
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        LastXError();
        return std::nullopt;
    }
    // The server also refuses a rectangle that reaches beyond the screen, so a window partly off
    // the root window gives no frame.
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    XSync(display, False);
    if (LastXError() || !image) {
        if (image) XDestroyImage(image);
        return std::nullopt;
    }
    const Visual* visual = attributes.visual;
    Frame frame{attributes.width, attributes.height,
                std::vector<std::uint32_t>(static_cast<std::size_t>(attributes.width) * attributes.height)};
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // Rows follow one another without padding: at width 100, x 3 and y 2 land at index
            // 203.
            frame.pixels[static_cast<std::size_t>(y) * frame.width + x] =
                Channel(p, visual->red_mask) << 16 | Channel(p, visual->green_mask) << 8 |
                Channel(p, visual->blue_mask);
        }
    }
    XDestroyImage(image);
    return frame;
}

bool AcceptsDeleteWindow(Display* display, Window window) {
    Atom* protocols = nullptr;
    int count = 0;
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    bool found = false;
    // Fails when the window has no WM_PROTOCOLS property, which counts as not accepting the
    // request.
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i) found = found || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    return found;
}

bool SendDeleteWindow(Display* display, Window window) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    // The status only says that the event could be encoded; a window that is gone shows up as a
    // protocol error after the XSync.
    return sent != 0 && LastXError() == 0;
}

Window FocusedWindow(Display* display) {
    Window focus = 0;
    int revert = 0;
    // The answer may be None or PointerRoot, which are not real windows; HasFocus tests for both
    // before climbing.
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

bool HasFocus(Display* display, Window window) {
    // The focus may sit on the window itself or on a child it made for input.
    for (Window w = FocusedWindow(display); w != 0 && w != PointerRoot;) {
        if (w == window) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        // A top-level window is the last one compared. If the root itself holds the focus, its
        // parent is 0 and the loop condition ends the climb.
        if (parent == root) break;
        w = parent;
    }
    LastXError();
    return false;
}

void SetFocus(Display* display, Window window) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    // Focusing a window that is not viewable is a protocol error and is dropped here, so HasFocus
    // is the way to learn whether the focus moved.
    LastXError();
}

unsigned KeycodeOf(Display* display, unsigned long keysym) { return XKeysymToKeycode(display, keysym); }

bool NumLockOn(Display* display) {
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return false;
    // Which modifier carries Num Lock depends on the keymap, so it is looked up; 0 means no
    // modifier does, and the answer is false.
    const unsigned mask = XkbKeysymToModifiers(display, XK_Num_Lock);
    return mask != 0 && (state.locked_mods & mask) != 0;
}

void WatchMappedWindows(Display* display) {
    // Only direct children of the root are reported, so under a window manager that reparents, the
    // frame's mapping is counted and not that of the client inside it.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // Discards every event already queued on this connection, so that the count starts from zero.
    XSync(display, True);
}

int StopWatchingMappedWindows(Display* display) {
    int mapped = 0;
    // XNextEvent blocks on an empty queue, hence the XPending test. Other events, such as creation
    // or moves, are taken off the queue without being counted.
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        mapped += event.type == MapNotify;
    }
    // Clears this connection's whole event selection on the root, not just the mask set by
    // WatchMappedWindows.
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    return mapped;
}

}  // namespace tovelmi::e2e
