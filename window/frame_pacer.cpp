// SPDX-License-Identifier: MIT
// The frame pacer: an integer period of 1000 / fps milliseconds, measured from the end of the last sleep.
#include "window/frame_pacer.h"

#include "platform/platform.h"

namespace tovelmi {

FramePacer framePacer{false, 0};

void FramePacer::Pace(int framesPerSecond) {
    if (!pacerStarted) {
        frameStart = timeGetTime();
        pacerStarted = true;
        return;
    }
    const std::uint32_t now = timeGetTime();
    const auto period = static_cast<std::uint32_t>(1000 / framesPerSecond);
    const std::uint32_t elapsed = now - frameStart;
    if (elapsed < period) Sleep(period - elapsed);
    // Read again after the sleep: the next period starts here, with no catching up after a late frame.
    frameStart = timeGetTime();
}

}  // namespace tovelmi
