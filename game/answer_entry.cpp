// SPDX-License-Identifier: MIT
// Answer entry during a run, forwarded to the run: the key handler fills its slots, and the per-frame check
// accepts the entry as soon as it equals the current product, plays the cue and moves on.
#include <cstdint>

#include "game/game_window.h"
#include "sound/sound_slots.h"

namespace tovelmi {

void GameWindow::OnPlayKey(std::int32_t key) {
    if (drill.Key(key) == DrillKey::Leave) AbandonRun();
}

void GameWindow::CheckAnswer() {
    if (!drill.Accept()) return;

    const std::uint8_t cue = FindOrLoadSound("seikai01.wav");
    PlaySlot(cue, 0);

    if (drill.Advance()) EndRun();

    // The full clear runs after the end of the run as well.
    drill.ClearEntryFully();
}

}  // namespace tovelmi
