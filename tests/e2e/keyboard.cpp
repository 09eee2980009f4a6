// SPDX-License-Identifier: MIT
// xdotool runs once per call with all keys of the call, so a two-digit answer costs one process start.
#include "keyboard.h"

#include <X11/keysym.h>

#include <chrono>

#include "child_process.h"
#include "x_window.h"

namespace tovelmi::e2e {

using namespace std::chrono_literals;

// Keys go out through an xdotool child process that is given this screen's DISPLAY, while the X
// connection serves only to look up keycodes and to read the Num Lock state.
Keyboard::Keyboard(std::string displayName, Display* display)
    : displayName_(std::move(displayName)), display_(display) {}

bool Keyboard::Tap(const std::vector<std::string>& keys) {
    SpawnOptions options;
    options.argv = {"xdotool", "key", "--delay", "8"};
    options.argv.insert(options.argv.end(), keys.begin(), keys.end());
    options.setEnv = {{"DISPLAY", displayName_}};
    const auto status = RunToEnd(options, 10s, &error_);
    if (!status) return false;
    if (!status->exited || status->code != 0) {
        error_ = "xdotool ended with " + Describe(*status);
        return false;
    }
    return true;
}

// The keypad keysyms XK_KP_0 to XK_KP_9 are consecutive, so digit must lie in 0 to 9.
std::string Keyboard::KeypadDigit(int digit) const {
    return std::to_string(KeycodeOf(display_, XK_KP_0 + static_cast<unsigned long>(digit)));
}

bool Keyboard::SetNumLock(bool on) {
    // The key toggles, so tapping it when the state is already right would undo it.
    if (NumLockOn(display_) == on) return true;
    if (!Tap(std::to_string(KeycodeOf(display_, XK_Num_Lock)))) return false;
    return WaitUntil(2s, [&] { return NumLockOn(display_) == on; });
}

}  // namespace tovelmi::e2e
