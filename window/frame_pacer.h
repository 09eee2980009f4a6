// SPDX-License-Identifier: MIT
// Holds the main loop to a fixed frame rate by sleeping out the rest of each frame period.
#pragma once

#include <cstdint>

namespace tovelmi {

struct FramePacer {
    // Returns once the current frame period is over. The first call only takes the start time; the
    // elapsed time is unsigned, so a wrap of the millisecond counter does no harm.
    void Pace(int framesPerSecond);

    bool pacerStarted;
    std::uint32_t frameStart;
};

// The process's one pacer, used by the game window's PaceFrame.
extern FramePacer framePacer;

}  // namespace tovelmi
