// SPDX-License-Identifier: MIT
// The game window's message handling: creation sets up sound, font and the first screen; paints, key-downs,
// closing and the end of the session are passed on to the game.
#include "game/game_window.h"
#include "sound/sound_engine.h"

namespace tovelmi {

LRESULT GameWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            InitSound();  // its outcome changes nothing here: without sound the game plays silently
            SetUpFont();
            // Draws the title into screenImage, so that the first paint has something to show.
            if (drawHandler != nullptr) (this->*drawHandler)();
            return 0;
        case WM_DESTROY:
            hwnd = nullptr;
            PostQuitMessage(static_cast<int>(wParam));
            return 0;
        case WM_PAINT:
            PaintWindow();
            return 0;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_QUERYENDSESSION:
            SendMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        case WM_KEYDOWN:
            if (keyHandler != nullptr) (this->*keyHandler)(static_cast<std::int32_t>(wParam));
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace tovelmi
