// SPDX-License-Identifier: MIT
// The headless game window for the screen tests and the screenshots.
#include "game_harness.h"

#include "platform/headless/headless.h"
#include "platform/headless/sound_log.h"
#include "sound/sound_engine.h"
#include "sound/sound_slots.h"
#include "support/fresh_process.h"

namespace tovelmi::harness {

GameHarness::GameHarness(const std::string& folderName, GameOptions options) {
    headless::Reset();
    headless::ResetSound();
    if (options.replaceResources) headless::UseResources(options.resources, options.resourceCount);
    if (!folder_.Create(folderName) || !folder_.Enter()) return;
    headless::SetModuleFileName((folder_ / "tovelmi").string());
    headless::SetClock(options.clock);

    game_ = std::make_unique<GameWindow>();
    // The window start-up makes: its class and caption, a 256 x 64 client area centred on the 1024 x 768
    // headless screen, with caption, system menu and minimise box.
    const WindowParams params{GetModuleHandleA(nullptr), nullptr, "Quorvantelisma", 384, 352, 640, 416, "Tovelmi",
                              SW_SHOWNORMAL, 0x06CA0000, 0, nullptr, nullptr};
    created_ = game_->Create(params) == 1;
    if (created_) {
        game_->Show(SW_SHOWNORMAL);
        // The first paint, which the main loop's first message wait would deliver.
        UpdateWindow(game_->hwnd);
    }
}

GameHarness::~GameHarness() {
    game_.reset();
    test_support::ShutDownSound();
    headless::ResetSound();
    folder_.Remove();
    headless::Reset();
}

void ShowPlayScene(GameWindow& game) {
    game.OnTitleKey(VK_RETURN);
    game.drill.deck[4] = Problem{6, 9, 54};
    game.drill.deck[5] = Problem{7, 8, 56};
    game.drill.problemIndex = 5;
    game.drill.runKeys = 9;
    game.drill.creditedKeys = 8;
    game.drill.accuracy = 8.0 / 9.0 * 100.0;
    game.drill.digitA = 0;
    game.drill.digitB = 5;
    game.drill.runStart = timeGetTime() - kSceneRunTime;
    game.DrawPlay();
}

void ShowResultsScene(GameWindow& game) {
    game.bestTime = kNoRecordTime;
    game.bestAccuracy = 0.0;
    game.drill.runTime = kSceneRunTime;
    game.drill.accuracy = 139.0 / 142.0 * 100.0;
    game.drawHandler = &GameWindow::DrawResults;
    game.updateHandler = &GameWindow::Idle;
    game.keyHandler = &GameWindow::OnResultsKey;
    game.DrawResults();
}

}  // namespace tovelmi::harness
