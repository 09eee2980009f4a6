// SPDX-License-Identifier: MIT
// The screen transitions of the game window: each stores the three handlers of the new screen, switches
// the pump where a run starts or ends, and draws the new screen at once. Also the record rule.
#include <cstdint>

#include "game/game_window.h"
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

// The clock starts before the shuffle; the first polled frame draws the play screen.
void GameWindow::StartRun() {
    problemIndex = 0;
    runStart = timeGetTime();
    accuracy = 0.0;
    runTime = 0;
    runKeys = 0;
    creditedKeys = 0;
    digitA = 0;
    digitB = 0;
    nextIntoA = 0;
    problemIndex = 0;
    InstallScreen(&GameWindow::DrawPlay, &GameWindow::CheckAnswer, &GameWindow::OnPlayKey);
    SetPolling(1);
    ShuffleDeck(deck);
    StartPracticeRun();
}

// The results screen with the records alone (run time 0); the pump mode stays as it is.
void GameWindow::ShowRecords() {
    runTime = 0;
    InstallScreen(&GameWindow::DrawResults, &GameWindow::Idle, &GameWindow::OnResultsKey);
    DrawResults();
}

// Polling stays on, so the title is redrawn every frame until a run ends.
void GameWindow::AbandonRun() {
    RecordPracticeRun(false);
    BackToTitle();
}

void GameWindow::EndRun() {
    runTime = timeGetTime() - runStart;
    RecordPracticeRun(true);
    InstallScreen(&GameWindow::DrawResults, &GameWindow::Idle, &GameWindow::OnResultsKey);
    SetPolling(0);
    (this->*drawHandler)();
}

// The pump mode stays as it is: waiting after a finished run, polling after an abandoned one.
void GameWindow::BackToTitle() {
    ClearSaveProblem();
    InstallScreen(&GameWindow::DrawTitle, &GameWindow::Idle, &GameWindow::OnTitleKey);
    DrawTitle();
    InvalidateRect(hwnd, nullptr, 0);
}

// A time of 100 ms or less never sets a record by the first clause, so the records view (0) changes nothing.
// A new record reaches the file at once, so no later ending (a kill, a power loss) can lose it; shutdown
// writes it again.
void GameWindow::ApplyRecordRule() {
    const std::uint32_t t = runTime;
    if (BeatsRecord(t, accuracy, bestTime, bestAccuracy)) {
        bestTime = t;
        bestAccuracy = accuracy;
        SaveRecords();
    }
}

}  // namespace tovelmi
