// SPDX-License-Identifier: MIT
// The window object: class registration, creation, showing, the one-step message pump and the base
// message handling.
#include "window/window.h"

#include "window/window_registry.h"

namespace tovelmi {

namespace {

const char kDefaultClassName[] = "WindowClass";

}  // namespace

Window::Window() : polling(0), className(nullptr), instance(nullptr), hwnd(nullptr), parent(nullptr) {}

Window::~Window() {
    if (hwnd != nullptr) DestroyWindow(hwnd);
    // Nothing may bind a later window's messages to an object that is gone.
    if (windowBeingCreated == this) windowBeingCreated = nullptr;
}

int Window::Create(WindowParams params) {
    if (hwnd != nullptr) DestroyWindow(hwnd);

    instance = params.instance;
    parent = params.parent;
    className = params.className != nullptr ? params.className : kDefaultClassName;

    WNDCLASSA windowClass{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = SharedWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 4;
    windowClass.hInstance = instance;
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetStockObject(BLACK_BRUSH);
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = className;
    if (RegisterClassA(&windowClass) == 0) return 0;

    windowBeingCreated = this;

    RECT rect{params.left, params.top, params.right, params.bottom};
    AdjustWindowRectEx(&rect, params.style, params.menu != nullptr, params.exStyle);
    // The first messages, WM_CREATE among them, reach WindowProc while this call runs.
    hwnd = CreateWindowExA(params.exStyle, className, params.caption, params.style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent, params.menu, instance, nullptr);
    if (hwnd == nullptr) return 0;

    if (params.icon != nullptr) {
        const auto icon = reinterpret_cast<LPARAM>(params.icon);
        SendMessageA(hwnd, WM_SETICON, ICON_BIG, icon);
        SendMessageA(hwnd, WM_SETICON, ICON_SMALL, icon);
    }
    return 1;
}

int Window::Show(int showCommand) {
    if (!ShowWindow(hwnd, showCommand)) return 0;  // shown for the first time: painted later through the queue
    UpdateWindow(hwnd);
    return 1;
}

int Window::Pump() {
    MSG message{};
    if (polling == 0) {
        // Blocking: returns only at the end or once a dispatched handler has switched polling on.
        for (;;) {
            if (GetMessageA(&message, nullptr, 0, 0) <= 0) return -1;  // WM_QUIT (0) or failure (-1)
            TranslateMessage(&message);
            DispatchMessageA(&message);
            if (polling != 0) return 0;
        }
    }
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return 0;
    if (message.message == WM_QUIT) return -1;
    TranslateMessage(&message);
    DispatchMessageA(&message);
    return 1;
}

void Window::SetPolling(int value) { polling = value; }

LRESULT Window::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            hwnd = nullptr;
            PostQuitMessage(static_cast<int>(wParam));
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT Window::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            return 1;
        case WM_CLOSE:
            EndDialog(dialog, 0);
            return 1;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) SendMessageA(dialog, WM_CLOSE, 0, 0);
            return 1;
        default:
            return 0;
    }
}

}  // namespace tovelmi
