// SPDX-License-Identifier: MIT
// Native windows through SDL: hidden until shown, their client area placed where it was asked for (also
// under a window manager that puts its frame there instead), and the screen size of display 0. A window
// is made at the desktop's scale (k x k physical pixels for each pixel of its client area) and may be
// resized, maximised or made fullscreen; its picture is then drawn at the largest whole scale that fits,
// centred, the rest black. On X the server enlarges a picture-sized pixmap (X Render), the window surface
// serving only where the server cannot; on Wayland presentation goes through shared-memory buffers of our own.
#include "platform/sdl/display.h"

#include "platform/core/utf8.h"
#include "platform/sdl/display_loss.h"
#include "platform/sdl/scaling.h"
#include "platform/sdl/wayland_presenter.h"
#include "platform/sdl/x_presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>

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
};

}  // namespace tovelmi::backend

namespace tovelmi {
namespace {

inline constexpr Uint32 kPlacementPeriod = 2000;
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

// Wayland: every frame is whole, since each buffer may hold an older one.
void PresentWayland(HWND window) {
    backend::NativeWindow& native = *window->native;
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(native.window, &width, &height);
    const sdl::PictureLayout layout = sdl::FitPicture(width, height, window->ClientWidth(), window->ClientHeight());
    sdl::WaylandFrame frame;
    if (width <= 0 || height <= 0 || !sdl::BeginFrame(*native.waylandPresenter, width, height, PlacementKey(width, height, layout), frame)) {
        native.presentPending = true;
        return;
    }
    native.presentPending = false;
    if (layout.scale > 0) {
        DrawScaled(window, RECT{0, 0, window->ClientWidth(), window->ClientHeight()}, layout,
                   reinterpret_cast<unsigned char*>(frame.pixels), frame.stride * 4, nullptr);
    }
    sdl::EndFrame(*native.waylandPresenter);
    native.layout = layout;
}

}  // namespace

namespace sdl {

void ToggleFullscreen(HWND window) {
    if (window == nullptr || window->native == nullptr) return;
    SDL_Window* sdlWindow = window->native->window;
    const bool fullscreen = (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_FULLSCREEN) != 0;
    window->native->placeUntil = 0;  // the window's place is now the user's choice
    SDL_SetWindowFullscreen(sdlWindow, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void NoteExposed(HWND window) {
    if (window != nullptr && window->native != nullptr) window->native->exposed = true;
}

void ServicePresenters() {
    for (HWND window : core::TopLevelWindows()) {
        backend::NativeWindow* native = window->native;
        if (native == nullptr || native->waylandPresenter == nullptr) continue;
        if (Dispatch(*native->waylandPresenter) && native->presentPending && window->visible) PresentWayland(window);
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
    } else {
        native->xPresenter = sdl::CreateXPresenter(native->window, width, height);
    }
    sdl::WatchDisplayOfWindow(native->window);
    return native;
}

// Once the display has gone, SDL's hiding and destroying would wait for ever for the server's answer.
void DestroyNativeWindow(NativeWindow* native) {
    sdl::DestroyWaylandPresenter(native->waylandPresenter);
    sdl::DestroyXPresenter(native->xPresenter);
    if (!sdl::DisplayLost()) SDL_DestroyWindow(native->window);
    delete native;
}

void ShowNativeWindow(NativeWindow* native, bool visible) {
    if (sdl::DisplayLost()) return;
    if (!visible) {
        SDL_HideWindow(native->window);
        return;
    }
    SDL_ShowWindow(native->window);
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
        PresentWayland(window);
        return;
    }
    if (native.xPresenter != nullptr) {
        if (sdl::DisplayLost()) return;
        int width = 0;
        int height = 0;
        SDL_GetWindowSizeInPixels(native.window, &width, &height);
        const sdl::PictureLayout layout = sdl::FitPicture(width, height, window->ClientWidth(), window->ClientHeight());
        if (layout.scale == 0) return;
        const bool whole = native.exposed || !(layout == native.layout) || native.surfaceWidth != width ||
                           native.surfaceHeight != height;
        const RECT area = whole ? RECT{0, 0, window->ClientWidth(), window->ClientHeight()} : rect;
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
    const bool whole = !(layout == native.layout) || native.surface != surface || native.surfaceWidth != surface->w ||
                       native.surfaceHeight != surface->h;
    const RECT area = whole ? RECT{0, 0, window->ClientWidth(), window->ClientHeight()} : rect;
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
