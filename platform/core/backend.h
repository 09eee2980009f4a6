// SPDX-License-Identifier: MIT
// The backend contract: everything a backend built on platform/core defines, in one list. The core
// implements the rest of platform/platform.h (windows, the queue, painting, GDI and DIB sections, files,
// text conversion, resources, the COM-shaped sound facility) on top of these; it never includes a backend's
// own headers. A new backend starts from this list: platform/stub defines every hook, each doing nothing or
// failing plainly (the ci build links a program on it, so a hook missing there is a link error), and
// platform/headless is the smallest working example.
//
// Declared here, in tovelmi::backend: the native window hooks, presentation, the event source, the
// message clock and the screen size (below).
//
// Declared in platform/platform.h, defined by the backend:
//   the clock        Sleep, GetTickCount, timeGetTime (the millisecond clock; Sleep and WaitForEvents are
//                    the only places the program may block), GetSystemTime (the wall clock, UTC)
//   the mutex        CreateMutexA (named, per user and session; a HANDLE whose destruction releases it)
//   the module       GetModuleFileNameA (the executable's full path; its folder holds the cue sound;
//                    core::IsProgramModule checks its module argument)
//   the records      GetRecordsDirectory (the folder of "Save.dat", with its trailing separator), and
//                    FindRecordsDirectory (the same folder, found without making it)
//   the user's       GetUserTemporaryDirectory (a folder private to the user for short-lived files, or
//   temporary folder  none; core::PrivateFolder checks one)
//   the opener       ShellExecuteA (hands a file, the report's page, to the desktop's program for it)
//   the debugger     OutputDebugStringA (the processor report and diagnostics)
//   the processor    HasCpuid, Cpuid, ReadExtendedControlRegister, ReadTimeStampCounter
//                    (platform/processor/processor.cpp; where there is no CPUID, HasCpuid answers false)
//
// Declared in platform/core/sound_com.h, defined by the backend:
//   sound output     sound::BackendSoundOutput (open a device, play and stop one buffer; the facility's
//                    COM objects are the core's)
//
// Which backends share the core: headless, SDL, web and the stub (and any backend that emulates Win32 rather than
// passing through to it); win32 implements platform/platform.h directly on the real calls and uses none
// of this.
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
// Shows a new caption (system code page text) on the native window's frame.
void SetNativeTitle(NativeWindow* native, const std::string& title);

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
