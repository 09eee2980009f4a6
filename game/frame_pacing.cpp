// SPDX-License-Identifier: MIT
// The game window's frame pacing: the process's one pacer, held to the given rate.
#include "game/game_window.h"
#include "window/frame_pacer.h"

namespace tovelmi {

void GameWindow::PaceFrame(int framesPerSecond) { framePacer.Pace(framesPerSecond); }

}  // namespace tovelmi
