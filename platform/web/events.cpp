// SPDX-License-Identifier: MIT
// The page's events as window messages: key-downs and key-ups with their virtual-key codes (Alt held: the
// system variants) and the characters they typed, and the page's end of session, which every window is
// asked about as at log-off. The wait hands the program's stack to Asyncify and resumes on the next event:
// no timer and no animation frame runs while the program waits with nothing to do. Work left for the idle
// moment runs first.
#include "platform/core/backend.h"
#include "platform/web/web_backend.h"

#include <emscripten.h>

namespace tovelmi {
namespace {

EM_JS(int, WebNextEvent, (int* out), { return TovelmiWeb.nextEvent(out); });
// An Asyncify import (see CMakeLists.txt).
EM_JS(int, WebWaitForEvents, (int timeout), {
    return Asyncify.handleSleep(function(wakeUp) { TovelmiWeb.waitForEvents(timeout, wakeUp); });
});

enum EventKind { kNone = 0, kKeyDown = 1, kKeyUp = 2, kSessionEnd = 3 };


void Translate(const int (&event)[4]) {
    if (event[0] == kSessionEnd) {
        core::SendToTopLevelWindows(WM_QUERYENDSESSION, 0, 0);
        return;
    }
    HWND window = core::InputWindow();
    const int virtualKey = event[1];
    if (window == nullptr || virtualKey == 0) return;
    const bool repeat = (event[2] & 1) != 0;
    const bool alt = (event[2] & 2) != 0 || (event[0] == kKeyUp && virtualKey == VK_MENU);
    const bool shift = (event[2] & 4) != 0;
    if (event[0] == kKeyDown) {
        const LPARAM lParam = core::KeyDownLParam(alt, repeat);
        // The text the key typed; keys the browser names instead (Enter, Escape...) type what they do on Windows.
        const char32_t character =
            event[3] > 0 ? static_cast<char32_t>(event[3]) : core::CharacterForVirtualKey(virtualKey, shift);
        core::PostInput(window, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(virtualKey), lParam, character);
    } else {
        const LPARAM lParam = core::KeyUpLParam(alt);
        core::PostInput(window, alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(virtualKey), lParam, 0);
    }
}

}  // namespace

void backend::PumpEvents() {
    int event[4] = {0, 0, 0, 0};
    while (WebNextEvent(event) != kNone) Translate(event);
}

backend::WaitResult backend::WaitForEvents(DWORD timeout) {
    const DWORD start = backend::CurrentTime();
    web::RunIdleTask();
    if (timeout != core::kInfinite) {
        const DWORD spent = backend::CurrentTime() - start;
        timeout = timeout > spent ? timeout - spent : 0;
    }
    const int limit = timeout == core::kInfinite ? -1 : (timeout > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeout));
    return WebWaitForEvents(limit) != 0 ? WaitResult::Ready : WaitResult::TimedOut;
}

}  // namespace tovelmi
