// SPDX-License-Identifier: MIT
// Reset and the queries of the headless backend's control interface.
#include "platform/core/backend.h"
#include "platform/headless/headless_state.h"

namespace tovelmi::backend {
// Stands in for the screen and the process environment with one HeadlessState that lives as long
// as the process. A window's native side is only a small record of visibility and icon, made and
// deleted through the backend functions, while caption, style and rectangle are read from the
// core's window record. Present turns the current surface into a Frame in that state, stamped with
// the virtual clock. The queries look handles up among the core's live objects and hand back
// copies.
struct NativeWindow {
    HWND window;
    bool visible = false;
    HICON icon = nullptr;
};
}  // namespace tovelmi::backend

namespace tovelmi::headless {

HeadlessState& State() {
    static HeadlessState* state = [] {
        auto* made = new HeadlessState;  // never destroyed: handles closing at exit still reach it
        made->moduleFileName = "/tmp/tovelmi-headless/tovelmi";
        return made;
    }();
    return *state;
}

void ResetHeadlessState() {
    // Assigns over the existing object instead of making a new one, so references obtained from
    // State() stay valid. The assignment leaves the module file name empty, hence the next line.
    State() = HeadlessState{};
    State().moduleFileName = "/tmp/tovelmi-headless/tovelmi";
}

void Reset() {
    core::ResetState();  // first: closing the handles gives the mutex names back
    ResetHeadlessState();
}

void SetMessageHook(core::MessageObserver hook) { core::SetMessageObserver(std::move(hook)); }

void UseResources(const embedded::Resource* table, std::size_t count) { core::SetResourceTable(table, count); }

std::vector<HWND> Windows() { return core::TopLevelWindows(); }

std::optional<WindowState> QueryWindow(HWND window) {
    // The handle is only compared with live windows and never followed before a match, so null or
    // a destroyed window gives nullopt.
    for (HWND live : core::TopLevelWindows()) {
        if (live != window) continue;
        return WindowState{live->windowClass->name, live->title, live->style,    live->clientRect,
                           live->visible,           live->bigIcon, live->smallIcon,
                           live->native != nullptr ? live->native->icon : nullptr};
    }
    return std::nullopt;
}

std::optional<IconImage> QueryIcon(HICON icon) {
    const HICON__* record = core::LiveIcon(icon);
    if (record == nullptr) return std::nullopt;
    return IconImage{record->width, record->height, record->pixels};
}

}  // namespace tovelmi::headless

namespace tovelmi::backend {

NativeWindow* CreateNativeWindow(HWND window) { return new NativeWindow{window}; }

void DestroyNativeWindow(NativeWindow* native) { delete native; }

void ShowNativeWindow(NativeWindow* native, bool visible) { native->visible = visible; }

// Only the pointer is kept, not the pixels; the cast is needed because HICON points to a non-const
// record.
void SetNativeIcon(NativeWindow* native, const HICON__& icon) { native->icon = const_cast<HICON>(&icon); }

// The caption is the window record's; QueryWindow reads it there.
void SetNativeTitle(NativeWindow*, const std::string&) {}

void Present(HWND window, const RECT& rect) {
    headless::HeadlessState& state = headless::State();
    if (state.frameLimit != 0 && state.frames.size() >= state.frameLimit) {
        // Makes room before the new frame is added: with a limit of 3 and 3 frames stored, all but
        // the last 2 go and the push below brings the count back to 3. A limit of 1 empties the
        // list first.
        state.frames.erase(state.frames.begin(), state.frames.end() - static_cast<std::ptrdiff_t>(state.frameLimit - 1));
    }
    state.frames.push_back(
        headless::Frame{state.clock, window, rect, window->ClientWidth(), window->ClientHeight(), window->surface,
                        window->changed});
}

void ScreenSize(int& width, int& height) {
    width = headless::State().screenWidth;
    height = headless::State().screenHeight;
}

}  // namespace tovelmi::backend
