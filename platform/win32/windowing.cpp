// SPDX-License-Identifier: MIT
// Windows, the message queue, painting and GDI: each seam call forwards to the real USER32 or GDI32 call.
// On a monitor of more than 96 dpi the program's top-level window is enlarged by the whole scale k = dpi / 96
// (the process is DPI aware through its manifest, so Windows does not stretch it): the real window has a
// client area k times the size asked for, centred on the same point, while the seam keeps answering in the
// sizes asked for; paint rectangles and invalidated ones are divided and multiplied by k, and a blit to the
// window becomes a nearest-neighbour stretch of k x k physical pixels per pixel. At 96 dpi every call is
// passed through unchanged.
// Alt+Enter (the first press, not its repeats) makes a top-level window fullscreen: a borderless popup over
// its monitor with the picture at the largest whole scale that fits, centred on the class's black brush; the
// next Alt+Enter gives the window its style, place and scale back. The key still goes on to the program.
// platform.h comes first and <windows.h> after it, so the seam's names are declared before the real macros
// of the same names exist; the seam's records have the real layouts (checked below) and pass by cast.
#include "platform/platform.h"
#include "platform/window_scale.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#define TOVELMI_SAME_SIZE(type)                                                                   \
    static_assert(sizeof(tovelmi::type) == sizeof(::type) && alignof(tovelmi::type) == alignof(::type), \
                  #type " differs from the real record")
#define TOVELMI_SAME_FIELD(type, field) \
    static_assert(offsetof(tovelmi::type, field) == offsetof(::type, field), #type "." #field " is elsewhere")

TOVELMI_SAME_SIZE(POINT);
TOVELMI_SAME_FIELD(POINT, y);
TOVELMI_SAME_SIZE(RECT);
TOVELMI_SAME_FIELD(RECT, top);
TOVELMI_SAME_FIELD(RECT, right);
TOVELMI_SAME_FIELD(RECT, bottom);
TOVELMI_SAME_SIZE(MSG);
TOVELMI_SAME_FIELD(MSG, message);
TOVELMI_SAME_FIELD(MSG, wParam);
TOVELMI_SAME_FIELD(MSG, lParam);
TOVELMI_SAME_FIELD(MSG, time);
TOVELMI_SAME_FIELD(MSG, pt);
TOVELMI_SAME_SIZE(PAINTSTRUCT);
TOVELMI_SAME_FIELD(PAINTSTRUCT, fErase);
TOVELMI_SAME_FIELD(PAINTSTRUCT, rcPaint);
TOVELMI_SAME_FIELD(PAINTSTRUCT, fRestore);
TOVELMI_SAME_FIELD(PAINTSTRUCT, fIncUpdate);
TOVELMI_SAME_FIELD(PAINTSTRUCT, rgbReserved);
TOVELMI_SAME_SIZE(CREATESTRUCTA);
TOVELMI_SAME_FIELD(CREATESTRUCTA, hInstance);
TOVELMI_SAME_FIELD(CREATESTRUCTA, hMenu);
TOVELMI_SAME_FIELD(CREATESTRUCTA, hwndParent);
TOVELMI_SAME_FIELD(CREATESTRUCTA, cy);
TOVELMI_SAME_FIELD(CREATESTRUCTA, cx);
TOVELMI_SAME_FIELD(CREATESTRUCTA, y);
TOVELMI_SAME_FIELD(CREATESTRUCTA, x);
TOVELMI_SAME_FIELD(CREATESTRUCTA, style);
TOVELMI_SAME_FIELD(CREATESTRUCTA, lpszName);
TOVELMI_SAME_FIELD(CREATESTRUCTA, lpszClass);
TOVELMI_SAME_FIELD(CREATESTRUCTA, dwExStyle);
TOVELMI_SAME_SIZE(BITMAPINFOHEADER);
TOVELMI_SAME_FIELD(BITMAPINFOHEADER, biWidth);
TOVELMI_SAME_FIELD(BITMAPINFOHEADER, biHeight);
TOVELMI_SAME_FIELD(BITMAPINFOHEADER, biPlanes);
TOVELMI_SAME_FIELD(BITMAPINFOHEADER, biBitCount);
TOVELMI_SAME_FIELD(BITMAPINFOHEADER, biCompression);
TOVELMI_SAME_FIELD(BITMAPINFOHEADER, biSizeImage);
TOVELMI_SAME_FIELD(BITMAPINFOHEADER, biClrImportant);
TOVELMI_SAME_SIZE(RGBQUAD);
TOVELMI_SAME_SIZE(BITMAPINFO);
TOVELMI_SAME_FIELD(BITMAPINFO, bmiColors);
static_assert(sizeof(tovelmi::WPARAM) == sizeof(::WPARAM) && sizeof(tovelmi::LPARAM) == sizeof(::LPARAM) &&
              sizeof(tovelmi::LRESULT) == sizeof(::LRESULT) && sizeof(tovelmi::INT_PTR) == sizeof(::INT_PTR));

namespace tovelmi {
namespace {

template <typename Real, typename Seam>
Real Native(Seam handle) {
    return reinterpret_cast<Real>(handle);
}

// The seam's window procedures use the compiler's own calling convention, the real ones WINAPI: every class
// is registered with this one procedure, which calls the seam procedure its class was registered with.
struct ClassProcedure {
    ::ATOM atom;
    WNDPROC procedure;
};
std::vector<ClassProcedure> classProcedures;

WNDPROC ProcedureOf(::HWND window) {
    const auto atom = static_cast<::ATOM>(::GetClassWord(window, GCW_ATOM));
    for (const ClassProcedure& entry : classProcedures) {
        if (entry.atom == atom) return entry.procedure;
    }
    return nullptr;
}

// The desktop's scale, read once when the first top-level window is made: 0 until then.
int desktopScale = 0;

// The DPI of the primary monitor, on which the window is centred: GetDpiForMonitor where Windows has it
// (8.1 on, loaded from the system folder only), else the screen's logical pixels per inch.
int PrimaryMonitorDpi() {
    using GetDpiForMonitorFunction = ::HRESULT(WINAPI*)(::HMONITOR, int, ::UINT*, ::UINT*);
    constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
    if (::HMODULE shcore = ::LoadLibraryExA("shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        const auto getDpi =
            reinterpret_cast<GetDpiForMonitorFunction>(reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")));
        ::UINT dpiX = 0;
        ::UINT dpiY = 0;
        const ::HMONITOR primary = ::MonitorFromPoint(::POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        const bool read = getDpi != nullptr && primary != nullptr && getDpi(primary, kEffectiveDpi, &dpiX, &dpiY) == S_OK;
        ::FreeLibrary(shcore);
        if (read && dpiX > 0) return static_cast<int>(dpiX);
    }
    const ::HDC screen = ::GetDC(nullptr);
    if (screen == nullptr) return 96;
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi;
}

int DesktopScale() {
    if (desktopScale == 0) {
        const int scale = PrimaryMonitorDpi() / 96;
        desktopScale = scale > 1 ? scale : 1;
    }
    return desktopScale;
}

// The largest scale not above `wanted` at which a client of width x height fits into the work area.
int ScaleThatFitsWorkArea(int wanted, int width, int height) {
    ::RECT area{};
    if (!::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
        area = ::RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    }
    return ScaleThatFits(wanted, width, height, area.right - area.left, area.bottom - area.top);
}

int FloorDivide(int value, int by) { return value >= 0 ? value / by : -((-value + by - 1) / by); }
int CeilDivide(int value, int by) { return -FloorDivide(-value, by); }

struct ScaledWindow {
    ::HWND window;
    int scale;
    // Where the picture's top-left pixel lies in the client area (fullscreen: centred), and while fullscreen
    // what the window is given back.
    int x = 0;
    int y = 0;
    bool fullscreen = false;
    ::LONG savedStyle = 0;
    ::RECT savedRect{0, 0, 0, 0};
    int savedScale = 1;
    int logicalWidth = 0;
    int logicalHeight = 0;
};
std::vector<ScaledWindow> scaledWindows;

ScaledWindow* EntryOf(::HWND window) {
    if (window == nullptr) return nullptr;
    for (ScaledWindow& entry : scaledWindows) {
        if (entry.window == window) return &entry;
    }
    return nullptr;
}

int ScaleOf(::HWND window) {
    const ScaledWindow* entry = EntryOf(window);
    return entry != nullptr ? entry->scale : 1;
}

// Whether the window's pixels are its picture's own, one to one at the client's origin.
bool Unchanged(const ScaledWindow* entry) { return entry == nullptr || (entry->scale == 1 && entry->x == 0 && entry->y == 0); }

void ToggleFullscreen(::HWND window) {
    ScaledWindow* entry = EntryOf(window);
    if (entry == nullptr) {
        scaledWindows.push_back(ScaledWindow{window, 1});
        entry = &scaledWindows.back();
    }
    if (!entry->fullscreen) {
        ::RECT client{0, 0, 0, 0};
        ::MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (::GetClientRect(window, &client) == 0 || ::GetWindowRect(window, &entry->savedRect) == 0 ||
            ::GetMonitorInfoA(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor) == 0) {
            return;
        }
        entry->logicalWidth = (client.right - client.left) / entry->scale;
        entry->logicalHeight = (client.bottom - client.top) / entry->scale;
        if (entry->logicalWidth <= 0 || entry->logicalHeight <= 0) return;
        const ::RECT& area = monitor.rcMonitor;
        const int width = area.right - area.left;
        const int height = area.bottom - area.top;
        const int across = width / entry->logicalWidth;
        const int down = height / entry->logicalHeight;
        const int scale = across < down ? across : down;
        if (scale < 1) return;
        entry->savedScale = entry->scale;
        entry->savedStyle = ::GetWindowLongA(window, GWL_STYLE);
        entry->fullscreen = true;
        entry->scale = scale;
        entry->x = (width - scale * entry->logicalWidth) / 2;
        entry->y = (height - scale * entry->logicalHeight) / 2;
        ::SetWindowLongA(window, GWL_STYLE,
                         (entry->savedStyle & ~static_cast<::LONG>(WS_OVERLAPPEDWINDOW)) | static_cast<::LONG>(WS_POPUP));
        ::SetWindowPos(window, static_cast<::HWND>(nullptr) /* top */, area.left, area.top, width, height, SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    } else {
        entry->fullscreen = false;
        entry->scale = entry->savedScale;
        entry->x = 0;
        entry->y = 0;
        ::SetWindowLongA(window, GWL_STYLE, entry->savedStyle);
        const ::RECT& r = entry->savedRect;
        ::SetWindowPos(window, static_cast<::HWND>(nullptr) /* top */, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    }
    ::InvalidateRect(window, nullptr, TRUE);  // the border black again, the picture at its new place
}

// The window being made by CreateWindowExA with a scale above 1: its first messages come before the call
// returns its handle, and its creation record is shown with the position and size that were asked for.
struct Creation {
    int scale = 1;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
Creation creation;

void NoteScaledWindow(::HWND window) {
    if (creation.scale > 1 && ScaleOf(window) == 1) scaledWindows.push_back(ScaledWindow{window, creation.scale});
}

::LPARAM LogicalLParam(::HWND window, ::UINT message, ::LPARAM lParam, ::CREATESTRUCTA* logical) {
    const int scale = ScaleOf(window);
    if (scale == 1) return lParam;
    if ((message == WM_NCCREATE || message == WM_CREATE) && lParam != 0 && creation.scale == scale) {
        *logical = *reinterpret_cast<const ::CREATESTRUCTA*>(lParam);
        logical->x = creation.x;
        logical->y = creation.y;
        logical->cx = creation.width;
        logical->cy = creation.height;
        return reinterpret_cast<::LPARAM>(logical);
    }
    if (message == WM_SIZE) {
        const ScaledWindow* entry = EntryOf(window);
        if (entry != nullptr && entry->fullscreen) return MAKELPARAM(entry->logicalWidth, entry->logicalHeight);
        return MAKELPARAM(LOWORD(lParam) / scale, HIWORD(lParam) / scale);
    }
    return lParam;
}

::LRESULT CALLBACK ClassWindowProc(::HWND window, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
    if (message == WM_NCCREATE) NoteScaledWindow(window);
    if (message == WM_SYSKEYDOWN && wParam == VK_RETURN && (lParam & (1L << 30)) == 0 &&
        (::GetWindowLongA(window, GWL_STYLE) & WS_CHILD) == 0) {
        ToggleFullscreen(window);
    }
    const WNDPROC procedure = ProcedureOf(window);
    ::LRESULT result = 0;
    if (procedure == nullptr) {
        result = ::DefWindowProcA(window, message, wParam, lParam);
    } else {
        ::CREATESTRUCTA logical{};
        result = static_cast<::LRESULT>(procedure(reinterpret_cast<HWND>(window), message,
                                                  static_cast<WPARAM>(wParam),
                                                  static_cast<LPARAM>(LogicalLParam(window, message, lParam, &logical))));
    }
    if (message == WM_NCDESTROY) {
        for (std::size_t i = 0; i < scaledWindows.size(); ++i) {
            if (scaledWindows[i].window == window) {
                scaledWindows.erase(scaledWindows.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    return result;
}

}  // namespace

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr) return ::RegisterClassA(nullptr);
    ::WNDCLASSA real{};
    real.style = windowClass->style;
    real.lpfnWndProc = ClassWindowProc;
    real.cbClsExtra = windowClass->cbClsExtra;
    real.cbWndExtra = windowClass->cbWndExtra;
    real.hInstance = Native<::HINSTANCE>(windowClass->hInstance);
    real.hIcon = Native<::HICON>(windowClass->hIcon);
    real.hCursor = Native<::HCURSOR>(windowClass->hCursor);
    real.hbrBackground = Native<::HBRUSH>(windowClass->hbrBackground);
    real.lpszMenuName = windowClass->lpszMenuName;
    real.lpszClassName = windowClass->lpszClassName;
    const ::ATOM atom = ::RegisterClassA(&real);
    if (atom != 0) classProcedures.push_back(ClassProcedure{atom, windowClass->lpfnWndProc});
    return atom;
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
    return reinterpret_cast<HCURSOR>(::LoadCursorA(Native<::HINSTANCE>(instance), name));
}

HGDIOBJ GetStockObject(int object) { return reinterpret_cast<HGDIOBJ>(::GetStockObject(object)); }

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
    return ::AdjustWindowRectEx(reinterpret_cast<::RECT*>(rect), style, menu, exStyle);
}

// A top-level window is made at the desktop's scale: its frame is taken off the rectangle asked for, the
// client enlarged about its centre (as far as the work area allows) and the frame put back.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    const Creation outer = creation;
    creation = Creation{1, x, y, width, height};
    const bool topLevel = parent == nullptr && (style & WS_CHILD) == 0;
    if (topLevel && width != CW_USEDEFAULT && height != CW_USEDEFAULT && DesktopScale() > 1) {
        ::RECT frame{0, 0, 0, 0};
        ::AdjustWindowRectEx(&frame, style, menu != nullptr, exStyle);
        const int frameWidth = frame.right - frame.left;
        const int frameHeight = frame.bottom - frame.top;
        const int clientWidth = width - frameWidth;
        const int clientHeight = height - frameHeight;
        const int scale =
            clientWidth > 0 && clientHeight > 0 ? ScaleThatFitsWorkArea(DesktopScale(), clientWidth, clientHeight) : 1;
        if (scale > 1) {
            creation.scale = scale;
            if (x != CW_USEDEFAULT) {
                x = ScaledOrigin(x - frame.left, clientWidth, scale) + frame.left;
                y = ScaledOrigin(y - frame.top, clientHeight, scale) + frame.top;
            }
            width = clientWidth * scale + frameWidth;
            height = clientHeight * scale + frameHeight;
        }
    }
    const ::HWND window = ::CreateWindowExA(exStyle, className, windowName, style, x, y, width, height,
                                            Native<::HWND>(parent), Native<::HMENU>(menu),
                                            Native<::HINSTANCE>(instance), param);
    if (window != nullptr) NoteScaledWindow(window);
    creation = outer;
    return reinterpret_cast<HWND>(window);
}

namespace {
void ForgetShownPicture(::HWND window);
// The device contexts handed out by BeginPaint: a blit to one repaints what Windows asks for, whole.
std::vector<::HDC> paintContexts;
}  // namespace

BOOL DestroyWindow(HWND window) {
    ForgetShownPicture(Native<::HWND>(window));
    return ::DestroyWindow(Native<::HWND>(window));
}

BOOL ShowWindow(HWND window, int showCommand) { return ::ShowWindow(Native<::HWND>(window), showCommand); }

BOOL SetWindowTextA(HWND window, const char* text) { return ::SetWindowTextA(Native<::HWND>(window), text); }

int GetWindowTextA(HWND window, char* buffer, int size) {
    return ::GetWindowTextA(Native<::HWND>(window), buffer, size);
}

BOOL UpdateWindow(HWND window) { return ::UpdateWindow(Native<::HWND>(window)); }

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return static_cast<LRESULT>(::SendMessageA(Native<::HWND>(window), message, wParam, lParam));
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(Native<::HWND>(window), message, wParam, lParam);
}

BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    return ::GetMessageA(reinterpret_cast<::MSG*>(msg), Native<::HWND>(window), filterMin, filterMax);
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    return ::PeekMessageA(reinterpret_cast<::MSG*>(msg), Native<::HWND>(window), filterMin, filterMax, removeFlags);
}

BOOL TranslateMessage(const MSG* msg) { return ::TranslateMessage(reinterpret_cast<const ::MSG*>(msg)); }

LRESULT DispatchMessageA(const MSG* msg) {
    return static_cast<LRESULT>(::DispatchMessageA(reinterpret_cast<const ::MSG*>(msg)));
}

void PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return static_cast<LRESULT>(::DefWindowProcA(Native<::HWND>(window), message, wParam, lParam));
}

// The damaged rectangle in the window's own pixels: every pixel whose k x k block is touched.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    const ::HDC dc = ::BeginPaint(Native<::HWND>(window), reinterpret_cast<::PAINTSTRUCT*>(paint));
    if (dc != nullptr) paintContexts.push_back(dc);
    const ScaledWindow* entry = EntryOf(Native<::HWND>(window));
    if (!Unchanged(entry) && paint != nullptr) {
        const int scale = entry->scale;
        RECT& area = paint->rcPaint;
        area = RECT{FloorDivide(area.left - entry->x, scale), FloorDivide(area.top - entry->y, scale),
                    CeilDivide(area.right - entry->x, scale), CeilDivide(area.bottom - entry->y, scale)};
        if (entry->fullscreen) {
            // The black border around the picture is the erased background, not the picture's to paint.
            if (area.left < 0) area.left = 0;
            if (area.top < 0) area.top = 0;
            if (area.right > entry->logicalWidth) area.right = entry->logicalWidth;
            if (area.bottom > entry->logicalHeight) area.bottom = entry->logicalHeight;
            if (area.right < area.left) area.right = area.left;
            if (area.bottom < area.top) area.bottom = area.top;
        }
    }
    return reinterpret_cast<HDC>(dc);
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint != nullptr) {
        const ::HDC dc = Native<::HDC>(paint->hdc);
        paintContexts.erase(std::remove(paintContexts.begin(), paintContexts.end(), dc), paintContexts.end());
    }
    const ScaledWindow* entry = EntryOf(Native<::HWND>(window));
    if (Unchanged(entry) || paint == nullptr) {
        return ::EndPaint(Native<::HWND>(window), reinterpret_cast<const ::PAINTSTRUCT*>(paint));
    }
    const int scale = entry->scale;
    ::PAINTSTRUCT real = *reinterpret_cast<const ::PAINTSTRUCT*>(paint);
    real.rcPaint = ::RECT{real.rcPaint.left * scale + entry->x, real.rcPaint.top * scale + entry->y,
                          real.rcPaint.right * scale + entry->x, real.rcPaint.bottom * scale + entry->y};
    return ::EndPaint(Native<::HWND>(window), &real);
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    const ScaledWindow* entry = EntryOf(Native<::HWND>(window));
    if (Unchanged(entry) || rect == nullptr) {
        return ::InvalidateRect(Native<::HWND>(window), reinterpret_cast<const ::RECT*>(rect), erase);
    }
    const int scale = entry->scale;
    const ::RECT real{rect->left * scale + entry->x, rect->top * scale + entry->y, rect->right * scale + entry->x,
                      rect->bottom * scale + entry->y};
    return ::InvalidateRect(Native<::HWND>(window), &real, erase);
}

BOOL EndDialog(HWND dialog, INT_PTR result) { return ::EndDialog(Native<::HWND>(dialog), result); }

int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }

HANDLE LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags) {
    return reinterpret_cast<HANDLE>(::LoadImageA(Native<::HINSTANCE>(instance), name, type, cx, cy, flags));
}

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(::GetDesktopWindow()); }

HDC GetDC(HWND window) { return reinterpret_cast<HDC>(::GetDC(Native<::HWND>(window))); }

int ReleaseDC(HWND window, HDC dc) { return ::ReleaseDC(Native<::HWND>(window), Native<::HDC>(dc)); }

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    return reinterpret_cast<HBITMAP>(::CreateDIBSection(Native<::HDC>(dc), reinterpret_cast<const ::BITMAPINFO*>(info),
                                                        usage, bits, Native<::HANDLE>(section), offset));
}

