// SPDX-License-Identifier: MIT
// The base object for one platform window: registers its class, creates and shows the window, and runs
// the message pump one step at a time for the main loop.
#pragma once

#include "platform/platform.h"

namespace tovelmi {

struct WindowParams {
    HINSTANCE instance;
    HWND parent;
    const char* className;  // none selects "WindowClass"
    LONG left;              // wanted client rectangle in screen coordinates, right and bottom exclusive
    LONG top;
    LONG right;
    LONG bottom;
    const char* caption;
    int showCommand;  // not used by Create: the window is shown by Show
    DWORD style;
    DWORD exStyle;
    HMENU menu;
    HICON icon;
};

class Window {
public:
    Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void SetPolling(int value);
    virtual ~Window();

    int Create(WindowParams params);
    int Show(int showCommand);
    // One step of the message loop: -1 leave the loop, 0 time for a frame, 1 one message was handled.
    int Pump();

    int polling;
    const char* className;
    HINSTANCE instance;
    HWND hwnd;
    HWND parent;
};

}  // namespace tovelmi
