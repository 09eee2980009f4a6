// SPDX-License-Identifier: MIT
// The process entry of the Windows build: the command line's options are handled first (no window is made
// for them), then the real WinMain hands its arguments to the program's WinMain.
#include "app/command_line.h"
#include "platform/platform.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool Usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// A program of the windows subsystem has no console of its own: when its output is not redirected to a
// file or a pipe, what an option prints goes to the console of the command prompt that started it. False
// when there is neither (started from Explorer or a shortcut): nobody would see what goes to stderr.
bool AttachParentConsole() {
    if (Usable(GetStdHandle(STD_OUTPUT_HANDLE)) && Usable(GetStdHandle(STD_ERROR_HANDLE))) return true;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return Usable(GetStdHandle(STD_ERROR_HANDLE));
    if (!Usable(GetStdHandle(STD_OUTPUT_HANDLE)) || _fileno(stdout) < 0) std::freopen("CONOUT$", "w", stdout);
    if (!Usable(GetStdHandle(STD_ERROR_HANDLE)) || _fileno(stderr) < 0) std::freopen("CONOUT$", "w", stderr);
    return true;
}

// What the command line wrote to its error stream, kept in a temporary file to be shown.
std::string ReadBack(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[512];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    return text;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand) {
    if (__argc > 1) {
        if (AttachParentConsole()) {
            const tovelmi::CommandLineOutcome outcome = tovelmi::HandleCommandLine(__argc, __argv, stdout, stderr);
            if (!outcome.runGame) return outcome.exitCode;
        } else {
            // No console and no redirection: a usage error is shown in a message box with the usage, since
            // the line on stderr would reach nobody. What an option prints goes nowhere (the "Practice report"
            // of a shortcut), and printing it is no failure.
            if (!Usable(GetStdHandle(STD_OUTPUT_HANDLE)) || _fileno(stdout) < 0) std::freopen("NUL", "w", stdout);
            std::FILE* errors = std::tmpfile();
            const tovelmi::CommandLineOutcome outcome =
                tovelmi::HandleCommandLine(__argc, __argv, stdout, errors != nullptr ? errors : stderr);
            if (!outcome.runGame) {
                if (outcome.exitCode == 2 && errors != nullptr) {
                    const std::string text = ReadBack(errors) + "\n" + tovelmi::UsageText();
                    MessageBoxA(nullptr, text.c_str(), "Tovelmi", MB_OK | MB_ICONERROR);
                }
                if (errors != nullptr) std::fclose(errors);
                return outcome.exitCode;
            }
            if (errors != nullptr) std::fclose(errors);
        }
    }
    return tovelmi::WinMain(reinterpret_cast<tovelmi::HINSTANCE>(instance),
                            reinterpret_cast<tovelmi::HINSTANCE>(previousInstance), commandLine, showCommand);
}
