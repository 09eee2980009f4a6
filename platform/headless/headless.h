// SPDX-License-Identifier: MIT
// Control of the headless backend, for tests and whole-program playback: a virtual clock that moves only
// when the program sleeps or waits, a script of timed input, the frames presented, the debugger channel,
// and the process environment (module file name, screen, processor, other instances).
#pragma once

#include "platform/core/core.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovelmi::embedded {
struct Resource;
}

namespace tovelmi::headless {

// Starts afresh: no windows, classes, messages, GDI objects or handles; clock 0, step 0; empty script,
// frames and debug log; default module file name, 1024 x 768 screen, no CPUID, no mutex held, no hook.
void Reset();

// ----- The virtual millisecond clock (timeGetTime and GetTickCount read its low 32 bits).
void SetClock(std::uint64_t milliseconds);      // sets the clock
void AdvanceClock(std::uint64_t milliseconds);  // moves the clock forward
std::uint64_t Clock();                          // reads the clock without moving it
void SetClockStep(DWORD milliseconds);          // each timeGetTime read moves the clock on by this much (default 0)
// The wall clock (GetSystemTime, UTC) reads this epoch, in milliseconds since 1970-01-01T00:00:00Z, plus the
// virtual clock. It is 2024-03-01T09:00:00.000Z.
inline constexpr std::uint64_t kDefaultWallClockEpoch = 1'709'283'600'000u;

// ----- The input script: events delivered, in time order, by the first queue read at or after their time.
// A blocking GetMessageA with nothing queued jumps the clock to the next event; with the script used up it
// fails (-1), which the debug log notes. Keys and the close button go to the window last shown.
inline constexpr char32_t kKeyCharacter = 0xFFFFFFFF;  // the character that the key itself produces
struct KeyOptions {
    bool alt = false;                     // Alt held: WM_SYSKEYDOWN / WM_SYSKEYUP, lParam bit 29
    bool repeat = false;                  // an auto-repeat: lParam bit 30
    char32_t character = kKeyCharacter;   // what TranslateMessage makes of it (0: no character)
};
void ScriptKeyDown(std::uint64_t at, int virtualKey, KeyOptions options = {});  // WM_KEYDOWN posted
void ScriptKeyUp(std::uint64_t at, int virtualKey, bool alt = false);            // WM_KEYUP posted
void ScriptKey(std::uint64_t at, int virtualKey, KeyOptions options = {});      // key-down, then key-up
void ScriptClose(std::uint64_t at);           // the close button: WM_CLOSE posted
void ScriptEndSession(std::uint64_t at);      // log-off or a signal: WM_QUERYENDSESSION sent to each window
void ScriptExpose(std::uint64_t at, const std::optional<RECT>& area = std::nullopt);  // uncovered: invalidated
std::size_t PendingEvents();                  // script events not delivered yet

// ----- Presented frames: the window's whole client surface after each blit that reached it.
struct Frame {
    std::uint64_t time;                 // virtual clock at the blit
    HWND window;
    RECT rect;                          // the rectangle copied, in client coordinates
    int width;                          // client size
    int height;
    std::vector<std::uint32_t> pixels;  // width * height words, rows top to bottom
    // The rows of `rect` whose pixels this blit changed (empty: none). Every blit is recorded; a desktop
    // backend sends only this band, and nothing when it is empty.
    RECT changed;
};
const std::vector<Frame>& Frames();
void ClearFrames();
void KeepFrames(std::size_t count);  // keep only the newest `count` frames (0, the default: keep all)

// ----- The debugger channel: one string per OutputDebugStringA call.
const std::vector<std::string>& DebugLog();

// ----- The process environment.
void SetModuleFileName(const std::string& path);  // what GetModuleFileNameA returns
void SetScreenSize(int width, int height);        // what GetSystemMetrics reports
// What GetRecordsDirectory answers (a separator is added when missing); empty, the default: the current
// directory as it is when asked, so a test's scratch folder holds "Save.dat".
void SetRecordsDirectory(const std::string& folder);
// What GetUserTemporaryDirectory answers: the folder when it is private to the user (see core::PrivateFolder);
// empty, the default: there is none.
void SetUserTemporaryDirectory(const std::string& folder);
// The files ShellExecuteA was asked to open, in order (nothing is started).
const std::vector<std::string>& OpenedFiles();
using CpuidLeaf = std::pair<std::uint32_t, CpuidRegisters>;
void SetCpuid(const std::vector<CpuidLeaf>& leaves);  // a processor with CPUID answering these leaves (others 0)
// What XGETBV reads; by default x87, SSE and AVX state saved.
inline constexpr std::uint64_t kDefaultExtendedControlRegister = 7;
void SetExtendedControlRegister(std::uint64_t value);
void SetTimeStampRate(std::uint64_t ticksPerMillisecond);  // the time-stamp counter: virtual clock times this
void HoldMutex(const std::string& name);          // another instance holds the named mutex
bool MutexExists(const std::string& name);        // a handle to the named mutex is open, or it is held

// ----- Windows as the screen would show them.
struct WindowState {
    std::string className;
    std::string title;
    DWORD style;
    RECT clientRect;  // screen coordinates
    bool visible;
    HICON bigIcon;
    HICON smallIcon;
    HICON nativeIcon;  // the icon the window's frame shows (null: none)
};
std::vector<HWND> Windows();                      // live windows, in creation order
std::optional<WindowState> QueryWindow(HWND window);
struct IconImage {
    int width;
    int height;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, rows top to bottom
};
std::optional<IconImage> QueryIcon(HICON icon);

// ----- Messages: the hook sees every message delivered to a window procedure, before the procedure runs.
using core::DeliveredMessage;
void SetMessageHook(core::MessageObserver hook);

// ----- Resources: replaces the table built into the program (until Reset).
void UseResources(const embedded::Resource* table, std::size_t count);

}  // namespace tovelmi::headless
