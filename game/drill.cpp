// SPDX-License-Identifier: MIT
// One run of the drill: the entry, the checking and the scoring, told to its listeners as events.
#include "game/drill.h"

#include "history/practice_history.h"
#include "platform/platform.h"
#include "records/record_store.h"

namespace tovelmi {

void DrillListener::RunStarted(const Drill&) {}
void DrillListener::ProblemShown(const Drill&, std::int32_t, std::uint32_t) {}
void DrillListener::DigitTyped(const Drill&, std::int32_t) {}
void DrillListener::Solved(const Drill&, std::int32_t, std::uint32_t) {}
void DrillListener::RunEnded(const Drill&) {}
void DrillListener::RunAbandoned(const Drill&) {}

// Equal stamps (a cleared entry) give 0; the comparisons are signed.
std::int32_t EnteredValue(std::int32_t digitA, std::int32_t digitB, std::int32_t stampA, std::int32_t stampB) {
    if (stampA < stampB) return 10 * digitA + digitB;
    if (stampA > stampB) return 10 * digitB + digitA;
    return 0;
}

Drill::Drill() : deck(kDeckSize) { BuildDeck(deck.data()); }

void Drill::AddListener(DrillListener* listener) {
    if (listenerCount_ < 4) listeners_[listenerCount_++] = listener;
}

void Drill::UseFacts(const std::vector<Problem>& facts) { deck = facts; }

std::int32_t Drill::NeededKeys() const {
    std::int32_t keys = 0;
    for (const Problem& problem : deck) keys += ProductDigits(problem.product);
    return keys;
}

// The stamps and problemKeys are left as they were: every new digit gets a larger stamp all the same.
void Drill::Start(std::uint32_t now) {
    problemIndex = 0;
    runStart = now;
    accuracy = 0.0;
    runTime = 0;
    runKeys = 0;
    creditedKeys = 0;
    ClearEntry();
}

void Drill::Deal() {
    Shuffle();
    underWay_ = true;
    shownIndex_ = -1;
    for (int k = 0; k < listenerCount_; ++k) listeners_[k]->RunStarted(*this);
}

DrillKey Drill::Key(std::int32_t key) {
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
        if (underWay_) {
            for (int k = 0; k < listenerCount_; ++k) listeners_[k]->DigitTyped(*this, digit);
        }
        return DrillKey::Digit;
    }
    ClearEntry();
    return key == VK_ESCAPE ? DrillKey::Leave : DrillKey::Cleared;
}

void Drill::ClearEntry() {
    nextIntoA = 0;
    digitA = 0;
    digitB = 0;
}

void Drill::ClearEntryFully() {
    digitA = 0;
    digitB = 0;
    stampA = 0;
    stampB = 0;
    problemKeys = 0;
    nextIntoA = 0;
}

void Drill::NoteFrame(std::uint32_t now) {
    lastFrameAt_ = now;
    if (problemIndex != shownIndex_) {
        shownIndex_ = problemIndex;
        if (underWay_) {
            for (int k = 0; k < listenerCount_; ++k) listeners_[k]->ProblemShown(*this, problemIndex, now);
        }
    }
}

bool Drill::Accept() {
    // Only indices inside the deck name a problem; the end of the run leaves the play screen before the
    // index past the last is checked.
    if (problemIndex < 0 || problemIndex >= Length()) return false;
    const std::int32_t product = deck[static_cast<std::size_t>(problemIndex)].product;
    if (EnteredValue(digitA, digitB, stampA, stampB) != product) return false;
    creditedKeys += ProductDigits(product);
    accuracy = static_cast<double>(creditedKeys) / static_cast<double>(runKeys) * 100.0;
    return true;
}

// The answer is accepted in the frame just drawn, so that frame's reading is the moment of acceptance.
bool Drill::Advance() {
    if (underWay_) {
        for (int k = 0; k < listenerCount_; ++k) listeners_[k]->Solved(*this, problemIndex, lastFrameAt_);
    }
    problemIndex += 1;
    return problemIndex == Length();
}

void Drill::End() {
    if (!underWay_) return;
    underWay_ = false;
    for (int k = 0; k < listenerCount_; ++k) listeners_[k]->RunEnded(*this);
}

void Drill::Abandon() {
    if (!underWay_) return;
    underWay_ = false;
    for (int k = 0; k < listenerCount_; ++k) listeners_[k]->RunAbandoned(*this);
}

// The records' own rule: a time of 100 ms or less never sets a record by the faster-time clause, so the
// records view (0) changes nothing.
bool Drill::SetsRecord(std::uint32_t bestTime, double bestAccuracy) const {
    return BeatsRecord(runTime, accuracy, bestTime, bestAccuracy);
}

}  // namespace tovelmi
