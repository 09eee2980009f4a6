// SPDX-License-Identifier: MIT
// The application object: the game window with its run of the drill, its images and records, and the three
// handler slots whose contents are the current screen. It forwards keys and frames to the run.
#pragma once

#include <cstdint>
#include <string>

#include "game/drill.h"
#include "game/practice_choice.h"
#include "game/practice_record.h"
#include "game/problem_deck.h"
#include "game/state_lines.h"
#include "platform/platform.h"
#include "render/dib_image.h"
#include "render/image.h"
#include "records/record_store.h"
#include "window/window.h"

namespace tovelmi {

class GameWindow;
using DrawHandler = void (GameWindow::*)();
using UpdateHandler = void (GameWindow::*)();
using KeyHandler = void (GameWindow::*)(std::int32_t key);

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
    // The record: its time (kNoRecordTime: none) and its accuracy in percent.
    std::uint32_t bestTime;
    double bestAccuracy;
    // The run of the drill: the deck and its order, the entry, the counts, the accuracy and the times.
    Drill drill;
    // The kind of run this session plays; a practice session never writes the records file.
    PracticeChoice practice;
    // The current screen: its update, draw and key handlers.
    UpdateHandler updateHandler;
    DrawHandler drawHandler;
    KeyHandler keyHandler;

    // The practice history, a listener of the run's events.
    PracticeRecorder practiceRecorder;
    // The run told as lines of text, heard only where a front end takes them.
    StateLines stateLines;

private:
    void InstallScreen(DrawHandler draw, UpdateHandler update, KeyHandler key);
    void StartRun();
    void ShowRecords();
    void AbandonRun();
    void EndRun();
    void BackToTitle();
    // The record rule applied to the run just shown; true when it set a new record, not saved yet.
    bool TakeRecord();
};

}  // namespace tovelmi
