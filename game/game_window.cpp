// SPDX-License-Identifier: MIT
// Construction and destruction of the game window. Both orders matter: the run clock is read before the
// first shuffle and the records are loaded last; the records are written before anything is released, then a
// run left unfinished goes to the practice history.
#include "game/game_window.h"

namespace tovelmi {

GameWindow::GameWindow()
    : Window(),
      screenImage(nullptr),
      backBuffer(nullptr),
      fontAtlas(),
      runStart(0),
      runTime(0),
      deck(nullptr),
      runUnrecorded(false),
      shownIndex(-1),
      shownAt(0),
      lastPlayFrameAt(0) {
    bestTime = kNoRecordTime;
    bestAccuracy = 0.0;
    InstallScreen(&GameWindow::DrawTitle, &GameWindow::Idle, &GameWindow::OnTitleKey);

    deck = new Problem[kDeckSize];
    BuildDeck(deck);

    runStart = timeGetTime();
    ShuffleDeck(deck);

    accuracy = 0.0;
    problemIndex = 0;
    nextIntoA = 0;

    backBuffer = new Image(kScreenWidth, kScreenHeight);
    screenImage = new DibImage(kScreenWidth, kScreenHeight);

    stampA = 0;
    stampB = 0;
    problemKeys = 0;
    runKeys = 0;
    creditedKeys = 0;
    digitA = 0;
    digitB = 0;
    nextIntoA = 0;

    LoadRecords();
}

// fontAtlas and the Window part are destroyed after this body, in that order.
GameWindow::~GameWindow() {
    SaveRecords();
    // A run still going when the program ends counts as abandoned; the records are written first, untouched.
    RecordPracticeRun(false);
    delete[] deck;
    deck = nullptr;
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
