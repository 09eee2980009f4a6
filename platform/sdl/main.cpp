// The process entry of the game: handles the command line's options (before any display is opened), then
// opens SDL's video (a real display is required) and runs WinMain with the command line and the normal
// show command; its result is the exit status.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "platform/platform.h"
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
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    int result = tovelmi::WinMain(tovelmi::GetModuleHandleA(nullptr), nullptr, commandLine.data(),
                                  tovelmi::SW_SHOWNORMAL);
    tovelmi::sdl::StopVideo();
    return result & 0xFF;
}
