// SPDX-License-Identifier: MIT
// The application object: the game window with the drill's state, its images and records, and the three
// handler slots whose contents are the current screen.
#pragma once

#include <cstdint>
#include <string>

#include "game/problem_deck.h"
#include "history/practice_history.h"
#include "platform/platform.h"
#include "render/dib_image.h"
#include "render/image.h"
#include "window/window.h"

namespace tovelmi {

class GameWindow;
using DrawHandler = void (GameWindow::*)();
using UpdateHandler = void (GameWindow::*)();
using KeyHandler = void (GameWindow::*)(std::int32_t key);

inline constexpr std::uint32_t kNoRecordTime = 0xFFFFFFFFu;
inline constexpr std::int32_t kScreenWidth = 256;
inline constexpr std::int32_t kScreenHeight = 64;

class GameWindow : public Window {
public:
    GameWindow();
    ~GameWindow() override;

    // Message handling of the game window.
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // Screens: each draws its whole screen into backBuffer and presents it.
    void DrawTitle();
    void DrawPlay();
    void DrawResults();

    // Key handlers of the title, play and results screens.
    void OnTitleKey(std::int32_t key);
    void OnPlayKey(std::int32_t key);
    void OnResultsKey(std::int32_t key);

    // Update handlers: nothing, or the answer check of a run.
    void Idle();
    void CheckAnswer();

    void ApplyRecordRule();

    // Text, presentation and painting.
    void DrawString(const char* text, std::int32_t advance, std::int32_t x, std::int32_t y);
    void SetUpFont();
    void Present();
    void PaintWindow();

    // Holds the main loop to the given frame rate.
    void PaceFrame(int framesPerSecond);

    // Records exchange with the records file: 0 reads it, non-zero writes it.
    void ExchangeRecords(int write);
    void LoadRecords() { ExchangeRecords(0); }
    void SaveRecords() { ExchangeRecords(1); }
    // Gives the window its own caption back after a failed save changed it.
    void ClearSaveProblem();

    // Pictures: the presented section, the buffer each screen is drawn into, and the font.
    DibImage* screenImage;
    Image* backBuffer;
    Image fontAtlas;
    // Times of the run (its start and, once over, its length) and the record's time.
    std::uint32_t runStart;
    std::uint32_t runTime;
    std::uint32_t bestTime;
    // The 81 problems in this run's order.
    Problem* deck;
    // Accuracies in percent: the record's, and this run's so far.
    double bestAccuracy;
    double accuracy;
    // Answer entry: the two digit slots, which one the next digit fills, and their order stamps.
    std::int32_t digitA;
    std::int32_t digitB;
    std::int32_t nextIntoA;
    // Keystrokes: digits typed in the run and digits needed so far; the slots' order stamps, counted by
    // the digits typed for this problem.
    std::int32_t runKeys;
    std::int32_t creditedKeys;
    std::int32_t stampA;
    std::int32_t stampB;
    std::int32_t problemKeys;
    // The problem being shown, 0 to 80.
    std::int32_t problemIndex;
    // The current screen: its update, draw and key handlers.
    UpdateHandler updateHandler;
    DrawHandler drawHandler;
    KeyHandler keyHandler;

    // The practice history of the current run: each solved problem with the time from the first frame that
    // showed it to the frame that accepted it, and the digits typed for it. Kept beside the drill's fields,
    // which it only reads; the run's lines reach the history file when it ends or is abandoned.
    PracticeRun practiceRun;
    bool runUnrecorded;             // practiceRun holds a run not written yet
    std::int32_t shownIndex;        // the problem the last play frame showed, -1 before the run's first
    std::uint32_t shownAt;          // clock reading of the first frame that showed it
    std::uint32_t lastPlayFrameAt;  // clock reading of the last play frame
    std::string problemDigits;      // digits typed for the current problem

private:
    void InstallScreen(DrawHandler draw, UpdateHandler update, KeyHandler key);
    void StartRun();
    void ShowRecords();
    void AbandonRun();
    void EndRun();
    void BackToTitle();
    void ClearEntry();
    void StartPracticeRun();
    void NotePlayFrame(std::uint32_t now);
    void NoteSolved();
    void RecordPracticeRun(bool finished);
};

}  // namespace tovelmi
