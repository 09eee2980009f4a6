// SPDX-License-Identifier: MIT
// The practice history's listener of a run: it notes each solved problem with the time from the first frame
// that showed it to the frame that accepted it and the digits typed for it, and hands the run to the history
// file when it ends or is abandoned.
#pragma once

#include <cstdint>
#include <string>

#include "game/drill.h"
#include "history/practice_history.h"

namespace tovelmi {

class PracticeRecorder : public DrillListener {
public:
    void RunStarted(const Drill& run) override;
    void ProblemShown(const Drill& run, std::int32_t index, std::uint32_t at) override;
    void DigitTyped(const Drill& run, std::int32_t digit) override;
    void Solved(const Drill& run, std::int32_t index, std::uint32_t at) override;
    void RunEnded(const Drill& run) override;
    void RunAbandoned(const Drill& run) override;

    // The run being noted; its lines reach the history file when it ends or is abandoned.
    PracticeRun practiceRun;

private:
    void Record(bool finished);

    std::uint32_t shownAt_ = 0;  // clock reading of the first frame that showed the current problem
    std::string digits_;         // digits typed for the current problem
};

}  // namespace tovelmi
