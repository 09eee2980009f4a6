// SPDX-License-Identifier: MIT
// The game window's part in the practice history: it notes each solved problem of a run from the clock
// readings the play screen already takes, and hands the run to the history when it ends or is abandoned.
#include "game/game_window.h"
#include "history/history_file.h"

namespace tovelmi {

void GameWindow::StartPracticeRun() {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    practiceRun.start = FormatRunStart(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                                       now.wMilliseconds);
    practiceRun.finished = false;
    practiceRun.problems.clear();
    practiceRun.runMs = 0;
    runUnrecorded = true;
    shownIndex = -1;
    problemDigits.clear();
}

// Called by each play frame with the reading it shows: the first frame of a problem is the moment it is shown.
void GameWindow::NotePlayFrame(std::uint32_t now) {
    lastPlayFrameAt = now;
    if (problemIndex != shownIndex) {
        shownIndex = problemIndex;
        shownAt = now;
    }
}

// The answer is accepted in the frame just drawn, so that frame's reading is the moment of acceptance.
void GameWindow::NoteSolved() {
    if (runUnrecorded && problemIndex >= 0 && problemIndex < kDeckSize) {
        const Problem& problem = deck[problemIndex];
        practiceRun.problems.push_back(SolvedProblem{problemIndex, problem.firstFactor, problem.secondFactor,
                                                     lastPlayFrameAt - shownAt, problemDigits});
    }
    problemDigits.clear();
}

void GameWindow::RecordPracticeRun(bool finished) {
    if (!runUnrecorded) return;
    runUnrecorded = false;
    practiceRun.finished = finished;
    practiceRun.runMs = finished ? runTime : 0;
    RecordRun(practiceRun);
    practiceRun.problems.clear();
}

}  // namespace tovelmi
