// SPDX-License-Identifier: MIT
// The process-wide state a test resets to start as a fresh process would: the sound engine (never torn down
// by the program itself), the headless platform and its sound output, the window registry, the window
// being created and the frame pacer.
#pragma once

#include "support/files.h"

namespace tovelmi::test_support {

// Lets go of the sound engine's loader, performance, audio path and buffer, and empties it. The headless
// sound output (its log and live objects) is left as it is.
void ReleaseSoundEngine();

// Unloads every loaded sound and every slot, then releases the sound engine.
void ShutDownSound();

// The state a fresh process starts with: no sound engine, a reset headless platform and sound output, an
// empty window registry, no window being created and a pacer that has not started.
void StartAsFreshProcess();

}  // namespace tovelmi::test_support
