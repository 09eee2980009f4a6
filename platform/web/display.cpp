// SPDX-License-Identifier: MIT
// The window as the page's canvas: 256 x 64 canvas pixels for the client area, shown at the largest integer
// scale that fits the page (the page's CSS keeps the pixels square and unsmoothed). Presenting converts the
// surface's 0xAARRGGBB words to the canvas's RGBA bytes and puts them in place, exactly; only the band of
// rows that the blit changed (the core notes it while copying) is sent, and nothing when the picture is
// unchanged (the first picture is sent whole).
#include "platform/core/backend.h"

#include <emscripten.h>

#include <algorithm>
#include <vector>

namespace tovelmi::backend {

struct NativeWindow {
    HWND owner = nullptr;
    std::vector<unsigned char> staging;  // RGBA bytes of the rectangle being presented
    // The canvas shows the whole surface as it was after the last blit (of a surface of this size); false
    // before the first picture.
    bool mirrored = false;
    int width = 0;
    int height = 0;
};

}  // namespace tovelmi::backend

namespace tovelmi {
namespace {

EM_JS(void, WebSetTitle, (const char* title), { document.title = UTF8ToString(title); });
EM_JS(int, WebCreateCanvas, (int width, int height, const char* title),
      { return TovelmiWeb.createCanvas(width, height, UTF8ToString(title)); });
EM_JS(void, WebShowCanvas, (int visible), { TovelmiWeb.showCanvas(visible !== 0); });
EM_JS(void, WebPresent, (const unsigned char* rgba, int x, int y, int width, int height),
      { TovelmiWeb.present(rgba, x, y, width, height); });
EM_JS(void, WebSetIcon, (const unsigned char* rgba, int width, int height), { TovelmiWeb.setIcon(rgba, width, height); });
// The page keeps its size in `size` (width, height) from now on, written again on each resize: the core asks
// for it with every device context, so it is read from memory rather than from the page each time.
EM_JS(void, WebWatchPageSize, (int* size), { TovelmiWeb.watchPageSize(size); });
int pageSize[2] = {0, 0};

// The page has one canvas, so there is one native window at a time.
backend::NativeWindow* canvasOwner = nullptr;

void ToRgba(const std::uint32_t* from, std::size_t count, unsigned char* to, bool keepAlpha) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = from[i];
        to[4 * i + 0] = static_cast<unsigned char>(p >> 16);
        to[4 * i + 1] = static_cast<unsigned char>(p >> 8);
        to[4 * i + 2] = static_cast<unsigned char>(p);
        to[4 * i + 3] = keepAlpha ? static_cast<unsigned char>(p >> 24) : 0xFF;  // the display ignores alpha
    }
}

}  // namespace

namespace backend {

NativeWindow* CreateNativeWindow(HWND window) {
    if (canvasOwner != nullptr) return nullptr;
    const int width = window->ClientWidth() > 0 ? window->ClientWidth() : 1;
    const int height = window->ClientHeight() > 0 ? window->ClientHeight() : 1;
    if (WebCreateCanvas(width, height, window->title.c_str()) == 0) return nullptr;
    canvasOwner = new NativeWindow;
    canvasOwner->owner = window;
    return canvasOwner;
}

void DestroyNativeWindow(NativeWindow* native) {
    if (native == canvasOwner) canvasOwner = nullptr;
    delete native;
}

void ShowNativeWindow(NativeWindow*, bool visible) { WebShowCanvas(visible ? 1 : 0); }

void SetNativeIcon(NativeWindow*, const HICON__& icon) {
    if (icon.width <= 0 || icon.height <= 0) return;
    std::vector<unsigned char> rgba(icon.pixels.size() * 4);
    ToRgba(icon.pixels.data(), icon.pixels.size(), rgba.data(), true);
    WebSetIcon(rgba.data(), icon.width, icon.height);
}

void SetNativeTitle(NativeWindow*, const std::string& title) { WebSetTitle(title.c_str()); }

void Present(HWND window, const RECT& rect) {
    NativeWindow* native = window->native;
    const int width = window->ClientWidth();
    const int height = window->ClientHeight();
    if (native == nullptr || rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0) return;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (window->surface.size() < pixels) {
        native->mirrored = false;  // the blit may have changed what is not shown: the next picture goes whole
        return;
    }
    int left = 0;
    int right = width;
    int top = 0;
    int bottom = height;
    if (native->mirrored && native->width == width && native->height == height) {
        // The canvas showed the surface as it was before this blit, so what the blit changed is all that differs.
        const RECT& changed = window->changed;
        left = std::max(rect.left, changed.left);
        right = std::min(rect.right, changed.right);
        top = std::max(rect.top, changed.top);
        bottom = std::min(rect.bottom, changed.bottom);
        if (right <= left || bottom <= top) return;  // the canvas already shows this
    }
    const int columns = right - left;
    const int rows = bottom - top;
    native->staging.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * 4);
    for (int y = 0; y < rows; ++y) {
        const std::size_t offset = static_cast<std::size_t>(top + y) * static_cast<std::size_t>(width) + left;
        ToRgba(window->surface.data() + offset, static_cast<std::size_t>(columns),
               native->staging.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) * 4, false);
    }
    WebPresent(native->staging.data(), left, top, columns, rows);
    native->mirrored = true;
    native->width = width;
    native->height = height;
}

void ScreenSize(int& width, int& height) {
    static const bool watched = (WebWatchPageSize(pageSize), true);
    (void)watched;
    width = pageSize[0];
    height = pageSize[1];
}

}  // namespace backend
}  // namespace tovelmi
