// SPDX-License-Identifier: MIT
// The input script: timed events turned into queued or sent messages once the virtual clock reaches them.
#include "platform/core/backend.h"
#include "platform/headless/headless_state.h"

namespace tovelmi {
namespace headless {
namespace {


// Keeps the scripted input in a multimap ordered by virtual time and plays it into the core's
// message queue. The Script functions only add entries; PumpEvents takes out those whose time has
// come and passes each to Deliver, which posts, sends or invalidates. WaitForEvents delivers
// nothing itself: it moves the clock to where the next event is due, or to the end of the timeout,
// and leaves the delivery to a later PumpEvents. The window is chosen at delivery, so events may
// be scripted before one exists.
void Add(std::uint64_t at, ScriptEvent event) { State().script.emplace(at, std::move(event)); }

void Note(const char* text) { State().debugLog.emplace_back(text); }

void Deliver(const ScriptEvent& event) {
    // Handled ahead of the window lookup because it goes to all top-level windows and needs no
    // input window.
    if (event.kind == ScriptEvent::Kind::EndSession) {
        core::SendToTopLevelWindows(WM_QUERYENDSESSION, 0, 0);
        return;
    }
    HWND window = core::InputWindow();
    if (window == nullptr) {
        Note("headless: a scripted event found no window and was dropped\n");
        return;
    }
    switch (event.kind) {
    case ScriptEvent::Kind::KeyDown: {
        LPARAM lParam = core::KeyDownLParam(event.options.alt, event.options.repeat);
        // The marker is resolved here, at delivery, into the character of the key itself. Any
        // other value is passed on as given, including 0 for no character.
        char32_t character = event.options.character == kKeyCharacter
                                 ? core::CharacterForVirtualKey(event.virtualKey, false)
                                 : event.options.character;
        core::PostInput(window, event.options.alt ? WM_SYSKEYDOWN : WM_KEYDOWN,
                        static_cast<WPARAM>(event.virtualKey), lParam, character);
        break;
    }
    case ScriptEvent::Kind::KeyUp: {
        LPARAM lParam = core::KeyUpLParam(event.options.alt);
        core::PostInput(window, event.options.alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(event.virtualKey),
                        lParam, 0);
        break;
    }
    case ScriptEvent::Kind::Close:
        core::PostInput(window, WM_CLOSE, 0, 0, 0);
        break;
    case ScriptEvent::Kind::Expose:
        // Without an area the null pointer invalidates the whole client area.
        InvalidateRect(window, event.area ? &*event.area : nullptr, 0);
        break;
    case ScriptEvent::Kind::EndSession:
        break;
    }
}

}  // namespace

void ScriptKeyDown(std::uint64_t at, int virtualKey, KeyOptions options) {
    Add(at, ScriptEvent{ScriptEvent::Kind::KeyDown, virtualKey, options, std::nullopt});
}

void ScriptKeyUp(std::uint64_t at, int virtualKey, bool alt) {
    KeyOptions options;
    options.alt = alt;
    Add(at, ScriptEvent{ScriptEvent::Kind::KeyUp, virtualKey, options, std::nullopt});
}

void ScriptKey(std::uint64_t at, int virtualKey, KeyOptions options) {
    // The order of these two calls matters: both events have the same time, and the multimap keeps
    // equal keys in order of insertion, so the key goes down before it comes up.
    ScriptKeyDown(at, virtualKey, options);
    ScriptKeyUp(at, virtualKey, options.alt);
}

void ScriptClose(std::uint64_t at) { Add(at, ScriptEvent{ScriptEvent::Kind::Close, 0, {}, std::nullopt}); }

void ScriptEndSession(std::uint64_t at) { Add(at, ScriptEvent{ScriptEvent::Kind::EndSession, 0, {}, std::nullopt}); }

void ScriptExpose(std::uint64_t at, const std::optional<RECT>& area) {
    Add(at, ScriptEvent{ScriptEvent::Kind::Expose, 0, {}, area});
}

std::size_t PendingEvents() { return State().script.size(); }

}  // namespace headless

void backend::PumpEvents() {
    headless::HeadlessState& state = headless::State();
    // The clock and the script are read again on each round, so an event that falls due during a
    // delivery is still handled in this call.
    while (!state.script.empty() && state.script.begin()->first <= state.clock) {
        headless::ScriptEvent event = state.script.begin()->second;
        // Copied and removed before delivery, because a sent message runs window procedures at
        // once; one that pumps events itself would otherwise meet the same event again.
        state.script.erase(state.script.begin());
        headless::Deliver(event);
    }
}

backend::WaitResult backend::WaitForEvents(DWORD timeout) {
    headless::HeadlessState& state = headless::State();
    // An empty script ends the wait at once, whatever the timeout, and the clock stays where it
    // is.
    if (state.script.empty()) {
        headless::Note("headless: the input script has ended; GetMessageA fails\n");
        return WaitResult::NoMoreEvents;
    }
    std::uint64_t next = state.script.begin()->first;
    // With the clock at 100 and the next event at 250, a timeout of 50 moves the clock to 150 and
    // reports TimedOut; a timeout of 200 moves it to 250 and reports Ready. An infinite wait must
    // skip this branch, as its marker is no real duration.
    if (timeout != core::kInfinite && next > state.clock + timeout) {
        state.clock += timeout;
        return WaitResult::TimedOut;
    }
    // An event already overdue leaves the clock alone, so waiting never turns time back.
    if (next > state.clock) state.clock = next;
    return WaitResult::Ready;
}

}  // namespace tovelmi
