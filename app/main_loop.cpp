// SPDX-License-Identifier: MIT
// The main loop. Each slot is read just before it is called, so a screen change made during a frame takes
// effect at the next slot read.
#include "app/main_loop.h"

#include "game/game_window.h"

namespace tovelmi {

void RunMainLoop(GameWindow& game) {
    for (;;) {
        const int result = game.Pump();
        if (result < 0) return;
        if (result != 0) continue;  // one message handled in polling mode: drain the queue before a frame
        if (game.drawHandler != nullptr) (game.*game.drawHandler)();
        if (game.updateHandler != nullptr) (game.*game.updateHandler)();
        game.PaceFrame(kFramesPerSecond);
    }
}

}  // namespace tovelmi
