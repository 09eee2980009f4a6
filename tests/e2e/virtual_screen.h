// SPDX-License-Identifier: MIT
// A private X server for one test: Xvfb on a free display (it picks the number itself through -displayfd),
// 1024 x 768 at 24 bits, optionally with openbox managing its windows, and this process's connection to it.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "child_process.h"

namespace tovelmi::e2e {

class VirtualScreen {
public:
    VirtualScreen() = default;
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;
    // Closes the connection, then ends the window manager and the server.
    ~VirtualScreen();

    // The screen's size for the next Start (1024 x 768 unless set).
    void SetScreenSize(int width, int height) { screenSize_ = std::to_string(width) + "x" + std::to_string(height) + "x24"; }

    // The next Start's server also takes connections over TCP on the local host ("localhost:N").
    void ListenOnTcp() { tcp_ = true; }

    // `logDirectory` receives Xvfb.log (and openbox.log).
    bool Start(const std::string& logDirectory, bool windowManager, std::string* error);
    void Stop();

    const std::string& DisplayName() const { return displayName_; }
    Display* Connection() const { return display_; }
    bool HasWindowManager() const { return windowManager_.Started(); }
    pid_t ServerPid() const { return server_.Pid(); }

private:
    bool StartWindowManager(const std::string& logDirectory, std::string* error);

    ChildProcess server_;
    ChildProcess windowManager_;
    std::string displayName_;
    std::string screenSize_ = "1024x768x24";
    Display* display_ = nullptr;
    bool tcp_ = false;
};

}  // namespace tovelmi::e2e
