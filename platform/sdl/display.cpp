// SPDX-License-Identifier: MIT
// Native windows through SDL: hidden until shown, their client area placed where it was asked for (also
// under a window manager that puts its frame there instead), and the screen size of display 0. A window
// is made at the desktop's scale (k x k physical pixels for each pixel of its client area) and may be
// resized, maximised or made fullscreen; its picture is then drawn at the largest whole scale that fits,
// centred, the rest black. On X the server enlarges a picture-sized pixmap (X Render), the window surface
// serving only where the server cannot; on Wayland presentation goes through shared-memory buffers of our own.
// On X the picture is laid out in the window's real size, as the server last configured it. Alt+Enter asks
// the window manager for fullscreen; where none offers it (no window manager, or one without
// _NET_WM_STATE_FULLSCREEN) the window is sized to the screen and back by the program itself.
#include "platform/sdl/display.h"

#include "platform/core/utf8.h"
#include "platform/sdl/display_loss.h"
#include "platform/sdl/scaling.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/wayland_presenter.h"
#include "platform/sdl/x_presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tovelmi::backend {

struct NativeWindow {
    SDL_Window* window = nullptr;
    HWND owner = nullptr;
    int wantedX = 0;
    int wantedY = 0;
    // Until this time after showing, the window is moved back where its client belongs when the window
    // manager has put it elsewhere; later moves are the user's.
    Uint32 placeUntil = 0;
    int placeAttempts = 0;
    // Where the last whole picture went: a change (resizing, fullscreen) redraws the border too.
    sdl::PictureLayout layout;
    const void* surface = nullptr;  // the window surface that layout was drawn into, with its size
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    sdl::XPresenter* xPresenter = nullptr;
    bool exposed = false;  // the server lost the window's contents: the border is drawn again too
    sdl::WaylandPresenter* waylandPresenter = nullptr;
    bool presentPending = false;  // a Wayland frame waits for a buffer the compositor still holds
    // On X: the window's id, its size as the server last configured it, and, while the program itself holds
    // it over the whole screen, the place it had before.
    unsigned long xWindow = 0;
    int realWidth = 0;
    int realHeight = 0;
    bool ownFullscreen = false;
    int restoreX = 0;
    int restoreY = 0;
    int restoreWidth = 0;
    int restoreHeight = 0;
};

// What of a blit is sent to the screen: nothing when it changed no pixel and nothing forces it whole,
// else its changed band, or the whole picture.
RECT ShownPart(HWND window, const RECT& rect, bool whole) {
    if (whole) return RECT{0, 0, window->ClientWidth(), window->ClientHeight()};
    const RECT& changed = window->changed;
    RECT part{std::max(rect.left, changed.left), std::max(rect.top, changed.top), std::min(rect.right, changed.right),
              std::min(rect.bottom, changed.bottom)};
    if (part.right <= part.left || part.bottom <= part.top) return RECT{};
    return part;
}

bool IsEmptyPart(const RECT& part) { return part.right <= part.left || part.bottom <= part.top; }

}  // namespace tovelmi::backend

