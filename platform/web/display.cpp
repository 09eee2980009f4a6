// SPDX-License-Identifier: MIT
// The window as the page's canvas: 256 x 64 canvas pixels for the client area, shown at the largest integer
// scale that fits the page (the page's CSS keeps the pixels square and unsmoothed). Presenting converts the
// surface's 0xAARRGGBB words to the canvas's RGBA bytes and puts them in place, exactly; only the band of
// rows that differ from what the canvas shows is sent, and nothing when the picture is unchanged (the first
// picture is sent whole).
#include "platform/core/backend.h"

#include <emscripten.h>

#include <cstring>
#include <vector>

namespace tovelmi::backend {

struct NativeWindow {
    HWND owner = nullptr;
    std::vector<unsigned char> staging;  // RGBA bytes of the rectangle being presented
    std::vector<std::uint32_t> shown;     // the surface as the canvas shows it; empty before the first picture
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
EM_JS(int, WebPageWidth, (), { return window.innerWidth | 0; });
EM_JS(int, WebPageHeight, (), { return window.innerHeight | 0; });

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
    if (window->surface.size() < pixels) return;
    const auto row = [&](const std::vector<std::uint32_t>& words, int y) {
        return words.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + rect.left;
    };
    const std::size_t rowBytes = static_cast<std::size_t>(rect.right - rect.left) * sizeof(std::uint32_t);
    int left = rect.left;
    int right = rect.right;
    int top = rect.top;
    int bottom = rect.bottom;
    if (native->shown.size() == pixels) {
        while (top < bottom && std::memcmp(row(window->surface, top), row(native->shown, top), rowBytes) == 0) ++top;
        while (bottom > top && std::memcmp(row(window->surface, bottom - 1), row(native->shown, bottom - 1), rowBytes) == 0)
            --bottom;
        if (top == bottom) return;  // the canvas already shows this
    } else {
        native->shown.assign(pixels, 0);
        left = 0;  // the first picture goes whole
        right = width;
        top = 0;
        bottom = height;
    }
    const int columns = right - left;
    const int rows = bottom - top;
    native->staging.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * 4);
    for (int y = 0; y < rows; ++y) {
        const std::size_t offset = static_cast<std::size_t>(top + y) * static_cast<std::size_t>(width) + left;
        std::memcpy(native->shown.data() + offset, window->surface.data() + offset, static_cast<std::size_t>(columns) * 4);
        ToRgba(window->surface.data() + offset, static_cast<std::size_t>(columns),
               native->staging.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) * 4, false);
    }
    WebPresent(native->staging.data(), left, top, columns, rows);
}

void ScreenSize(int& width, int& height) {
    width = WebPageWidth();
    height = WebPageHeight();
}

}  // namespace backend
}  // namespace tovelmi
