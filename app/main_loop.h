// SPDX-License-Identifier: MIT
// The main loop: the window's pump and, whenever it reports time for a frame, the current screen's draw
// and update handlers followed by the frame pacer.
#pragma once

namespace tovelmi {

class GameWindow;

inline constexpr int kFramesPerSecond = 30;

// Runs until the pump reports the end (the quit message or a failed retrieval).
void RunMainLoop(GameWindow& game);

}  // namespace tovelmi
