// SPDX-License-Identifier: MIT
// SDL's events as window messages: keys as virtual-key codes (Alt held: the system variants), the text
// they typed for TranslateMessage, the close button, exposure, and the end of the session or a signal.
// Waiting sleeps on the display connection itself rather than in SDL_WaitEvent: for every event that SDL
// takes in while it waits, it also sends a wake-up message to the first window through a second display
// connection, and when that event is the close button, the window is destroyed at once and the message
// can reach the server after it; the server's BadWindow error then ends the program through Xlib's default
// handler when SDL closes that connection. A lost connection (display_loss.cpp) ends the program through
// the quit message; a window destroyed by another client is closed as by its close button. Before the
// sleep, every event that the libraries already hold (SDL's queue, Xlib's and XCB's, which a reply read
// during SDL's pump may have filled) is taken first, so that a close or a key is never left waiting behind it.
#include "platform/core/backend.h"
#include "platform/core/utf8.h"
#include "platform/sdl/display.h"
#include "platform/sdl/display_loss.h"
#include "platform/sdl/key_map.h"
#include "platform/sdl/wayland_presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <wayland-client.h>

#include <cerrno>
#include <climits>

namespace tovelmi {
namespace {


// Whether a key-down of this pump has been queued, so that the text it typed may still be attached.
bool keyDownThisPump = false;

void Translate(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        HWND window = sdl::WindowFromId(event.key.windowID);
        if (window == nullptr) window = core::InputWindow();
        const SDL_Keysym& key = event.key.keysym;
        int virtualKey = sdl::VirtualKeyFor(key.scancode, key.sym, key.mod);
        if (window == nullptr || virtualKey == 0) return;
        // Alt's own release still counts as a system key, as on Windows.
        bool alt = (key.mod & KMOD_ALT) != 0 || (event.type == SDL_KEYUP && virtualKey == VK_MENU);
        if (event.type == SDL_KEYDOWN) {
            // Alt+Enter toggles fullscreen; the key still goes on as the system key it is.
            if (alt && virtualKey == VK_RETURN && event.key.repeat == 0) sdl::ToggleFullscreen(window);
            LPARAM lParam = core::KeyDownLParam(alt, event.key.repeat != 0);
            char32_t character = core::CharacterForVirtualKey(virtualKey, (key.mod & KMOD_SHIFT) != 0);
            core::PostInput(window, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(virtualKey), lParam,
                            character);
            keyDownThisPump = true;
        } else {
            LPARAM lParam = core::KeyUpLParam(alt);
            core::PostInput(window, alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(virtualKey), lParam, 0);
            keyDownThisPump = false;
        }
        return;
    }
    case SDL_TEXTINPUT:
        if (keyDownThisPump) core::SetLastKeyCharacter(core::FirstUtf8Character(event.text.text));
        keyDownThisPump = false;
        return;
    case SDL_WINDOWEVENT: {
        HWND window = sdl::WindowFromId(event.window.windowID);
        if (window == nullptr) return;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            core::PostInput(window, WM_CLOSE, 0, 0, 0);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            sdl::NoteExposed(window);
            InvalidateRect(window, nullptr, 0);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            InvalidateRect(window, nullptr, 0);
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MOVED:
            sdl::RepaintOnWayland(window);
            sdl::CheckPlacement(*window->native);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_TAKE_FOCUS:
        case SDL_WINDOWEVENT_RESIZED:
            // A shell's configure or activation (libdecor redrawing its frame around the surface) may come
            // after the first commit and leave the surface without it: the whole frame is committed again.
            sdl::RepaintOnWayland(window);
            break;
        default:
            break;
        }
        return;
    }
    case SDL_SYSWMEVENT: {
        const SDL_SysWMmsg* message = event.syswm.msg;
        if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return;
        const XEvent& x = message->msg.x11.event;
        if (x.type == DestroyNotify) sdl::NoteWindowGone(x.xdestroywindow.window);
        if (x.type == ConfigureNotify) sdl::NoteConfigured(x.xconfigure.window, x.xconfigure.width, x.xconfigure.height);
        return;
    }
    case SDL_QUIT:
        // A signal or the end of the session: every window is asked, as Windows asks at log-off.
        core::SendToTopLevelWindows(WM_QUERYENDSESSION, 0, 0);
        return;
    default:
        return;
    }
}

}  // namespace

namespace {

// The X display connection that SDL reads the windows' events from, or null when the windows are not on X
// (another video driver) or there is no window. Its loss is watched since the window was made on it.
Display* XDisplayOfWindows() {
    SDL_Window* window = sdl::AnyNativeWindow();
    if (window == nullptr) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

}  // namespace

// A lost display connection ends the program through the quit message, in blocking and polling mode alike;
// the connection is watched from the moment a window is made on it (CreateNativeWindow).
void backend::PumpEvents() {
    sdl::KeepHandlingXErrors();
    keyDownThisPump = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) Translate(event);
    keyDownThisPump = false;
    sdl::ServicePresenters();
    // A window that another client destroyed is closed in order, as by its close button.
    for (const Uint32 id : sdl::TakeLostWindows()) {
        HWND window = sdl::WindowFromId(id);
        if (window != nullptr) core::PostInput(window, WM_CLOSE, 0, 0, 0);
    }
    if (sdl::TakeDisplayLoss()) PostQuitMessage(0);
}

