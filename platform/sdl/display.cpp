// Native windows through SDL: hidden until shown, their client area placed where it was asked for (also
// under a window manager that puts its frame there instead), presented through the window surface, and
// the screen size of display 0.
#include "platform/sdl/display.h"

#include "platform/core/utf8.h"

#include <SDL.h>

#include <cstring>
#include <string>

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

namespace backend {

NativeWindow* CreateNativeWindow(HWND window) {
    auto* native = new NativeWindow;
    native->owner = window;
    native->wantedX = window->clientRect.left;
    native->wantedY = window->clientRect.top;
    int width = window->ClientWidth() > 0 ? window->ClientWidth() : 1;
    int height = window->ClientHeight() > 0 ? window->ClientHeight() : 1;
    native->window = SDL_CreateWindow(TitleText(window->title).c_str(), native->wantedX, native->wantedY, width,
                                      height, SDL_WINDOW_HIDDEN);
    if (native->window == nullptr) {
        delete native;
        return nullptr;
    }
    return native;
}

void DestroyNativeWindow(NativeWindow* native) {
    SDL_DestroyWindow(native->window);
    delete native;
}

void ShowNativeWindow(NativeWindow* native, bool visible) {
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

void Present(HWND window, const RECT& rect) {
    SDL_Window* sdlWindow = window->native->window;
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow);
    if (surface == nullptr) return;
    int right = rect.right < surface->w ? rect.right : surface->w;
    int bottom = rect.bottom < surface->h ? rect.bottom : surface->h;
    if (right <= rect.left || bottom <= rect.top) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const int width = window->ClientWidth();
    const std::size_t columns = static_cast<std::size_t>(right - rect.left);
    auto* base = static_cast<unsigned char*>(surface->pixels);
    Uint32 format = surface->format->format;
    bool sameLayout = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    for (int y = rect.top; y < bottom; ++y) {
        const std::uint32_t* from = window->surface.data() + static_cast<std::size_t>(y) * width + rect.left;
        unsigned char* to = base + static_cast<std::size_t>(y) * surface->pitch +
                            static_cast<std::size_t>(rect.left) * surface->format->BytesPerPixel;
        if (sameLayout) {
            std::memcpy(to, from, columns * 4);
            continue;
        }
        for (std::size_t x = 0; x < columns; ++x) {
            std::uint32_t p = from[x];
            Uint32 mapped = SDL_MapRGB(surface->format, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            unsigned char* q = to + x * surface->format->BytesPerPixel;
            switch (surface->format->BytesPerPixel) {
            case 1:
                *q = static_cast<unsigned char>(mapped);
                break;
            case 2: {
                Uint16 value = static_cast<Uint16>(mapped);
                std::memcpy(q, &value, 2);
                break;
            }
            case 3:
                if (SDL_BYTEORDER == SDL_LIL_ENDIAN) {
                    q[0] = static_cast<unsigned char>(mapped);
                    q[1] = static_cast<unsigned char>(mapped >> 8);
                    q[2] = static_cast<unsigned char>(mapped >> 16);
                } else {
                    q[0] = static_cast<unsigned char>(mapped >> 16);
                    q[1] = static_cast<unsigned char>(mapped >> 8);
                    q[2] = static_cast<unsigned char>(mapped);
                }
                break;
            default:
                std::memcpy(q, &mapped, 4);
                break;
            }
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_Rect area{rect.left, rect.top, right - rect.left, bottom - rect.top};
    SDL_UpdateWindowSurfaceRects(sdlWindow, &area, 1);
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
