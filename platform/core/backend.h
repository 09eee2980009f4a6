// What the core asks of a backend: native windows, presentation, the event source and the clock.
// Each backend (headless, SDL) defines these once; the core never includes a backend's own headers.
#pragma once

#include "platform/core/core.h"

namespace tovelmi::backend {

// A backend's own record for a window's native counterpart.
struct NativeWindow;

// Makes the native window for a new window record (its title, style and client rectangle are set),
// hidden. Null on failure.
NativeWindow* CreateNativeWindow(HWND window);
void DestroyNativeWindow(NativeWindow* native);
void ShowNativeWindow(NativeWindow* native, bool visible);
void SetNativeIcon(NativeWindow* native, const HICON__& icon);

// Shows a rectangle (client coordinates, inside the client area, not empty) of the window's surface.
void Present(HWND window, const RECT& rect);

// Turns the native events that are due into queued messages (or sends them), without waiting.
void PumpEvents();

enum class WaitResult { Ready, TimedOut, NoMoreEvents };
// Waits without using the processor until a native event may be due, for at most `timeout` ms
// (core::kInfinite: no limit). NoMoreEvents: none will ever come again.
WaitResult WaitForEvents(DWORD timeout);

// The millisecond clock as timeGetTime reads it, with no side effect: for stamping messages.
DWORD CurrentTime();

// The primary screen's size in pixels.
void ScreenSize(int& width, int& height);

}  // namespace tovelmi::backend
