// SPDX-License-Identifier: MIT
// The game's state as lines of text, for a front end that also tells it in words (the browser page's live
// region for a screen reader): the title's prompt, the problem being asked, "solved", the results and the
// record, each in the screens' own wording. Without a sink nothing is made.
#pragma once

#include <cstdint>

#include "game/drill.h"

namespace tovelmi {

// Where the lines go (UTF-8, one at a time); null: nowhere. Set before the game window is made.
void SetStateLineSink(void (*sink)(const char* line));
bool StateLinesWanted();
// Hands the line to the sink, if there is one.
void TellState(const char* line);

// The lines of the screens: the title's, the results' (the run's time and accuracy once more than 100 ms long)
// and the records view's.
void TellTitle();
void FormatResultLine(char* buffer, std::size_t size, std::uint32_t runTime, double accuracy);
void FormatRecordLine(char* buffer, std::size_t size, std::uint32_t bestTime, double bestAccuracy);

// The listener that tells a run: each problem as it is first shown, "solved" before the next, the result line
// at the end.
class StateLines : public DrillListener {
public:
    void ProblemShown(const Drill& run, std::int32_t index, std::uint32_t at) override;
    void Solved(const Drill& run, std::int32_t index, std::uint32_t at) override;
    void RunEnded(const Drill& run) override;
    void RunAbandoned(const Drill& run) override;

private:
    bool solvedUntold_ = false;  // a problem was solved and the next line says so first
};

}  // namespace tovelmi