namespace tovelmi {
namespace {

inline constexpr Uint32 kPlacementPeriod = 2000;
// How many windows present through a Wayland presenter.
int waylandPresenters = 0;
inline constexpr int kPlacementAttempts = 4;

// Window titles are in the system code page; SDL wants UTF-8.
std::string TitleText(const std::string& title) {
    if (title.empty()) return title;
    int count = MultiByteToWideChar(CP_ACP, 0, title.c_str(), -1, nullptr, 0);
    std::vector<WCHAR> wide(static_cast<std::size_t>(count > 0 ? count : 1));
    if (count <= 0 || MultiByteToWideChar(CP_ACP, 0, title.c_str(), -1, wide.data(), count) != count) return "";
    std::string text;
    if (!core::Utf16ToUtf8(wide.data(), text)) return "";
    return text;
}

}  // namespace

namespace sdl {

// Moves a newly shown window back where its client was asked to be, if the window manager moved it.
void CheckPlacement(backend::NativeWindow& native) {
    if (native.placeUntil == 0) return;
    if (SDL_TICKS_PASSED(SDL_GetTicks(), native.placeUntil) || native.placeAttempts >= kPlacementAttempts) {
        native.placeUntil = 0;
        return;
    }
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(native.window, &x, &y);
    if (x == native.wantedX && y == native.wantedY) return;
    ++native.placeAttempts;
    SDL_SetWindowPosition(native.window, native.wantedX, native.wantedY);
}

// The window whose native window has this SDL id, or null.
HWND WindowFromId(Uint32 id) {
    for (HWND window : core::TopLevelWindows()) {
        if (window->native != nullptr && SDL_GetWindowID(window->native->window) == id) return window;
    }
    return nullptr;
}

// The SDL window of one of the top-level windows, or null when none has one.
SDL_Window* AnyNativeWindow() {
    for (HWND window : core::TopLevelWindows()) {
        if (window->native != nullptr && window->native->window != nullptr) return window->native->window;
    }
    return nullptr;
}

}  // namespace sdl

namespace {

// No window can be shown: the program says why and ends, rather than running on unseen.
[[noreturn]] void CannotShow(const std::string& reason) {
    std::fprintf(stderr, "tovelmi: cannot show a window: %s\n", reason.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// The scale the desktop asks for. On X: GDK_SCALE, else Xft.dpi / 96 from the resources that the
// connection read from the root window. Elsewhere SDL's high-density window reports the output's own scale
// as its size in pixels, so the window itself stays at scale 1.
int DesktopScaleOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 1;
    return sdl::DesktopScale(std::getenv("GDK_SCALE"), XResourceManagerString(info.info.x11.display));
}

// One pixel in the target's format, as bytes in memory order.
void MapPixel(const SDL_PixelFormat* format, std::uint32_t pixel, unsigned char* out) {
    const Uint32 mapped = SDL_MapRGB(format, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    switch (format->BytesPerPixel) {
    case 1:
        out[0] = static_cast<unsigned char>(mapped);
        return;
    case 2: {
        const Uint16 value = static_cast<Uint16>(mapped);
        std::memcpy(out, &value, 2);
        return;
    }
    case 3:
        if (SDL_BYTEORDER == SDL_LIL_ENDIAN) {
            out[0] = static_cast<unsigned char>(mapped);
            out[1] = static_cast<unsigned char>(mapped >> 8);
            out[2] = static_cast<unsigned char>(mapped >> 16);
        } else {
            out[0] = static_cast<unsigned char>(mapped >> 16);
            out[1] = static_cast<unsigned char>(mapped >> 8);
            out[2] = static_cast<unsigned char>(mapped);
        }
        return;
    default:
        std::memcpy(out, &mapped, 4);
        return;
    }
}

// Draws a rectangle of the client's pixels into a target at the layout's scale and place: each row is
// widened once and then copied to its k target rows. `format` null: the target holds 0x??RRGGBB words.
void DrawScaled(HWND window, const RECT& rect, const sdl::PictureLayout& layout, unsigned char* base, int pitch,
                const SDL_PixelFormat* format) {
    static std::vector<unsigned char> row;
    const int k = layout.scale;
    const int bytesPerPixel = format != nullptr ? format->BytesPerPixel : 4;
    const bool sameLayout = format == nullptr || format->format == SDL_PIXELFORMAT_RGB888 ||
                            format->format == SDL_PIXELFORMAT_ARGB8888;
    const int columns = rect.right - rect.left;
    const std::size_t rowBytes = static_cast<std::size_t>(columns) * static_cast<std::size_t>(k * bytesPerPixel);
    row.resize(rowBytes);
    const int width = window->ClientWidth();
    for (int y = rect.top; y < rect.bottom; ++y) {
        const std::uint32_t* from = window->surface.data() + static_cast<std::size_t>(y) * width + rect.left;
        unsigned char* wide = row.data();
        if (sameLayout && k == 1) {
            std::memcpy(wide, from, rowBytes);
        } else if (sameLayout) {
            auto* words = reinterpret_cast<std::uint32_t*>(wide);
            for (int x = 0; x < columns; ++x) {
                for (int i = 0; i < k; ++i) *words++ = from[x];
            }
        } else {
            for (int x = 0; x < columns; ++x) {
                MapPixel(format, from[x], wide);
                for (int i = 1; i < k; ++i) std::memcpy(wide + i * bytesPerPixel, wide, static_cast<std::size_t>(bytesPerPixel));
                wide += k * bytesPerPixel;
            }
        }
        unsigned char* to = base + static_cast<std::size_t>(layout.y + y * k) * static_cast<std::size_t>(pitch) +
                            static_cast<std::size_t>(layout.x + rect.left * k) * static_cast<std::size_t>(bytesPerPixel);
        for (int i = 0; i < k; ++i) std::memcpy(to + static_cast<std::size_t>(i) * static_cast<std::size_t>(pitch), row.data(), rowBytes);
    }
}

// What tells one black border from another: the target's size and the picture's scale and place.
std::uint64_t PlacementKey(int width, int height, const sdl::PictureLayout& layout) {
    return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(width)) << 48) |
           (static_cast<std::uint64_t>(static_cast<std::uint16_t>(height)) << 32) |
           (static_cast<std::uint64_t>(static_cast<std::uint8_t>(layout.scale)) << 24) |
           (static_cast<std::uint64_t>(static_cast<std::uint16_t>(layout.x) & 0xFFF) << 12) |
           (static_cast<std::uint64_t>(static_cast<std::uint16_t>(layout.y) & 0xFFF));
}

// Wayland: every buffer is drawn whole, since each may hold an older frame, but only the changed band is
// damaged; a frame that changed nothing is not committed. A frame that waited for a buffer, the first one
// and one after a change of size or an expose are damaged whole.
void PresentWayland(HWND window, const RECT& rect) {
    backend::NativeWindow& native = *window->native;
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(native.window, &width, &height);
    const sdl::PictureLayout layout = sdl::FitPicture(width, height, window->ClientWidth(), window->ClientHeight());
    const bool whole = native.presentPending || native.exposed || !(layout == native.layout) ||
                       native.surfaceWidth != width || native.surfaceHeight != height;
    const RECT part = backend::ShownPart(window, rect, whole);
    if (backend::IsEmptyPart(part)) return;
    sdl::WaylandFrame frame;
    if (width <= 0 || height <= 0 || !sdl::BeginFrame(*native.waylandPresenter, width, height, PlacementKey(width, height, layout), frame)) {
        native.presentPending = true;
        return;
    }
    native.presentPending = false;
    native.exposed = false;
    if (layout.scale > 0) {
        DrawScaled(window, RECT{0, 0, window->ClientWidth(), window->ClientHeight()}, layout,
                   reinterpret_cast<unsigned char*>(frame.pixels), frame.stride * 4, nullptr);
    }
    if (whole || layout.scale <= 0) {
        sdl::EndFrame(*native.waylandPresenter);
    } else {
        const int k = layout.scale;
        sdl::EndFrame(*native.waylandPresenter, layout.x + part.left * k, layout.y + part.top * k, (part.right - part.left) * k,
                      (part.bottom - part.top) * k);
    }
    native.layout = layout;
    native.surfaceWidth = width;
    native.surfaceHeight = height;
}


Display* XDisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

// Whether a window manager runs (its _NET_SUPPORTING_WM_CHECK window names itself) and lists
// _NET_WM_STATE_FULLSCREEN among what it supports.
bool WindowManagerDoesFullscreen(Display* display) {
    const Window root = DefaultRootWindow(display);
    const auto windowProperty = [display](Window of, Atom property) -> Window {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        Window found = None;
        if (XGetWindowProperty(display, of, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            type == XA_WINDOW && format == 32 && count == 1) {
            found = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
        }
        if (data != nullptr) XFree(data);
        return found;
    };
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Window manager = windowProperty(root, check);
    if (manager == None || windowProperty(manager, check) != manager) return false;
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool listed = false;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) listed |= atoms[i] == fullscreen;
    }
    if (data != nullptr) XFree(data);
    return listed;
}

// Without a window manager that does it, the program moves its window over the whole screen itself, and
// back to where it was.
void ToggleOwnFullscreen(backend::NativeWindow& native, Display* display) {
    const Window window = static_cast<Window>(native.xWindow);
    if (native.ownFullscreen) {
        XMoveResizeWindow(display, window, native.restoreX, native.restoreY, static_cast<unsigned>(native.restoreWidth),
                          static_cast<unsigned>(native.restoreHeight));
        native.ownFullscreen = false;
    } else {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0) return;
        Window child = 0;
        int x = attributes.x;
        int y = attributes.y;
        XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
        native.restoreX = x;
        native.restoreY = y;
        native.restoreWidth = attributes.width;
        native.restoreHeight = attributes.height;
        const int screen = XScreenNumberOfScreen(attributes.screen);
        XMoveResizeWindow(display, window, 0, 0, static_cast<unsigned>(DisplayWidth(display, screen)),
                          static_cast<unsigned>(DisplayHeight(display, screen)));
        XRaiseWindow(display, window);
        native.ownFullscreen = true;
    }
    XFlush(display);
}

