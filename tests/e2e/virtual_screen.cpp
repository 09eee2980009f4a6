// SPDX-License-Identifier: MIT
// Xvfb writes its display number to the descriptor named by -displayfd once it accepts connections, so no
// number is guessed and no lock file is raced for; the window manager counts as ready once it has set
// _NET_SUPPORTING_WM_CHECK on the root window.
#include "virtual_screen.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "x_window.h"

namespace tovelmi::e2e {

using namespace std::chrono_literals;

// Start brings the screen up in stages: it spawns the server, reads the display number from a
// pipe, connects, and on request lets StartWindowManager watch the root window over that same
// connection. The later stages depend on displayName_ and display_ set by the earlier ones. Once
// the server is running, any failed stage goes through Stop, the same teardown the destructor
// uses, so Stop has to cope with a half-started object.
VirtualScreen::~VirtualScreen() { Stop(); }

bool VirtualScreen::Start(const std::string& logDirectory, bool windowManager, std::string* error) {
    // Xlib's default handler ends the process on a protocol error, so the replacement goes in
    // before a connection is opened.
    InstallXErrorHandler();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (error) *error = "pipe failed";
        return false;
    }
    SpawnOptions options;
    // -terminate: the server ends when its last client leaves, so it does not outlive a test that was killed.
    options.argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screenSize_, "-terminate"};
    if (tcp_) {
        options.argv.insert(options.argv.end(), {"-listen", "tcp", "-ac"});
    } else {
        options.argv.insert(options.argv.end(), {"-nolisten", "tcp"});
    }
    options.outputPath = logDirectory + "/Xvfb.log";
    options.passFd = fds[1];
    const bool started = server_.Start(options, error);
    // While this process holds a copy of the write end, a server that dies early causes no
    // end-of-file, and the loop below would sit out its full 20 seconds.
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return false;
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The number may arrive in pieces, and only the newline marks it complete: "9" followed by
    // "9\n" must give ":99", not ":9".
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        // Each poll gets only what is left of the one deadline, so several short reads cannot
        // stretch the wait.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        if (error) *error = "Xvfb did not report its display (see " + options.outputPath + ")";
        Stop();
        return false;
    }
    number.pop_back();
    displayName_ = ":" + number;
    display_ = XOpenDisplay(displayName_.c_str());
    if (!display_) {
        if (error) *error = "cannot connect to Xvfb on " + displayName_;
        Stop();
        return false;
    }
    if (windowManager && !StartWindowManager(logDirectory, error)) {
        Stop();
        return false;
    }
    return true;
}

bool VirtualScreen::StartWindowManager(const std::string& logDirectory, std::string* error) {
    SpawnOptions options;
    options.argv = {"openbox", "--sm-disable"};
    // Per-user settings and caches are looked up in the log directory, so those of whoever runs
    // the tests stay out of it.
    options.setEnv = {{"DISPLAY", displayName_}, {"HOME", logDirectory}, {"XDG_CONFIG_HOME", logDirectory},
                      {"XDG_CACHE_HOME", logDirectory}};
    options.outputPath = logDirectory + "/openbox.log";
    if (!windowManager_.Start(options, error)) return false;
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    const Window root = DefaultRootWindow(display_);
    const bool ready = WaitUntil(20s, [&] {
        if (!windowManager_.Running()) return false;
        return ReadWindowProperty(display_, root, check, XA_WINDOW).has_value();
    }, 5ms);
    if (!ready) {
        if (error) *error = "openbox did not take over the screen (see " + options.outputPath + ")";
        return false;
    }
    return true;
}

void VirtualScreen::Stop() {
    // The connection is closed while the server is still up, and the null pointer lets a second
    // Stop, such as the destructor's, skip this step.
    if (display_) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    // The window manager goes first, as it is a client of the server.
    for (ChildProcess* child : {&windowManager_, &server_}) {
        if (!child->Started()) continue;
        child->Signal(SIGTERM);
        if (!child->Wait(5s)) child->Kill();
        child->Kill();
    }
}

}  // namespace tovelmi::e2e
