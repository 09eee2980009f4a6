// SPDX-License-Identifier: MIT
// Two hooks of the thread: WH_CALLWNDPROC sees each message sent to a window procedure (also those that
// CreateWindowEx and ShowWindow send themselves), WH_GETMESSAGE each message that GetMessage or PeekMessage
// removes from the queue, which DispatchMessage then gives to the procedure.
#include "message_hooks.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace wine_hooks {
namespace {

std::string watchedClass;
Callback told = nullptr;
void* toldContext = nullptr;
HHOOK sentHook = nullptr;
HHOOK postedHook = nullptr;

bool Watched(HWND window) {
    char name[256];
    return window != nullptr && GetClassNameA(window, name, sizeof name) > 0 && watchedClass == name;
}

void Tell(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool posted) {
    if (told == nullptr || !Watched(window)) return;
    told(Delivered{message, posted, static_cast<std::uintptr_t>(wParam), static_cast<std::intptr_t>(lParam)},
         toldContext);
}

LRESULT CALLBACK OnSent(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const CWPSTRUCT* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
        Tell(sent->hwnd, sent->message, sent->wParam, sent->lParam, false);
    }
    return CallNextHookEx(sentHook, code, wParam, lParam);
}

LRESULT CALLBACK OnTaken(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        const MSG* taken = reinterpret_cast<const MSG*>(lParam);
        Tell(taken->hwnd, taken->message, taken->wParam, taken->lParam, true);
    }
    return CallNextHookEx(postedHook, code, wParam, lParam);
}

}  // namespace

bool Watch(const char* className, Callback callback, void* context) {
    if (sentHook != nullptr) UnhookWindowsHookEx(sentHook);
    if (postedHook != nullptr) UnhookWindowsHookEx(postedHook);
    sentHook = postedHook = nullptr;
    told = nullptr;
    if (callback == nullptr || className == nullptr) return true;
    watchedClass = className;
    told = callback;
    toldContext = context;
    sentHook = SetWindowsHookExA(WH_CALLWNDPROC, OnSent, nullptr, GetCurrentThreadId());
    postedHook = SetWindowsHookExA(WH_GETMESSAGE, OnTaken, nullptr, GetCurrentThreadId());
    return sentHook != nullptr && postedHook != nullptr;
}

}  // namespace wine_hooks
