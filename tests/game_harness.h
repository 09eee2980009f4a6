// SPDX-License-Identifier: MIT
// A game window as start-up makes it, on the headless backend: constructed in a scratch folder of its own
// (its records file lands there), its window created (which sets up the font and draws the title), shown and
// painted once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "game/game_window.h"
#include "platform/embedded_resources.h"
#include "support/scratch_folder.h"

namespace tovelmi::harness {

struct GameOptions {
    std::uint64_t clock = 1'000'000;                     // the virtual clock at construction
    const embedded::Resource* resources = nullptr;      // replaces the built-in resources when set
    std::size_t resourceCount = 0;
    bool replaceResources = false;                      // true: use resources/resourceCount (even none)
};

class GameHarness {
public:
    explicit GameHarness(const std::string& folderName, GameOptions options = {});
    ~GameHarness();
    GameHarness(const GameHarness&) = delete;
    GameHarness& operator=(const GameHarness&) = delete;

    GameWindow& Game() { return *game_; }
    // Destroys the game window as shutdown does (it writes what it writes then); the folder stays until the end.
    void EndGame() { game_.reset(); }
    const std::filesystem::path& Folder() const { return folder_.Path(); }
    bool created() const { return created_; }

private:
    test_support::ScratchFolder folder_;
    std::unique_ptr<GameWindow> game_;
    bool created_ = false;
};

// The scenes of the golden frames and of the README's pictures; each sets the game's fields and draws.
// Five problems solved with 8 of 9 keystrokes credited, 5 typed for 7 x 8, 1:23.45 into the run.
void ShowPlayScene(GameWindow& game);
// A first finished run, 142 digit keys for the 139 needed, in 1:23.45: a new record.
void ShowResultsScene(GameWindow& game);

inline constexpr std::uint32_t kSceneRunTime = 83'456;

}  // namespace tovelmi::harness
