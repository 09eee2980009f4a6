// SPDX-License-Identifier: MIT
// Construction and destruction of the game window. Both orders matter: the run clock is read before the
// first shuffle and the records are loaded last; the records are written before anything is released, then a
// run left unfinished goes to the practice history.
#include "game/game_window.h"

namespace tovelmi {

GameWindow::GameWindow()
    : Window(), screenImage(nullptr), backBuffer(nullptr), fontAtlas(), practice(CurrentPracticeChoice()) {
    bestTime = kNoRecordTime;
    bestAccuracy = 0.0;
    InstallScreen(&GameWindow::DrawTitle, &GameWindow::Idle, &GameWindow::OnTitleKey);

    // The deck is built with the run; this shuffle only advances the generator.
    drill.runStart = timeGetTime();
    drill.Shuffle();
    drill.AddListener(&practiceRecorder);
    if (StateLinesWanted()) drill.AddListener(&stateLines);

    backBuffer = new Image(kScreenWidth, kScreenHeight);
    screenImage = new DibImage(kScreenWidth, kScreenHeight);

    LoadRecords();
    TellTitle();
}

// fontAtlas and the Window part are destroyed after this body, in that order. A practice session never
// changes the record, so it leaves the records file as it found it.
GameWindow::~GameWindow() {
    if (practice.kind == PracticeKind::All) SaveRecords();
    // A run still going when the program ends counts as abandoned; the records are written first, untouched.
    drill.Abandon();
    if (backBuffer != nullptr) {
        delete backBuffer;
        backBuffer = nullptr;
    }
    if (screenImage != nullptr) {
        delete screenImage;
        screenImage = nullptr;
    }
}

}  // namespace tovelmi
