// SPDX-License-Identifier: MIT
// The fixture of every test of the real program in a real window (the Linux build, the Windows build under
// Wine, the Linux build under valgrind): a private copy of the program, its own Xvfb (with openbox when asked),
// launching and focusing the program, typing, expecting golden frames and screens, playing a whole run, and
// on failure the copy kept, pictures of what was seen and the program's output. What differs between them is
// how the program is launched and how long it may take.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "frame.h"
#include "game_instance.h"
#include "keyboard.h"
#include "player.h"
#include "support/screens.h"
#include "virtual_screen.h"

namespace tovelmi::e2e {

struct RealWindowTimeouts {
    std::chrono::milliseconds start{15'000};  // launch to a mapped window
    std::chrono::milliseconds screen{5'000};  // a key to the screen it leads to
    std::chrono::milliseconds exit{10'000};   // a close or a signal to the program's end
    std::chrono::milliseconds windowPoll{5};  // how often the window is looked for
};

// The command and environment that start the copy's program on the screen, in `workingDirectory` (the copy's
// own folder when empty). The fixture adds where its output goes.
using Launcher =
    std::function<SpawnOptions(const GameCopy& copy, const VirtualScreen& screen, const fs::path& workingDirectory)>;

// The Linux build as GameProcess::Launch starts it, behind `wrapper` (valgrind and its options) when given.
Launcher NativeLauncher(std::vector<std::string> wrapper = {});

struct RealWindowSetup {
    fs::path executable;  // copied with the cue into the test's own folder
    fs::path cue;
    fs::path goldenFolder;  // golden frames, <name>.png
    fs::path outputFolder;  // pictures of a failing test; empty: the copy's folder (kept on failure)
    RealWindowTimeouts timeouts;
    Launcher launcher = NativeLauncher();
    bool watchRunTime = false;  // a whole run's shown time must match the player's own watch within 1 s
};

class RealWindowFixture : public ::testing::Test {
protected:
    explicit RealWindowFixture(RealWindowSetup setup) : setup_(std::move(setup)) {}

    void SetUp() override;
    void TearDown() override;

    // Xvfb, with openbox managing the windows when asked; a test starts one before its first launch.
    void StartScreen(bool windowManager);
    Display* X() const { return screen_.Connection(); }
    const RealWindowTimeouts& Timeouts() const { return setup_.timeouts; }
    void SetLauncher(Launcher launcher) { setup_.launcher = std::move(launcher); }

    // Starts the program without waiting for its window; its output goes to tovelmi-<n>.log in the copy.
    GameProcess* Start(const fs::path& workingDirectory = {});
    // Waits (the start time-out unless given) for the program's window; the player then looks at it and,
    // with `focus`, the window gets the input focus.
    bool WaitForWindow(GameProcess* game, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                       bool focus = true);
    // Start and WaitForWindow: the program, or nothing (a failure is added) when no window appeared.
    GameProcess* Launch(bool focus = true, const fs::path& workingDirectory = {});
    // Without a window manager the test hands the focus over itself; openbox focuses a new window by itself,
    // and is asked to activate it (as a click on it would) should it not.
    void Focus(GameProcess* game);

    Player& Play() { return *player_; }
    Keyboard& Keys() { return *keyboard_; }
    void Type(const std::string& key);

    // Waits for the window to show a golden frame and, with `hold`, to keep showing it that long; on a
    // mismatch keeps the actual and the expected picture.
    void ExpectGolden(const std::string& name, std::chrono::milliseconds hold = std::chrono::milliseconds(0));
    // The client area must come to rest at (x, y), 256 x 64, and stay there (a window manager may place the
    // window first and have it moved back).
    void ExpectClientAt(GameProcess* game, int x, int y);
    // Keeps a picture of a frame that a failing check of this test read.
    void SaveOnFailure(const Frame& frame, const std::string& name) { saved_.emplace_back(name, frame); }

    // Waits for a frame that `accept` takes; a failure names `what` when none came.
    bool WaitFor(const std::function<bool(const Frame&)>& accept, const std::string& what,
                 std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    bool WaitForTitle(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // The play screen with a problem and this status ("accuracy% solved"), or nothing (a failure is added).
    std::optional<test_support::PlayText> WaitForPlay(const std::string& status);
    // The records view alone (no run results on it), or nothing (a failure is added).
    std::optional<test_support::ResultsText> WaitForRecordsView();

    // The program must end with `code` within the exit time-out (or `timeout`).
    void ExpectExit(GameProcess* game, int code, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // A second start while the program runs must end within the exit time-out with -1 (the low byte 255 for a
    // Unix parent), showing no window, and leave the first instance's window the only one; answers how long
    // it took in seconds, or nothing when it did not end.
    std::optional<double> ExpectSecondStartEndsAtOnce();
    // The window manager's close: wmctrl asks openbox (_NET_CLOSE_WINDOW), which sends WM_DELETE_WINDOW.
    void CloseThroughWindowManager();

    // A whole run from the play screen's first problem to the results screen, one wrong digit and the odd
    // problems on the numeric pad, checked against the player's count of keys; answers the run time the
    // screen shows, in hundredths, which the record must hold.
    std::optional<unsigned> PlayRun();
    // Enter on the title, then PlayRun.
    std::optional<unsigned> PlayWholeRun();

    GameCopy copy_;
    VirtualScreen screen_;
    std::optional<Keyboard> keyboard_;
    std::vector<std::unique_ptr<GameProcess>> games_;
    std::optional<Player> player_;
    std::vector<std::pair<std::string, Frame>> saved_;

private:
    fs::path PicturePath(const std::string& name) const;

    RealWindowSetup setup_;
};

}  // namespace tovelmi::e2e
