// SPDX-License-Identifier: MIT
// The practice history's listener of a run: the wall clock names the run, the play frames' clock readings
// time its problems.
#include "game/practice_record.h"

#include "history/history_file.h"
#include "platform/platform.h"

namespace tovelmi {

void PracticeRecorder::RunStarted(const Drill& run) {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    practiceRun.start = FormatRunStart(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                                       now.wMilliseconds);
    practiceRun.finished = false;
    practiceRun.practice = run.practice;
    practiceRun.problems.clear();
    practiceRun.runMs = 0;
    digits_.clear();
}

void PracticeRecorder::ProblemShown(const Drill&, std::int32_t, std::uint32_t at) { shownAt_ = at; }

void PracticeRecorder::DigitTyped(const Drill&, std::int32_t digit) { digits_ += static_cast<char>('0' + digit); }

void PracticeRecorder::Solved(const Drill& run, std::int32_t index, std::uint32_t at) {
    if (index >= 0 && index < run.Length()) {
        const Problem& problem = run.deck[static_cast<std::size_t>(index)];
        practiceRun.problems.push_back(
            SolvedProblem{index, problem.firstFactor, problem.secondFactor, at - shownAt_, digits_});
    }
    digits_.clear();
}

// A finished run keeps its time as the results show it.
void PracticeRecorder::RunEnded(const Drill& run) {
    practiceRun.runMs = run.runTime;
    Record(true);
}

void PracticeRecorder::RunAbandoned(const Drill&) { Record(false); }

void PracticeRecorder::Record(bool finished) {
    practiceRun.finished = finished;
    if (!finished) practiceRun.runMs = 0;
    RecordRun(practiceRun);
    practiceRun.problems.clear();
}

}  // namespace tovelmi
