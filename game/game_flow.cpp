// SPDX-License-Identifier: MIT
// The screen transitions of the game window: each stores the three handlers of the new screen, switches
// the pump where a run starts or ends, and draws the new screen at once. Also the record rule.
#include <cstdint>

#include "game/game_window.h"
#include "game/state_lines.h"
#include "records/record_store.h"

namespace tovelmi {

void GameWindow::OnTitleKey(std::int32_t key) {
    if (key == VK_RETURN) {
        StartRun();
    } else if (key == VK_SHIFT) {
        ShowRecords();
    }
}

void GameWindow::OnResultsKey(std::int32_t key) {
    if (key == VK_RETURN || key == VK_ESCAPE) BackToTitle();
}

void GameWindow::Idle() {}

// The current screen is nothing but these three slots.
void GameWindow::InstallScreen(DrawHandler draw, UpdateHandler update, KeyHandler key) {
    drawHandler = draw;
    updateHandler = update;
    keyHandler = key;
}

// The clock starts before the shuffle; the first polled frame draws the play screen. A practice takes its
// facts afresh just before the shuffle.
void GameWindow::StartRun() {
    drill.Start(timeGetTime());
    InstallScreen(&GameWindow::DrawPlay, &GameWindow::CheckAnswer, &GameWindow::OnPlayKey);
    SetPolling(1);
    practice = CurrentPracticeChoice();
    if (practice.kind != PracticeKind::All) {
        drill.UseFacts(ChooseFacts(practice));
        drill.practice = true;
    } else if (drill.practice) {
        // Back to every fact after a practice (the browser's controls can change the kind between runs).
        drill.UseFacts(ChooseFacts(practice));
        drill.practice = false;
    }
    drill.Deal();
}

// The results screen with the records alone (run time 0); the pump mode stays as it is.
void GameWindow::ShowRecords() {
    drill.runTime = 0;
    InstallScreen(&GameWindow::DrawResults, &GameWindow::Idle, &GameWindow::OnResultsKey);
    DrawResults();
    if (StateLinesWanted()) {
        char text[600];
        FormatRecordLine(text, sizeof text, bestTime, bestAccuracy);
        TellState(text);
    }
}

// Polling stays on, so the title is redrawn every frame until a run ends. The title is on the screen before
// the run reaches the history file.
void GameWindow::AbandonRun() {
    BackToTitle();
    drill.Abandon();
}

// The results are on the screen before the record or the history reaches the disk.
void GameWindow::EndRun() {
    drill.StopClock(timeGetTime());
    InstallScreen(&GameWindow::DrawResults, &GameWindow::Idle, &GameWindow::OnResultsKey);
    SetPolling(0);
    (this->*drawHandler)();
    drill.End();
}

// The pump mode stays as it is: waiting after a finished run, polling after an abandoned one.
void GameWindow::BackToTitle() {
    ClearSaveProblem();
    InstallScreen(&GameWindow::DrawTitle, &GameWindow::Idle, &GameWindow::OnTitleKey);
    DrawTitle();
    InvalidateRect(hwnd, nullptr, 0);
    TellTitle();
}

// A practice never sets or changes the record.
bool GameWindow::TakeRecord() {
    if (drill.practice || !drill.SetsRecord(bestTime, bestAccuracy)) return false;
    bestTime = drill.runTime;
    bestAccuracy = drill.accuracy;
    return true;
}

// A new record reaches the file at once, so no later ending (a kill, a power loss) can lose it; shutdown
// writes it again.
void GameWindow::ApplyRecordRule() {
    if (TakeRecord()) SaveRecords();
}

}  // namespace tovelmi