// The size that presentation lays the picture out in: on X the server's, elsewhere SDL's.
void PresentationSize(const backend::NativeWindow& native, int& width, int& height) {
    if (native.xWindow != 0 && native.realWidth > 0 && native.realHeight > 0) {
        width = native.realWidth;
        height = native.realHeight;
        return;
    }
    SDL_GetWindowSizeInPixels(native.window, &width, &height);
}

}  // namespace

namespace sdl {

void ToggleFullscreen(HWND window) {
    if (window == nullptr || window->native == nullptr || window->native->window == nullptr) return;
    backend::NativeWindow& native = *window->native;
    SDL_Window* sdlWindow = native.window;
    native.placeUntil = 0;  // the window's place is now the user's choice
    Display* display = native.xWindow != 0 ? XDisplayOf(sdlWindow) : nullptr;
    if (display != nullptr && (native.ownFullscreen || !WindowManagerDoesFullscreen(display))) {
        ToggleOwnFullscreen(native, display);
        return;
    }
    const bool fullscreen = (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(sdlWindow, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void NoteConfigured(unsigned long xWindow, int width, int height) {
    for (HWND window : core::TopLevelWindows()) {
        backend::NativeWindow* native = window->native;
        if (native == nullptr || native->xWindow != xWindow) continue;
        if (native->realWidth != width || native->realHeight != height) InvalidateRect(window, nullptr, 0);
        native->realWidth = width;
        native->realHeight = height;
    }
}

void RepaintOnWayland(HWND window) {
    if (window != nullptr && window->native != nullptr && window->native->waylandPresenter != nullptr) {
        InvalidateRect(window, nullptr, 0);
    }
}

void NoteExposed(HWND window) {
    if (window != nullptr && window->native != nullptr) window->native->exposed = true;
}

void ServicePresenters() {
    // On X there is nothing to serve: the pump, once a frame, copies no window list.
    if (waylandPresenters == 0) return;
    for (HWND window : core::TopLevelWindows()) {
        backend::NativeWindow* native = window->native;
        if (native == nullptr || native->waylandPresenter == nullptr) continue;
        if (Dispatch(*native->waylandPresenter) && native->presentPending && window->visible) {
            PresentWayland(window, RECT{0, 0, window->ClientWidth(), window->ClientHeight()});
        }
    }
}

}  // namespace sdl

namespace backend {

NativeWindow* CreateNativeWindow(HWND window) {
    auto* native = new NativeWindow;
    native->owner = window;
    native->wantedX = window->clientRect.left;
    native->wantedY = window->clientRect.top;
    const int width = window->ClientWidth() > 0 ? window->ClientWidth() : 1;
    const int height = window->ClientHeight() > 0 ? window->ClientHeight() : 1;
    native->window = SDL_CreateWindow(TitleText(window->title).c_str(), native->wantedX, native->wantedY, width,
                                      height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    // An X server that went away while the window was being made: the window stays without its native
    // counterpart, and the first pump ends the program in order (the records are written as at any end).
    if (sdl::DisplayLost()) return native;
    if (native->window == nullptr) CannotShow(SDL_GetError());
    SDL_SetWindowMinimumSize(native->window, width, height);
    int scale = DesktopScaleOf(native->window);
    SDL_Rect usable{};
    if (scale > 1 && SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(native->window), &usable) == 0) {
        scale = ScaleThatFits(scale, width, height, usable.w, usable.h);
    }
    if (scale > 1) {
        native->wantedX = ScaledOrigin(window->clientRect.left, width, scale);
        native->wantedY = ScaledOrigin(window->clientRect.top, height, scale);
        SDL_SetWindowSize(native->window, width * scale, height * scale);
        SDL_SetWindowPosition(native->window, native->wantedX, native->wantedY);
    }
    if (sdl::WaylandDisplayOf(native->window) != nullptr) {
        std::string error;
        native->waylandPresenter = sdl::CreateWaylandPresenter(native->window, error);
        if (native->waylandPresenter == nullptr) CannotShow(error);
        ++waylandPresenters;
    } else {
        native->xPresenter = sdl::CreateXPresenter(native->window, width, height);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(native->window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
            native->xWindow = info.info.x11.window;
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0) {
                native->realWidth = attributes.width;
                native->realHeight = attributes.height;
            }
        }
    }
    sdl::WatchDisplayOfWindow(native->window);
    return native;
}

// Once the display has gone, SDL's hiding and destroying would wait for ever for the server's answer.
void DestroyNativeWindow(NativeWindow* native) {
    sdl::KeepHandlingXErrors();
    if (native->waylandPresenter != nullptr) --waylandPresenters;
    sdl::DestroyWaylandPresenter(native->waylandPresenter);
    Display* display = native->xWindow != 0 ? XDisplayOf(native->window) : nullptr;
    sdl::DestroyXPresenter(native->xPresenter);
    sdl::ForgetWindow(native->window);
    if (!sdl::DisplayLost() && native->window != nullptr) SDL_DestroyWindow(native->window);
    // The errors these requests meet (a window another client destroyed) arrive now, while our handler is in
    // place: SDL's end puts Xlib's default one back, which would exit 1 before the records are written.
    if (display != nullptr && !sdl::DisplayLost()) {
        sdl::KeepHandlingXErrors();
        XSync(display, False);
    }
    delete native;
}

void ShowNativeWindow(NativeWindow* native, bool visible) {
    if (sdl::DisplayLost()) return;
    if (!visible) {
        SDL_HideWindow(native->window);
        return;
    }
    SDL_ShowWindow(native->window);
    sdl::EndCompositorWatch();
    native->placeUntil = SDL_GetTicks() + kPlacementPeriod;
    if (native->placeUntil == 0) native->placeUntil = 1;
    native->placeAttempts = 0;
    sdl::CheckPlacement(*native);
}

void SetNativeIcon(NativeWindow* native, const HICON__& icon) {
    if (icon.width <= 0 || icon.height <= 0) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(icon.pixels.data()), icon.width,
                                                              icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(native->window, surface);  // SDL keeps its own copy
    SDL_FreeSurface(surface);
}

void SetNativeTitle(NativeWindow* native, const std::string& title) {
    if (native->window != nullptr) SDL_SetWindowTitle(native->window, TitleText(title).c_str());
}

void Present(HWND window, const RECT& rect) {
    NativeWindow& native = *window->native;
    if (native.waylandPresenter != nullptr) {
        PresentWayland(window, rect);
        return;
    }
    if (native.xPresenter != nullptr) {
        if (sdl::DisplayLost()) return;
        int width = 0;
        int height = 0;
        PresentationSize(native, width, height);
        const sdl::PictureLayout layout = sdl::FitPicture(width, height, window->ClientWidth(), window->ClientHeight());
        if (layout.scale == 0) return;
        const bool whole = native.exposed || !(layout == native.layout) || native.surfaceWidth != width ||
                           native.surfaceHeight != height;
        const RECT area = backend::ShownPart(window, rect, whole);
        if (backend::IsEmptyPart(area)) return;  // the window already shows this picture
        sdl::PresentX(*native.xPresenter, window->surface.data(), area.left, area.top, area.right, area.bottom, layout,
                      width, height, whole);
        native.layout = layout;
        native.surfaceWidth = width;
        native.surfaceHeight = height;
        native.exposed = false;
        return;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(native.window);
    if (surface == nullptr) return;
    const sdl::PictureLayout layout = sdl::FitPicture(surface->w, surface->h, window->ClientWidth(), window->ClientHeight());
    if (layout.scale == 0) return;
    const bool whole = native.exposed || !(layout == native.layout) || native.surface != surface ||
                       native.surfaceWidth != surface->w || native.surfaceHeight != surface->h;
    const RECT area = backend::ShownPart(window, rect, whole);
    if (backend::IsEmptyPart(area)) return;
    native.exposed = false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    DrawScaled(window, area, layout, static_cast<unsigned char*>(surface->pixels), surface->pitch, surface->format);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    native.layout = layout;
    native.surface = surface;
    native.surfaceWidth = surface->w;
    native.surfaceHeight = surface->h;
    if (whole) {
        SDL_UpdateWindowSurface(native.window);
        return;
    }
    const int k = layout.scale;
    SDL_Rect shown{layout.x + area.left * k, layout.y + area.top * k, (area.right - area.left) * k,
                   (area.bottom - area.top) * k};
    SDL_UpdateWindowSurfaceRects(native.window, &shown, 1);
}

void ScreenSize(int& width, int& height) {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        width = 0;
        height = 0;
        return;
    }
    width = mode.w;
    height = mode.h;
}

}  // namespace backend
}  // namespace tovelmi
