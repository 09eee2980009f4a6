// SPDX-License-Identifier: MIT
// The thread's message queue: posted messages and input in arrival order, then the quit message, then
// WM_PAINT for a visible window with something invalid (made up when the queue is read, never stored).
#include "platform/core/backend.h"
#include "platform/core/state.h"
#include "platform/core/utf8.h"

namespace tovelmi {
namespace core {
namespace {

// Feeds a message loop from three sources that TakeMessage tries in order: the stored queue, the
// quit flag and windows with an invalid area. GetMessageA and PeekMessageA pump the backend first,
// so that fresh input is in the queue before it is searched. The character of a key travels beside
// its message and is remembered when the key is removed; TranslateMessage then puts character
// messages at the front of the queue, so it has to run before the next read. DispatchMessageA
// passes a message to its window's procedure.
bool IsKeyDown(UINT message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }

// Both limits 0 mean no filter; otherwise both ends are included.
bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    if (filterMin == 0 && filterMax == 0) return true;
    return message >= filterMin && message <= filterMax;
}

// A null window accepts everything. A given window excludes messages posted without one.
bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    return (window == nullptr || msg.hwnd == window) && InRange(msg.message, filterMin, filterMax);
}

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return MSG{window, message, wParam, lParam, backend::CurrentTime(), POINT{0, 0}};
}

// Callers hold their own copy of a message, so it is recognised by value; pt is left out.
bool SameMessage(const MSG& a, const MSG& b) {
    return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam &&
           a.time == b.time;
}

// Takes (or with remove false, copies) the first message that the filter lets through.
bool TakeMessage(MSG* out, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    CoreState& state = State();
    for (auto it = state.queue.begin(); it != state.queue.end(); ++it) {
        if (!Matches(it->msg, window, filterMin, filterMax)) continue;
        *out = it->msg;
        if (remove) {
            // MSG has no field for the character, so it is saved here for TranslateMessage. A look
            // without removal leaves the remembered key as it was.
            if (IsKeyDown(it->msg.message)) {
                state.haveRetrievedKey = true;
                state.retrievedKey = it->msg;
                state.retrievedCharacter = it->character;
            }
            state.queue.erase(it);
        }
        return true;
    }
    // The window filter isn't applied: quit is delivered even to a caller that asks for a single
    // window.
    if (state.quitPending && InRange(WM_QUIT, filterMin, filterMax)) {
        *out = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<std::intptr_t>(state.quitCode)), 0);
        if (remove) state.quitPending = false;
        return true;
    }
    // The invalid area isn't cleared here, whatever remove says, so the same window is reported at
    // each read until its area is emptied or it is hidden.
    if (InRange(WM_PAINT, filterMin, filterMax)) {
        for (HWND candidate : state.windows) {
            const RECT& r = candidate->invalid;
            bool invalid = r.right > r.left && r.bottom > r.top;
            if (candidate->visible && invalid && (window == nullptr || window == candidate)) {
                *out = MakeMessage(candidate, WM_PAINT, 0, 0);
                return true;
            }
        }
    }
    return false;
}

// The code-page bytes of a character, as WM_CHAR carries them: UTF-8, one message per byte; none beyond
// U+10FFFF.
std::string CharacterBytes(char32_t c) {
    std::string bytes;
    // U+00E9 gives the two bytes C3 A9, and so two messages.
    if (c < 0x110000) AppendUtf8(c, bytes);
    return bytes;
}

}  // namespace

// Drops the window's stored messages; a pending quit stays.
void PurgeQueue(HWND window) {
    std::erase_if(State().queue, [window](const QueuedMessage& queued) { return queued.msg.hwnd == window; });
}

void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam, char32_t character) {
    State().queue.push_back(QueuedMessage{MakeMessage(window, message, wParam, lParam), character});
}

// Attaches text that arrives after its key event to the newest key-down still queued. If that key
// has been taken already, an older one still waiting gets the character, or nothing happens.
void SetLastKeyCharacter(char32_t character) {
    auto& queue = State().queue;
    for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
        if (IsKeyDown(it->msg.message)) {
            it->character = character;
            return;
        }
    }
}

