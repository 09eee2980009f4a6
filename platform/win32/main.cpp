// SPDX-License-Identifier: MIT
// The process entry of the Windows build: the command line's options are handled first (no window is made
// for them), then the real WinMain hands its arguments to the program's WinMain.
#include "app/command_line.h"
#include "platform/platform.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A program of the windows subsystem has no console of its own: when its output is not redirected to a
// file or a pipe, what an option prints goes to the console of the command prompt that started it.
void AttachParentConsole() {
    if (GetStdHandle(STD_OUTPUT_HANDLE) != nullptr && GetStdHandle(STD_ERROR_HANDLE) != nullptr) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        // Started from a shortcut, with no console anywhere (the "Practice report" of a desktop): what an
        // option prints goes nowhere, and printing it is no failure.
        if (GetStdHandle(STD_OUTPUT_HANDLE) == nullptr || _fileno(stdout) < 0) std::freopen("NUL", "w", stdout);
        if (GetStdHandle(STD_ERROR_HANDLE) == nullptr || _fileno(stderr) < 0) std::freopen("NUL", "w", stderr);
        return;
    }
    if (GetStdHandle(STD_OUTPUT_HANDLE) == nullptr || _fileno(stdout) < 0) std::freopen("CONOUT$", "w", stdout);
    if (GetStdHandle(STD_ERROR_HANDLE) == nullptr || _fileno(stderr) < 0) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand) {
    if (__argc > 1) {
        AttachParentConsole();
        const tovelmi::CommandLineOutcome outcome = tovelmi::HandleCommandLine(__argc, __argv, stdout, stderr);
        if (!outcome.runGame) return outcome.exitCode;
    }
    return tovelmi::WinMain(reinterpret_cast<tovelmi::HINSTANCE>(instance),
                            reinterpret_cast<tovelmi::HINSTANCE>(previousInstance), commandLine, showCommand);
}
