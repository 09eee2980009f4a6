// SPDX-License-Identifier: MIT
// The real system's deliveries to the windows of one class, on this thread: each message sent as it reaches
// the window procedure, each posted one (WM_PAINT among them) as it is taken from the queue. Kept apart
// from the seam's names, which <windows.h> would hide.
#pragma once

#include <cstdint>

namespace wine_hooks {

struct Delivered {
    unsigned message;
    bool posted;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};
using Callback = void (*)(const Delivered& delivered, void* context);

// Tells `callback` of every delivery to a window of the class `className` from now on; a null callback
// stops. False when the system refuses the hooks.
bool Watch(const char* className, Callback callback, void* context);

}  // namespace wine_hooks
