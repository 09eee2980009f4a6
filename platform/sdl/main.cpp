// SPDX-License-Identifier: MIT
// The process entry of the game: handles the command line's options (before any display is opened), then
// opens SDL's video (a real display is required) and runs WinMain with the command line and the normal
// show command; its result is the exit status, also when the display went away during the run.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "platform/platform.h"
#include "platform/sdl/display_loss.h"
#include "platform/sdl/sdl_backend.h"

namespace {

// A hang-up (the terminal or the session going away) ends the program as SIGTERM does: SDL turns that
// into its quit event, which asks the windows to close.
void OnHangUp(int) { std::raise(SIGTERM); }

}  // namespace

int main(int argc, char** argv) {
    const tovelmi::CommandLineOutcome outcome = tovelmi::HandleCommandLine(argc, argv, stdout, stderr);
    if (!outcome.runGame) return outcome.exitCode;
    std::string error;
    if (!tovelmi::sdl::StartVideo(error)) {
        std::fprintf(stderr, "tovelmi: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGHUP, OnHangUp);
    // A write to a display or sound server that has gone must fail, not kill the program before it saves.
    std::signal(SIGPIPE, SIG_IGN);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    int result = tovelmi::WinMain(tovelmi::GetModuleHandleA(nullptr), nullptr, commandLine.data(),
                                  tovelmi::SW_SHOWNORMAL);
    // Closing SDL's video after the display has gone would meet the dead server again on connections that
    // are not watched (Xlib's default then exits with 1); only the sound is closed then.
    if (tovelmi::sdl::DisplayLost()) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else {
        tovelmi::sdl::StopVideo();
    }
    return result & 0xFF;
}