namespace {

// Holds back SIGTERM, SIGINT and SIGHUP on this thread for its lifetime; `before` is the mask it replaced.
struct SignalsHeldBack {
    SignalsHeldBack() {
        sigset_t ending;
        sigemptyset(&ending);
        sigaddset(&ending, SIGTERM);
        sigaddset(&ending, SIGINT);
        sigaddset(&ending, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &ending, &before);
    }
    ~SignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    SignalsHeldBack(const SignalsHeldBack&) = delete;
    SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;
    sigset_t before;
};

backend::WaitResult WaitInSdl(DWORD timeout) {
    int ready = timeout == core::kInfinite ? SDL_WaitEvent(nullptr)
                                           : SDL_WaitEventTimeout(nullptr, static_cast<int>(timeout));
    if (ready != 0) return backend::WaitResult::Ready;
    return timeout == core::kInfinite ? backend::WaitResult::NoMoreEvents : backend::WaitResult::TimedOut;
}

}  // namespace

// Takes in what the connection holds, and sleeps on it while that gives no event. Pumping reads everything
// the connection has received and sends what is queued for the server, so nothing is left behind the sleep.
// On Wayland the sleep is announced to the display (prepare, then read or cancel) as every reader must, and
// events already read but not yet dispatched are dispatched by the next pump instead of slept over.
// A signal ends the sleep, and the next pump turns it into SDL's quit event.
backend::WaitResult backend::WaitForEvents(DWORD timeout) {
    const Uint64 start = SDL_GetTicks64();
    for (;;) {
        // Nothing more will come from a lost connection: the pump that follows ends the program. A window
        // found gone is closed by that pump too.
        if (sdl::DisplayLost() || sdl::WindowLossPending()) return WaitResult::Ready;
        Display* display = XDisplayOfWindows();
        wl_display* wayland = display == nullptr ? sdl::WaylandDisplayOf(sdl::AnyNativeWindow()) : nullptr;
        if (display == nullptr && wayland == nullptr) return WaitInSdl(timeout);
        // The ending signals are held back from the pump to the sleep and let through by the sleep itself, so
        // one that comes just before it still wakes it.
        const SignalsHeldBack held;
        SDL_PumpEvents();
        sdl::ServicePresenters();
        const int queued = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (queued < 0) return WaitResult::NoMoreEvents;
        if (queued > 0) return WaitResult::Ready;
        // Events that Xlib or XCB read from the socket while SDL pumped (a reply's wait reads what came
        // before it) are no longer on the socket: the sleep would not see them. This reads what the socket
        // holds too, so that nothing that has arrived lies behind the sleep.
        if (display != nullptr && XEventsQueued(display, QueuedAfterReading) > 0) continue;
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return WaitResult::Ready;
        if (sdl::WindowLossPending() || sdl::DisplayLost()) return WaitResult::Ready;
        timespec wait{};
        timespec* waitFor = nullptr;
        if (timeout != core::kInfinite) {
            const Uint64 waited = SDL_GetTicks64() - start;
            if (waited >= timeout) return WaitResult::TimedOut;
            const Uint64 left = timeout - waited;
            wait.tv_sec = static_cast<time_t>(left / 1000);
            wait.tv_nsec = static_cast<long>(left % 1000) * 1000000L;
            waitFor = &wait;
        }
        int descriptor = -1;
        if (wayland != nullptr) {
            if (wl_display_prepare_read(wayland) != 0) continue;
            if (wl_display_flush(wayland) < 0 && errno != EAGAIN) {
                wl_display_cancel_read(wayland);
                return WaitResult::NoMoreEvents;
            }
            descriptor = wl_display_get_fd(wayland);
        } else {
            descriptor = ConnectionNumber(display);
        }
        pollfd connection{descriptor, POLLIN, 0};
        const int result = ppoll(&connection, 1, waitFor, &held.before);
        const int pollError = errno;
        if (wayland != nullptr) {
            if (result > 0) {
                // A compositor that has gone away ends the wait for good.
                if (wl_display_read_events(wayland) != 0) return WaitResult::NoMoreEvents;
            } else {
                wl_display_cancel_read(wayland);
            }
        }
        if (result < 0 && pollError == EINTR) return WaitResult::Ready;
        if (result < 0) return WaitResult::NoMoreEvents;
        if (result == 0) return WaitResult::TimedOut;
        // A closed or broken connection: the next pump posts the quit message.
        if ((connection.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            sdl::NoteDisplayLost();
            return WaitResult::Ready;
        }
    }
}

}  // namespace tovelmi
