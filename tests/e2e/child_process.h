// SPDX-License-Identifier: MIT
// Child processes of the real-window tests (Xvfb, the window manager, the game, xdotool): started with
// posix_spawn, never through a shell, and waited for with a deadline so that no test can hang.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovelmi::e2e {

struct ExitStatus {
    bool exited = false;  // ended through exit(); otherwise killed by `signal`
    int code = 0;
    int signal = 0;
};

std::string Describe(const ExitStatus& status);

struct SpawnOptions {
    std::vector<std::string> argv;                               // argv[0] is the program (looked up in PATH)
    std::vector<std::pair<std::string, std::string>> setEnv;     // added to, or replacing, this process's environment
    std::vector<std::string> unsetEnv;
    std::string workingDirectory;                                // empty: this process's
    std::string outputPath;                                      // stdout and stderr appended here; empty: /dev/null
    int passFd = -1;                                             // given to the child as descriptor 3
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    // Kills (SIGKILL) and reaps a child that is still running.
    ~ChildProcess();

    bool Start(const SpawnOptions& options, std::string* error = nullptr);
    pid_t Pid() const { return pid_; }
    bool Started() const { return pid_ > 0; }
    // Reaps the child if it has ended within `timeout`; the status is kept for later calls.
    std::optional<ExitStatus> Wait(std::chrono::milliseconds timeout);
    bool Running();
    void Signal(int signal);
    void Kill();

private:
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
};

// Runs a program to its end (at most `timeout`) and returns its status; nothing on a spawn failure or timeout,
// in which case the child is killed.
std::optional<ExitStatus> RunToEnd(const SpawnOptions& options, std::chrono::milliseconds timeout,
                                   std::string* error = nullptr);

// Bounded polling: calls `ready` until it answers true or the timeout passes; answers the last result.
template <typename Ready>
bool WaitUntil(std::chrono::milliseconds timeout, Ready ready,
               std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

}  // namespace tovelmi::e2e
