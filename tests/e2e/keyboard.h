// SPDX-License-Identifier: MIT
// Typing on the virtual screen with xdotool. Without --window, xdotool types through the XTEST extension, so
// the server delivers ordinary key events to whichever window has the focus, exactly as for a person at the
// keyboard (with --window it would send synthetic events straight to a window instead). Numeric-pad digits
// go as raw keycodes: given the pad's key names, xdotool would toggle Num Lock by itself around each key.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace tovelmi::e2e {

class Keyboard {
public:
    Keyboard(std::string displayName, Display* display);

    // Presses and releases each key in turn; keys are xdotool key names or decimal keycodes.
    bool Tap(const std::vector<std::string>& keys);
    bool Tap(const std::string& key) { return Tap(std::vector<std::string>{key}); }

    std::string MainRowDigit(int digit) const { return std::to_string(digit); }
    // The keycode of the numeric pad's digit key; it types the digit only while Num Lock is on.
    std::string KeypadDigit(int digit) const;
    // Locks Num Lock on or off with the Num_Lock key, as a person would.
    bool SetNumLock(bool on);

    const std::string& LastError() const { return error_; }

private:
    std::string displayName_;
    Display* display_;
    std::string error_;
};

}  // namespace tovelmi::e2e
