// SPDX-License-Identifier: MIT
// Window classes and windows: creation and destruction with their synchronous messages, showing, the
// invalid rectangle and painting, the default window procedure and the frame metrics.
#include "platform/core/backend.h"
#include "platform/core/state.h"

#include <algorithm>
#include <cstring>
#include <climits>
#include <strings.h>

namespace tovelmi {
namespace core {
namespace {

// Runs the life of top-level windows, from class registration through creation, showing and
// painting to destruction, by calling window procedures directly and mirroring the result to the
// backend. A procedure may destroy its own window during such a call, so code that goes on using
// the window checks alive or destroying afterwards. That works because a destroyed window's record
// stays in State().records, while its handle leaves State().windows and no longer passes
// LiveWindow. Areas to repaint gather in the record's invalid rectangle until BeginPaint takes
// them over.
inline constexpr DWORD kStyleChild = 0x40000000;
inline constexpr DWORD kStyleBorder = 0x00800000;
inline constexpr DWORD kStyleDialogFrame = 0x00400000;
inline constexpr int kUseDefault = INT_MIN;
// Bit 29 of a key message's lParam is set while Alt is held.
inline constexpr LPARAM kAltDown = LPARAM{1} << 29;

// Frame metrics, fixed: what a window adds around its client area for its style.
inline constexpr int kThinBorder = 1;
inline constexpr int kFixedFrame = 3;
inline constexpr int kSizingFrame = 4;
inline constexpr int kCaption = 19;
inline constexpr int kMenuBar = 19;

struct Insets {
    int left, top, right, bottom;
};

// The menu and caption add to the top edge alone. A captioned sizing window with a menu gets 4 +
// 19 + 19 = 42 at the top and 4 on the other sides; a captioned fixed one without a menu gets 22
// and 3.
Insets FrameInsets(DWORD style, bool menu) {
    int frame = 0;
    // WS_CAPTION is made of two bits, so both must be present; testing for non-zero would take a
    // plain border for a caption.
    if ((style & WS_CAPTION) == WS_CAPTION || (style & kStyleDialogFrame) != 0) {
        frame = (style & WS_THICKFRAME) != 0 ? kSizingFrame : kFixedFrame;
    } else if ((style & WS_THICKFRAME) != 0) {
        frame = kSizingFrame;
    } else if ((style & kStyleBorder) != 0) {
        frame = kThinBorder;
    }
    int top = frame;
    if ((style & WS_CAPTION) == WS_CAPTION) top += kCaption;
    if (menu) top += kMenuBar;
    return Insets{frame, top, frame, frame};
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// An empty rectangle must not count, or its corner at 0,0 would stretch the result to the origin.
RECT Union(const RECT& a, const RECT& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet would give crossed edges, so all such results become the same
    // empty one.
    if (IsEmpty(r)) return RECT{0, 0, 0, 0};
    return r;
}

// The name may be an atom in pointer form, which must not be read as text. The returned pointer
// stays valid as more classes are added, because classes is a list; windows keep it in
// windowClass.
const WindowClass* FindClass(const char* name) {
    for (const WindowClass& windowClass : State().classes) {
        if (IS_INTRESOURCE(name)) {
            if (windowClass.atom == reinterpret_cast<std::uintptr_t>(name)) return &windowClass;
        } else if (strcasecmp(windowClass.name.c_str(), name) == 0) {
            return &windowClass;
        }
    }
    return nullptr;
}

// The end of every destruction: the record stays (so the handle is never reused) but is dead.
void FinishDestruction(HWND window) {
    // After this the handle fails LiveWindow, and no queued message, context or native window
    // refers to it. No messages are sent from here; callers send theirs first, while the window is
    // still live.
    CoreState& state = State();
    PurgeQueue(window);
    ForgetWindowContexts(window);
    if (window->native != nullptr) backend::DestroyNativeWindow(window->native);
    window->native = nullptr;
    window->alive = false;
    window->visible = false;
    window->surface.clear();
    window->surface.shrink_to_fit();
    std::erase(state.windows, window);
    if (state.lastShown == window) state.lastShown = nullptr;
}

void InvalidateWindow(HWND window, const RECT* rect) {
    RECT client{0, 0, window->ClientWidth(), window->ClientHeight()};
    RECT area = rect == nullptr ? client : Intersect(*rect, client);
    // One rectangle covers all pending areas, so two small distant ones also bring in the space
    // between them.
    window->invalid = Union(window->invalid, area);
}

void SetIcon(HWND window, WPARAM which, HICON icon) {
    if (which == ICON_SMALL) {
        window->smallIcon = icon;
    } else {
        window->bigIcon = icon;
    }
    // The big icon wins when both are set, so setting a small one may leave the native icon the
    // same.
    HICON shown = window->bigIcon != nullptr ? window->bigIcon : window->smallIcon;
    auto& icons = State().icons;
    // The icon is looked up before it is dereferenced, since the handle may no longer be in the
    // table.
    if (shown != nullptr && window->native != nullptr && icons.find(shown) != icons.end()) {
        backend::SetNativeIcon(window->native, *shown);
    }
}

}  // namespace

HWND DesktopWindow() {
    static HWND__ desktop = [] {
        HWND__ record;
        record.desktop = true;
        record.procedure = DefWindowProcA;
        record.title = "";
        return record;
    }();
    // The screen size is read again on each call, so the record follows changes of the display.
    int width = 0;
    int height = 0;
    backend::ScreenSize(width, height);
    desktop.clientRect = RECT{0, 0, width, height};
    return &desktop;
}

// The list is returned as a copy, so callers can loop over it while procedures create or destroy
// windows. Entries may die meanwhile and need an alive check before a message is sent.
std::vector<HWND> TopLevelWindows() { return State().windows; }

// The window shown last is preferred, then the newest visible one, then the newest of all, even if
// hidden. Null means there are no windows.
HWND InputWindow() {
    CoreState& state = State();
    if (state.lastShown != nullptr && state.lastShown->alive && state.lastShown->visible) return state.lastShown;
    for (auto it = state.windows.rbegin(); it != state.windows.rend(); ++it) {
        if ((*it)->visible) return *it;
    }
    return state.windows.empty() ? nullptr : state.windows.back();
}

void SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam) {
    for (HWND window : TopLevelWindows()) {
        if (window->alive) CallProcedure(window, message, wParam, lParam, false);
    }
}

}  // namespace core

using core::CoreState;
using core::State;

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr || windowClass->lpszClassName == nullptr ||
        IS_INTRESOURCE(windowClass->lpszClassName) || windowClass->lpszClassName[0] == '\0') {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (core::FindClass(windowClass->lpszClassName) != nullptr) {
        core::SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    CoreState& state = State();
    // Atoms run from 0xC000 to 0xFFFF; the 16-bit counter then wraps to 0, which is kept as the
    // sign that none are left.
    if (state.nextAtom == 0) {  // every class atom used
        core::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    WindowClass& added = state.classes.emplace_back();
    added.name = windowClass->lpszClassName;
    added.atom = state.nextAtom++;
    added.procedure = windowClass->lpfnWndProc;
    added.style = windowClass->style;
    added.instance = windowClass->hInstance;
    added.icon = windowClass->hIcon;
    added.cursor = windowClass->hCursor;
    added.background = windowClass->hbrBackground;
    return added.atom;
}

// This grows a client rectangle to the whole window, the reverse of what CreateWindowExA does with
// the same insets.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD /*exStyle*/) {
    if (rect == nullptr) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    core::Insets insets = core::FrameInsets(style, menu != 0);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    return 1;
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    if (className == nullptr) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const WindowClass* windowClass = core::FindClass(className);
    if (windowClass == nullptr) {
        core::SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if ((style & core::kStyleChild) != 0) {  // child windows are not supported
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (parent == core::DesktopWindow()) parent = nullptr;
    if (parent != nullptr && core::LiveWindow(parent) == nullptr) return nullptr;
    // A default x sets y as well, whatever y was given; a default width likewise replaces the
    // height.
    if (x == core::kUseDefault) x = y = 0;
    if (width == core::kUseDefault) {
        width = 640;
        height = 480;
    }

    CoreState& state = State();
    auto& record = state.records.emplace_back(std::make_unique<HWND__>());
    HWND window = record.get();
    window->windowClass = windowClass;
    window->procedure = windowClass->procedure;
    window->title = windowName != nullptr ? windowName : "";
    // The visible bit is left out until ShowWindow really shows the window, which keeps style and
    // visible in step.
    window->style = style & ~WS_VISIBLE;
    window->exStyle = exStyle;
    window->parent = parent;
    window->menu = menu;
    window->instance = instance;
    core::Insets insets = core::FrameInsets(style, menu != nullptr);
    // The given size is that of the whole window. A captioned sizing window of 640 by 480 at 0,0
    // without a menu gets the client rectangle 4, 23, 636, 476, which is 632 by 453.
    window->clientRect = RECT{x + insets.left, y + insets.top, x + width - insets.right, y + height - insets.bottom};
    // A window smaller than its frame gets an empty client area; a negative size would turn into a
    // huge surface below.
    window->clientRect.right = std::max(window->clientRect.right, window->clientRect.left);
    window->clientRect.bottom = std::max(window->clientRect.bottom, window->clientRect.top);
    window->surface.assign(
        static_cast<std::size_t>(window->ClientWidth()) * static_cast<std::size_t>(window->ClientHeight()), 0u);
    // The window must be listed before its first message, or LiveWindow would refuse it in calls
    // that the procedure makes.
    state.windows.push_back(window);
    window->native = backend::CreateNativeWindow(window);
    if (window->native == nullptr) {
        core::FinishDestruction(window);
        // The error is set after the cleanup so that nothing done there can replace it.
        core::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    // In this structure height comes before width and y before x. Position and size are the values
    // after defaults were filled in.
    CREATESTRUCTA create{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                         windowName, className, exStyle};
    LPARAM createParam = reinterpret_cast<LPARAM>(&create);
    if (core::CallProcedure(window, WM_NCCREATE, 0, createParam, false) == 0) {
        if (window->alive) {
            // A window refused at WM_NCCREATE gets WM_NCDESTROY without WM_DESTROY. The flag makes
            // a DestroyWindow call from that handler return at once.
            window->destroying = true;
            core::CallProcedure(window, WM_NCDESTROY, 0, 0, false);
            core::FinishDestruction(window);
        }
        return nullptr;
    }
    if (!window->alive) return nullptr;
    // Here -1 means refusal, unlike WM_NCCREATE, where 0 does. The window now goes through the
    // full destruction.
    if (core::CallProcedure(window, WM_CREATE, 0, createParam, false) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    if (!window->alive) return nullptr;
    // Height goes in the upper 16 bits and width in the lower: 632 by 453 gives 0x01C50278.
    LPARAM size = static_cast<LPARAM>((static_cast<DWORD>(window->ClientHeight()) << 16) |
                                      (static_cast<DWORD>(window->ClientWidth()) & 0xFFFF));
    core::CallProcedure(window, WM_SIZE, 0, size, false);
    if (!window->alive) return nullptr;
    if ((style & WS_VISIBLE) != 0) ShowWindow(window, SW_SHOW);
    if (!window->alive) return nullptr;
    return window;
}

BOOL DestroyWindow(HWND window) {
    HWND__* record = core::LiveWindow(window);
    if (record == nullptr) return 0;
    if (record->desktop) {
        core::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // A handler of the destruction messages may call this again; the flag stops it from recursing.
    if (record->destroying) return 1;
    record->destroying = true;
    if (record->visible) {
        record->visible = false;
        backend::ShowNativeWindow(record->native, false);
    }
    // Owned windows go before the owner gets WM_DESTROY. The alive check is needed because
    // destroying one may already have taken others in the copied list with it.
    for (HWND owned : core::TopLevelWindows()) {
        if (owned->parent == window && owned->alive) DestroyWindow(owned);
    }
    core::CallProcedure(window, WM_DESTROY, 0, 0, false);
    core::CallProcedure(window, WM_NCDESTROY, 0, 0, false);
    core::FinishDestruction(window);
    return 1;
}

BOOL SetWindowTextA(HWND window, const char* text) {
    HWND__* record = core::LiveWindow(window);
    if (record == nullptr || record->desktop) {
        core::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    record->title = text != nullptr ? text : "";
    if (record->native != nullptr) backend::SetNativeTitle(record->native, record->title);
    return 1;
}

int GetWindowTextA(HWND window, char* buffer, int size) {
    HWND__* record = core::LiveWindow(window);
    if (record == nullptr || buffer == nullptr || size <= 0) {
        core::SetLastError(record == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return 0;
    }
    // One byte is kept for the zero: a title "Score" with size 4 gives "Sco" and returns 3.
    const std::size_t length = std::min(record->title.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, record->title.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// The result is whether the window was visible before, not whether the call worked. Every command
// other than SW_HIDE simply shows the window, and asking for the present state sends no message.
BOOL ShowWindow(HWND window, int showCommand) {
    HWND__* record = core::LiveWindow(window);
    if (record == nullptr) return 0;
    bool wasVisible = record->visible;
    if (record->desktop || record->destroying) return wasVisible ? 1 : 0;
    bool show = showCommand != SW_HIDE;
    if (show != wasVisible) {
        // The procedure hears of the change before it happens, so visible still has its old value
        // inside the handler.
        core::CallProcedure(window, WM_SHOWWINDOW, show ? 1 : 0, 0, false);
        if (!record->alive || record->destroying) return wasVisible ? 1 : 0;
        record->visible = show;
        if (show) {
            record->style |= WS_VISIBLE;
        } else {
            record->style &= ~WS_VISIBLE;
        }
        backend::ShowNativeWindow(record->native, show);
        if (show) {
            // Newly shown windows need a full repaint.
            core::InvalidateWindow(window, nullptr);
            State().lastShown = window;
        }
    }
    return wasVisible ? 1 : 0;
}

// WM_PAINT goes straight to the procedure, without the queue, and only when a visible window has
// something to repaint.
BOOL UpdateWindow(HWND window) {
    HWND__* record = core::LiveWindow(window);
    if (record == nullptr) return 0;
    if (record->visible && !core::IsEmpty(record->invalid)) core::CallProcedure(window, WM_PAINT, 0, 0, false);
    return 1;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* record = core::LiveWindow(window);
    if (record == nullptr || record->desktop) return 0;
    return core::CallProcedure(window, message, wParam, lParam, false);
}

// A null window invalidates all of them, and a null rectangle the whole client area.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL /*erase*/) {
    if (window == nullptr) {
        for (HWND each : core::TopLevelWindows()) core::InvalidateWindow(each, rect);
        return 1;
    }
    HWND__* record = core::LiveWindow(window);
    if (record == nullptr) return 0;
    if (!record->desktop) core::InvalidateWindow(window, rect);
    return 1;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* record = core::LiveWindow(window);
    if (record == nullptr) return 0;
    switch (message) {
    case WM_NCCREATE:
        // Returning 0 here would make CreateWindowExA give up on the window.
        return 1;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // Even with nothing drawn, this pair is needed: BeginPaint clears the invalid rectangle,
        // without which the window would remain due for painting.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_QUERYENDSESSION:
        return 1;
    case WM_SYSKEYDOWN:
        if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & core::kAltDown) != 0) {
            // Sending WM_CLOSE instead of destroying directly lets the program's own procedure
            // handle it first.
            SendMessageA(window, WM_CLOSE, 0, 0);
        }
        return 0;
    case WM_SETICON: {
        if (record->desktop) return 0;
        // The old icon has to be read before SetIcon overwrites it, as it is the return value.
        HICON previous = wParam == ICON_SMALL ? record->smallIcon : record->bigIcon;
        core::SetIcon(window, wParam, reinterpret_cast<HICON>(lParam));
        return reinterpret_cast<LRESULT>(previous);
    }
    default:
        return 0;
    }
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    HWND__* record = core::LiveWindow(window);
    if (record == nullptr || record->desktop || paint == nullptr) {
        // For a dead handle LiveWindow has already set the error, which should stand.
        if (record != nullptr) core::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto context = std::make_unique<HDC__>();
    context->kind = HDC__::Kind::Paint;
    context->window = window;
    // Drawing is clipped to the area that was invalid at this moment.
    context->clip = record->invalid;
    HDC handle = context.get();
    State().contexts.emplace(handle, std::move(context));
    *paint = PAINTSTRUCT{};
    paint->hdc = handle;
    paint->fErase = 0;
    paint->rcPaint = record->invalid;
    // Cleared here rather than in EndPaint, so areas invalidated while painting are kept for the
    // next paint.
    record->invalid = RECT{0, 0, 0, 0};
    return handle;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr) return 1;
    auto& contexts = State().contexts;
    auto found = contexts.find(paint->hdc);
    // A context of another kind or another window is left alone, so a wrong hdc does not free it.
    if (found != contexts.end() && found->second->kind == HDC__::Kind::Paint && found->second->window == window) {
        contexts.erase(found);
    }
    return 1;
}

BOOL EndDialog(HWND dialog, INT_PTR /*result*/) {
    // No window here is a dialog, so there is never one to end.
    core::LiveWindow(dialog);
    return 0;
}

HWND GetDesktopWindow() { return core::DesktopWindow(); }

// Metrics other than the screen size give 0.
int GetSystemMetrics(int index) {
    int width = 0;
    int height = 0;
    backend::ScreenSize(width, height);
    switch (index) {
    case SM_CXSCREEN:
        return width;
    case SM_CYSCREEN:
        return height;
    default:
        return 0;
    }
}

}  // namespace tovelmi
