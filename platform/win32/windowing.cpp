// Windows, the message queue, painting and GDI: each seam call forwards to the real USER32 or GDI32 call.
// platform.h comes first and <windows.h> after it, so the seam's names are declared before the real macros
// of the same names exist; the seam's records have the real layouts (checked below) and pass by cast.
#include "platform/platform.h"

#include <windows.h>

#include <cstddef>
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

::LRESULT CALLBACK ClassWindowProc(::HWND window, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
    const WNDPROC procedure = ProcedureOf(window);
    if (procedure == nullptr) return ::DefWindowProcA(window, message, wParam, lParam);
    return static_cast<::LRESULT>(procedure(reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(wParam),
                                            static_cast<LPARAM>(lParam)));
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

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    return reinterpret_cast<HWND>(::CreateWindowExA(exStyle, className, windowName, style, x, y, width, height,
                                                    Native<::HWND>(parent), Native<::HMENU>(menu),
                                                    Native<::HINSTANCE>(instance), param));
}

BOOL DestroyWindow(HWND window) { return ::DestroyWindow(Native<::HWND>(window)); }

BOOL ShowWindow(HWND window, int showCommand) { return ::ShowWindow(Native<::HWND>(window), showCommand); }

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

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    return reinterpret_cast<HDC>(::BeginPaint(Native<::HWND>(window), reinterpret_cast<::PAINTSTRUCT*>(paint)));
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    return ::EndPaint(Native<::HWND>(window), reinterpret_cast<const ::PAINTSTRUCT*>(paint));
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    return ::InvalidateRect(Native<::HWND>(window), reinterpret_cast<const ::RECT*>(rect), erase);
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

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
    return ::BitBlt(Native<::HDC>(destination), x, y, width, height, Native<::HDC>(source), sourceX, sourceY, rop);
}

}  // namespace tovelmi
