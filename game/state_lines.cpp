// SPDX-License-Identifier: MIT
// The state lines: made with the screens' own formatting, handed to the sink one by one.
#include "game/state_lines.h"

#include <cstdio>

#include "game/screen_layouts.h"

namespace tovelmi {

namespace {

void (*stateLineSink)(const char* line) = nullptr;

}  // namespace

void SetStateLineSink(void (*sink)(const char* line)) { stateLineSink = sink; }

bool StateLinesWanted() { return stateLineSink != nullptr; }

void TellState(const char* line) {
    if (stateLineSink != nullptr) stateLineSink(line);
}

void TellTitle() {
    if (!StateLinesWanted()) return;
    char text[64];
    std::snprintf(text, sizeof text, "%s. %s", kTitleName, kTitlePrompt);
    TellState(text);
}

void FormatResultLine(char* buffer, std::size_t size, std::uint32_t runTime, double accuracy) {
    // As the results screen: "CLEAR!" for a run, its accuracy and time only past 100 ms.
    if (runTime <= 100) {
        std::snprintf(buffer, size, "%s", runTime != 0 ? "CLEAR!" : "");
        return;
    }
    char percent[512];
    char time[32];
    FormatAccuracy(percent, sizeof percent, accuracy);
    FormatTime(time, sizeof time, runTime);
    std::snprintf(buffer, size, "CLEAR! %s %s", percent, time);
}

void FormatRecordLine(char* buffer, std::size_t size, std::uint32_t bestTime, double bestAccuracy) {
    char percent[512];
    char time[32];
    FormatAccuracy(percent, sizeof percent, bestAccuracy);
    FormatTime(time, sizeof time, bestTime);
    std::snprintf(buffer, size, "HI %s %s", percent, time);
}

void StateLines::ProblemShown(const Drill& run, std::int32_t index, std::uint32_t) {
    if (!StateLinesWanted() || index < 0 || index >= run.Length()) return;
    char problem[64];
    char text[80];
    FormatProblem(problem, sizeof problem, run.deck[static_cast<std::size_t>(index)]);
    std::snprintf(text, sizeof text, "%s%s", solvedUntold_ ? "solved. " : "", problem);
    solvedUntold_ = false;
    TellState(text);
}

// Said at once, and again before the next problem, so that a reader that takes only the newest line hears it.
void StateLines::Solved(const Drill&, std::int32_t, std::uint32_t) {
    if (!StateLinesWanted()) return;
    solvedUntold_ = true;
    TellState("solved");
}

void StateLines::RunEnded(const Drill& run) {
    solvedUntold_ = false;
    if (!StateLinesWanted()) return;
    char result[600];
    char text[620];
    FormatResultLine(result, sizeof result, run.runTime, run.accuracy);
    std::snprintf(text, sizeof text, "solved. %s", result);
    TellState(text);
}

void StateLines::RunAbandoned(const Drill&) { solvedUntold_ = false; }

}  // namespace tovelmi