char32_t CharacterForVirtualKey(int virtualKey, bool shift) {
    if (virtualKey >= '0' && virtualKey <= '9') {
        // Indexed by digit, as on a US keyboard: shift with 5 gives %.
        static const char shifted[] = ")!@#$%^&*(";
        return shift ? static_cast<char32_t>(shifted[virtualKey - '0']) : static_cast<char32_t>(virtualKey);
    }
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        return static_cast<char32_t>(shift ? virtualKey : virtualKey - 'A' + 'a');
    }
    if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) return static_cast<char32_t>('0' + virtualKey - VK_NUMPAD0);
    switch (virtualKey) {
    case VK_SPACE:
        return U' ';
    case VK_RETURN:
        return U'\r';
    case VK_BACK:
        return U'\b';
    case VK_TAB:
        return U'\t';
    case VK_ESCAPE:
        return U'\x1B';
    case 0x6A:
        return U'*';
    case 0x6B:
        return U'+';
    case 0x6D:
        return U'-';
    case 0x6E:
        return U'.';
    case 0x6F:
        return U'/';
    default:
        return 0;
    }
}

}  // namespace core

using core::CoreState;
using core::State;

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr && core::LiveWindow(window) == nullptr) return 0;
    // A null window is accepted and stored; DispatchMessageA drops such a message, so the loop has
    // to handle it itself.
    State().queue.push_back(core::QueuedMessage{core::MakeMessage(window, message, wParam, lParam), 0});
    return 1;
}

void PostQuitMessage(int exitCode) {
    CoreState& state = State();
    // Only a flag, so messages queued later still come out before the quit. A second call before
    // delivery replaces the exit code.
    state.quitPending = true;
    state.quitCode = exitCode;
}

// Returns 0 for WM_QUIT, 1 for other messages and -1 on failure. As -1 is not zero, a loop should
// test for a result above 0.
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    if (msg == nullptr) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (window != nullptr && core::LiveWindow(window) == nullptr) return -1;
    for (;;) {
        backend::PumpEvents();
        if (core::TakeMessage(msg, window, filterMin, filterMax, true)) return msg->message == WM_QUIT ? 0 : 1;
        // The window may have gone while events were handled; without this test the loop could
        // wait forever for its messages.
        if (window != nullptr && core::LiveWindow(window) == nullptr) return -1;
        // Waiting comes after the queue was found to hold nothing suitable. When the backend has
        // no more events, one last pump and search picks up what came in meanwhile, and then -1
        // ends the wait.
        if (backend::WaitForEvents(core::kInfinite) == backend::WaitResult::NoMoreEvents) {
            backend::PumpEvents();
            if (core::TakeMessage(msg, window, filterMin, filterMax, true)) {
                return msg->message == WM_QUIT ? 0 : 1;
            }
            return -1;
        }
    }
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (msg == nullptr) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (window != nullptr && core::LiveWindow(window) == nullptr) return 0;
    backend::PumpEvents();
    // Doesn't wait, and returns 1 for WM_QUIT too, unlike GetMessageA.
    return core::TakeMessage(msg, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? 1 : 0;
}

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr) return 0;
    if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) return 1;
    if (!core::IsKeyDown(msg->message)) return 0;
    CoreState& state = State();
    // A message that isn't the last one removed has no remembered character, so the key code is
    // translated as if without shift.
    char32_t character = state.haveRetrievedKey && core::SameMessage(*msg, state.retrievedKey)
                             ? state.retrievedCharacter
                             : core::CharacterForVirtualKey(static_cast<int>(msg->wParam), false);
    UINT charMessage = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    std::string bytes = core::CharacterBytes(character);
    // Zero means that the key has no character; encoded, it would still be a one-byte string.
    if (character == 0) bytes.clear();
    // The characters come next, before anything else already queued.
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
        // Taken from last to first because push_front reverses the order: for C3 A9, A9 goes in
        // first and C3 ends up ahead of it.
        const WPARAM byte = static_cast<unsigned char>(*it);
        state.queue.push_front(
            core::QueuedMessage{MSG{msg->hwnd, charMessage, byte, msg->lParam, msg->time, msg->pt}, 0});
    }
    return 1;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (msg == nullptr || msg->hwnd == nullptr) return 0;
    // Looked up again, as the window may have been destroyed since the message was read.
    HWND__* record = core::LiveWindow(msg->hwnd);
    if (record == nullptr || record->desktop) return 0;
    return core::CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam, true);
}

}  // namespace tovelmi
