// SPDX-License-Identifier: MIT
// One run of the drill: its deck and order, the answer entry with its two slots and order stamps, the key
// counts, the accuracy, the times and the record rule. It reads no clock and draws nothing: the clock
// readings are handed in by the game window, which owns the run, shows it and forwards the keys and frames.
// Whoever wants to follow a run (the practice history) listens to its events.
#pragma once

#include <cstdint>
#include <vector>

#include "game/answer_entry.h"
#include "game/problem_deck.h"

namespace tovelmi {

class Drill;

// The events of a run, in the order a whole run gives them: started, then for each problem shown, its digits
// typed and solved; then ended. A run left early ends with abandoned instead. Each has an empty default.
class DrillListener {
public:
    virtual ~DrillListener() = default;
    // The deck is dealt: its order is the run's.
    virtual void RunStarted(const Drill& run);
    // The first frame that showed the problem at `index`, with that frame's clock reading.
    virtual void ProblemShown(const Drill& run, std::int32_t index, std::uint32_t at);
    virtual void DigitTyped(const Drill& run, std::int32_t digit);
    // The problem at `index` accepted in the frame whose clock reading was `at`.
    virtual void Solved(const Drill& run, std::int32_t index, std::uint32_t at);
    virtual void RunEnded(const Drill& run);
    virtual void RunAbandoned(const Drill& run);
};

// What a key did to the run.
enum class DrillKey { Digit, Cleared, Leave };

class Drill {
public:
    // The deck holds every fact in the canonical order until a practice chooses others.
    Drill();

    // Up to four listeners; a fifth is not added.
    void AddListener(DrillListener* listener);

    // The run's problems (in any order; the deal shuffles them). The run's length is their number.
    void UseFacts(const std::vector<Problem>& facts);
    std::int32_t Length() const { return static_cast<std::int32_t>(deck.size()); }
    // The digit keys a run without a wrong key needs: one per digit of each product.
    std::int32_t NeededKeys() const;

    // The first steps of a run's start: the counters cleared, the clock reading kept as its start.
    void Start(std::uint32_t now);
    // The last step of a run's start: the deck shuffled; the run is under way.
    void Deal();
    void Shuffle() { ShuffleDeck(deck.data(), deck.size()); }
    bool UnderWay() const { return underWay_; }

    // A key-down during the run: a digit fills a slot, any other key clears the entry; Esc asks to leave.
    DrillKey Key(std::int32_t key);
    // A non-digit key's clear: the slots and the toggle; the stamps and counts stay.
    void ClearEntry();
    // The full clear after a solved problem.
    void ClearEntryFully();

    // A frame of the play screen was drawn with this clock reading.
    void NoteFrame(std::uint32_t now);
    // When the entry equals the current product: the keys credited and the accuracy recomputed; true then.
    bool Accept();
    // Past the accepted problem; true when that was the last.
    bool Advance();
    // The run's time once its last problem is solved.
    void StopClock(std::uint32_t now) { runTime = now - runStart; }
    // The end of a finished run, told to the listeners; or of a run left under way.
    void End();
    void Abandon();

    // The record rule: whether this run's time and accuracy replace the record given.
    bool SetsRecord(std::uint32_t bestTime, double bestAccuracy) const;

    // The problems in this run's order.
    std::vector<Problem> deck;
    // A practice run (chosen facts) never touches the record.
    bool practice = false;
    // Times of the run: its start and, once over, its length.
    std::uint32_t runStart = 0;
    std::uint32_t runTime = 0;
    // Accuracy in percent of this run so far.
    double accuracy = 0.0;
    // Answer entry: the two digit slots, which one the next digit fills, and their order stamps.
    std::int32_t digitA = 0;
    std::int32_t digitB = 0;
    std::int32_t nextIntoA = 0;
    // Keystrokes: digits typed in the run and digits credited so far; the slots' order stamps, counted by
    // the digits typed for this problem.
    std::int32_t runKeys = 0;
    std::int32_t creditedKeys = 0;
    std::int32_t stampA = 0;
    std::int32_t stampB = 0;
    std::int32_t problemKeys = 0;
    // The problem being shown, 0 to the run's length.
    std::int32_t problemIndex = 0;

private:
    // Whoever listens: the practice history, and a test's own now and then.
    DrillListener* listeners_[4] = {};
    int listenerCount_ = 0;
    bool underWay_ = false;
    std::int32_t shownIndex_ = -1;  // the problem the last frame showed, -1 before the run's first frame
    std::uint32_t lastFrameAt_ = 0;
};

}  // namespace tovelmi
