// SPDX-License-Identifier: MIT
// Answer entry during a run: two one-digit slots with order stamps filled by the key handler, and the
// per-frame check that accepts the entry as soon as it equals the current product.
#include <cstdint>

#include "game/answer_entry.h"
#include "game/game_window.h"
#include "sound/sound_slots.h"

namespace tovelmi {

// Equal stamps (a cleared entry) give 0; the comparisons are signed.
std::int32_t EnteredValue(std::int32_t digitA, std::int32_t digitB, std::int32_t stampA, std::int32_t stampB) {
    if (stampA < stampB) return 10 * digitA + digitB;
    if (stampA > stampB) return 10 * digitB + digitA;
    return 0;
}

void GameWindow::OnPlayKey(std::int32_t key) {
    // A numeric-pad digit counts as the same digit on the main row.
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) key -= VK_NUMPAD0 - '0';
    if (key >= '0' && key <= '9') {
        const std::int32_t digit = key - '0';
        problemKeys += 1;
        if (nextIntoA == 1) {
            digitA = digit;
            stampA = problemKeys;
            nextIntoA = 0;
        } else {
            digitB = digit;
            stampB = problemKeys;
            nextIntoA = 1;
        }
        runKeys += 1;
        problemDigits += static_cast<char>('0' + digit);
        return;
    }
    ClearEntry();
    if (key == VK_ESCAPE) AbandonRun();
}

// A non-digit key clears the slots and the toggle; the stamps, problemKeys and runKeys stay.
void GameWindow::ClearEntry() {
    nextIntoA = 0;
    digitA = 0;
    digitB = 0;
}

void GameWindow::CheckAnswer() {
    // Only indices 0..80 name a problem; the end of the run leaves this handler before 81 is checked.
    if (problemIndex < 0 || problemIndex >= kDeckSize) return;

    const std::int32_t value = EnteredValue(digitA, digitB, stampA, stampB);
    const std::int32_t product = deck[problemIndex].product;
    if (value != product) return;

    creditedKeys += (product / 10 != 0) ? 2 : 1;
    accuracy = static_cast<double>(creditedKeys) / static_cast<double>(runKeys) * 100.0;

    const std::uint8_t cue = FindOrLoadSound("seikai01.wav");
    PlaySlot(cue, 0);

    NoteSolved();
    problemIndex += 1;
    if (problemIndex == kDeckSize) EndRun();

    // The full clear runs after the end of the run as well.
    digitA = 0;
    digitB = 0;
    stampA = 0;
    stampB = 0;
    problemKeys = 0;
    nextIntoA = 0;
}

}  // namespace tovelmi
