// SPDX-License-Identifier: MIT
// The baseline of the window benchmarks: a bare SDL2 window of 256 x 64 pixels, its surface filled and
// presented 30 times a second through the window surface as the game's is (no renderer: without the hint SDL
// would make an OpenGL one for the surface), no sound, no text; ends when its window is closed.
#include <SDL.h>

int main(int, char**) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("Bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 256, 64, 0);
    if (window == nullptr) return 1;
    Uint32 frame = 0;
    for (;;) {
        const Uint64 start = SDL_GetTicks64();
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                SDL_DestroyWindow(window);
                SDL_Quit();
                return 0;
            }
        }
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface != nullptr) {
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x40, 0x40, static_cast<Uint8>(frame)));
            SDL_UpdateWindowSurface(window);
        }
        ++frame;
        const Uint64 spent = SDL_GetTicks64() - start;
        if (spent < 33) SDL_Delay(static_cast<Uint32>(33 - spent));
    }
}