HDC CreateCompatibleDC(HDC dc) { return reinterpret_cast<HDC>(::CreateCompatibleDC(Native<::HDC>(dc))); }

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    return reinterpret_cast<HGDIOBJ>(::SelectObject(Native<::HDC>(dc), Native<::HGDIOBJ>(object)));
}

BOOL DeleteDC(HDC dc) { return ::DeleteDC(Native<::HDC>(dc)); }

BOOL DeleteObject(HGDIOBJ object) { return ::DeleteObject(Native<::HGDIOBJ>(object)); }

namespace {

// What the last whole-picture blit outside painting put in each window, from a 32-bit DIB section: the same
// picture blitted again is skipped.
struct ShownPicture {
    ::HWND window = nullptr;
    std::vector<std::uint32_t> pixels;
};
std::vector<ShownPicture> shownPictures;

// The pixels of the 32-bit DIB section selected into `dc`, in memory order, or null.
const std::uint32_t* SectionPixels(::HDC dc, int& width, int& height) {
    const ::HGDIOBJ bitmap = ::GetCurrentObject(dc, OBJ_BITMAP);
    ::DIBSECTION section{};
    if (bitmap == nullptr || ::GetObjectA(bitmap, sizeof section, &section) != sizeof section ||
        section.dsBm.bmBits == nullptr || section.dsBm.bmBitsPixel != 32) {
        return nullptr;
    }
    width = section.dsBm.bmWidth;
    height = section.dsBm.bmHeight < 0 ? -section.dsBm.bmHeight : section.dsBm.bmHeight;
    return static_cast<const std::uint32_t*>(section.dsBm.bmBits);
}

void ForgetShownPicture(::HWND window) {
    std::erase_if(shownPictures, [&](const ShownPicture& picture) { return picture.window == window; });
}

// Whether a blit outside painting would show the window what it already shows: a blit of a whole DIB
// section from its corner, the same pixels as the last such blit. Any other blit forgets what was shown.
bool AlreadyShown(::HWND window, int x, int y, int width, int height, ::HDC source, int sourceX, int sourceY) {
    int sectionWidth = 0;
    int sectionHeight = 0;
    const std::uint32_t* pixels = SectionPixels(source, sectionWidth, sectionHeight);
    if (pixels == nullptr || x != 0 || y != 0 || sourceX != 0 || sourceY != 0 || width != sectionWidth ||
        height != sectionHeight) {
        ForgetShownPicture(window);
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (ShownPicture& shown : shownPictures) {
        if (shown.window != window) continue;
        if (shown.pixels.size() == count && std::memcmp(shown.pixels.data(), pixels, count * 4) == 0) return true;
        shown.pixels.assign(pixels, pixels + count);
        return false;
    }
    shownPictures.push_back(ShownPicture{window, std::vector<std::uint32_t>(pixels, pixels + count)});
    return false;
}

}  // namespace

// A blit to an enlarged window's device context draws each source pixel as a k x k block, never blended.
// Outside painting, a blit that shows a window what it already shows is skipped; a repaint (the device
// context of BeginPaint) always goes through.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
    const ::HWND target = ::WindowFromDC(Native<::HDC>(destination));
    const bool painting = std::find(paintContexts.begin(), paintContexts.end(), Native<::HDC>(destination)) !=
                          paintContexts.end();
    if (target != nullptr && !painting && rop == SRCCOPY &&
        AlreadyShown(target, x, y, width, height, Native<::HDC>(source), sourceX, sourceY)) {
        return 1;
    }
    const ScaledWindow* entry = scaledWindows.empty() ? nullptr : EntryOf(target);
    if (Unchanged(entry)) {
        return ::BitBlt(Native<::HDC>(destination), x, y, width, height, Native<::HDC>(source), sourceX, sourceY, rop);
    }
    const int scale = entry->scale;
    const int previousMode = ::SetStretchBltMode(Native<::HDC>(destination), COLORONCOLOR);
    const BOOL done = ::StretchBlt(Native<::HDC>(destination), x * scale + entry->x, y * scale + entry->y, width * scale,
                                   height * scale, Native<::HDC>(source), sourceX, sourceY, width, height, rop);
    if (previousMode != 0) ::SetStretchBltMode(Native<::HDC>(destination), previousMode);
    return done;
}

}  // namespace tovelmi
