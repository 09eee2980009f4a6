// SDL start-up for the backend: presentation through the window surface (never a renderer), and no quit
// event for closing the last window: the close button is a window's own message here.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>

#include <cstring>

namespace tovelmi::sdl {

bool StartVideo(std::string& error) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("cannot open a display: ") + SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        error = std::string("no display to show the window on (video driver \"") + (driver ? driver : "none") + "\")";
        SDL_Quit();
        return false;
    }
    return true;
}

void StopVideo() { SDL_Quit(); }

}  // namespace tovelmi::sdl
