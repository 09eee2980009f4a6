// SPDX-License-Identifier: MIT
#include "support/fresh_process.h"

#include "window/frame_pacer.h"
#include "platform/headless/headless.h"
#include "platform/headless/sound_log.h"
#include "sound/sound_engine.h"
#include "sound/sound_slots.h"
#include "window/window_registry.h"

namespace tovelmi::test_support {

// Puts process-wide globals back to an empty state. Releasing the sound engine is the step both
// larger resets share: it releases the pointers that are set, then overwrites the struct, so a
// second call finds nulls and does nothing.
void ReleaseSoundEngine() {
    if (soundEngine.soundBuffer != nullptr) soundEngine.soundBuffer->Release();
    if (soundEngine.audioPath != nullptr) soundEngine.audioPath->Release();
    if (soundEngine.performance != nullptr) soundEngine.performance->Release();
    if (soundEngine.loader != nullptr) soundEngine.loader->Release();
    soundEngine = SoundEngine{};
}

void ShutDownSound() {
    UnloadAllSounds();
    for (int slot = 0; slot < kSoundSlots; ++slot) UnloadSlot(slot);
    ReleaseSoundEngine();
}

void StartAsFreshProcess() {
    // The engine lets go of its objects before the sound output they came from is reset.
    ReleaseSoundEngine();
    headless::ResetSound();
    headless::Reset();
    WindowRegistry::FreeSubtree(windowRegistry.root);
    windowRegistry.root = nullptr;
    windowBeingCreated = nullptr;
    framePacer = FramePacer{false, 0};
}

}  // namespace tovelmi::test_support
