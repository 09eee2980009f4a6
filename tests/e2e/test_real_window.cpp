// SPDX-License-Identifier: MIT
// The real program in a real window: each test starts its own Xvfb (with openbox where the window manager
// matters), runs a private copy of the built executable there and plays it through real key events, reading
// the screen through the font atlas; closing goes through WM_DELETE_WINDOW, the window manager or SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <X11/Xatom.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "frame.h"
#include "game_instance.h"
#include "keyboard.h"
#include "player.h"
#include "real_window_checks.h"
#include "real_window_fixture.h"
#include "support/screen_text.h"
#include "support/screens.h"
#include "virtual_screen.h"
#include "x_window.h"

namespace tovelmi::e2e {

using namespace test_support;
namespace {

using namespace std::chrono_literals;

constexpr auto kScreenTimeout = 5s;  // a key to the screen it leads to

class RealWindow : public RealWindowFixture {
protected:
    RealWindow()
        : RealWindowFixture({.executable = TOVELMI_GAME_EXECUTABLE,
                             .cue = TOVELMI_GAME_CUE,
                             .goldenFolder = TOVELMI_GOLDEN_DIR,
                             .outputFolder = TOVELMI_TEST_OUTPUT_DIR,
                             // launch to a mapped window, generous for sanitizer builds
                             .timeouts = {.start = 15s, .screen = kScreenTimeout, .exit = 10s},
                             .watchRunTime = true}) {}
};

TEST_F(RealWindow, TitleEqualsGoldenFrameInCentredWindowAndCloseSavesNoRecord) {
    StartScreen(false);
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    // 1024 x 768 screen: the client rectangle is (384, 352) to (640, 416).
    ExpectClientAt(game, 384, 352);
    ExpectGolden("title");
    EXPECT_TRUE(ReadTitle(Reader(), *Play().Capture()).IsTitle());
    // Keys other than Enter and Shift do nothing on the title.
    Type("a");
    Type("Escape");
    Type("space");
    ExpectGolden("title", 500ms);

    FileWrites writes(copy_.Folder());
    ASSERT_TRUE(AcceptsDeleteWindow(X(), game->WindowId())) << "WM_PROTOCOLS lacks WM_DELETE_WINDOW";
    ASSERT_TRUE(SendDeleteWindow(X(), game->WindowId()));
    ExpectExit(game, 0);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kNoRecordFile);
}

TEST_F(RealWindow, EnterStartsRunEscAbandonsShiftShowsRecords) {
    StartScreen(false);
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    ExpectGolden("title");

    Type("Return");
    const auto first = WaitForPlay("0% 0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->entry, "0");
    EXPECT_EQ(first->lastProblem, "");
    EXPECT_EQ(first->lastAnswer, "");
    ASSERT_TRUE(ParseShownTime(first->time)) << first->time;
    // One digit shows in the tens place of the entry.
    const int digit = first->firstFactor * first->secondFactor >= 10 ? (first->firstFactor * first->secondFactor / 10 + 1) % 10 : 0;
    Type(std::to_string(digit));
    EXPECT_TRUE(Play().WaitForFrame([&](const Frame& f) { return ReadPlay(Reader(), f).entry == std::to_string(digit * 10); },
                                    kScreenTimeout))
        << "the entry did not show " << digit * 10;

    Type("Escape");
    ExpectGolden("title");

    // Shift shows the records alone; there is none yet.
    Type("Shift_L");
    ExpectGolden("records_view_no_record");
    const auto records = WaitForRecordsView();
    ASSERT_TRUE(records);
    EXPECT_EQ(records->recordAccuracy, "HI 0.00%");
    EXPECT_EQ(records->recordTime, "1193:02:47:29");
    EXPECT_EQ(records->clear, "");
    EXPECT_EQ(records->runTime, "");
    EXPECT_EQ(records->runAccuracy, "");
    EXPECT_EQ(records->newScore, "");

    Type("Escape");
    ExpectGolden("title");
    // A new run starts from nothing.
    Type("Return");
    const auto again = WaitForPlay("0% 0");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->lastProblem, "");
    EXPECT_EQ(again->entry, "0");
    Type("Escape");
    ExpectGolden("title");

    ASSERT_TRUE(SendDeleteWindow(X(), game->WindowId()));
    ExpectExit(game, 0);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kNoRecordFile) << "an abandoned run must not be recorded";
}

TEST_F(RealWindow, WholeRunToResultsThenCloseWritesRecordOnce) {
    StartScreen(false);
    FileWrites writes(copy_.Folder());
    ASSERT_TRUE(writes.Watching());
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    ExpectGolden("title");
    const auto shown = PlayWholeRun();
    ASSERT_TRUE(shown);

    // The record reaches the file the moment the results set it, and again when the program ends.
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    ExpectRecordOfRun(copy_.RecordsFile(), *shown);
    // Enter leaves the results for the title.
    Type("Return");
    ExpectGolden("title");
    ASSERT_TRUE(SendDeleteWindow(X(), game->WindowId()));
    ExpectExit(game, 0);
    EXPECT_EQ(writes.Count("Save.dat"), 2);
    ExpectRecordOfRun(copy_.RecordsFile(), *shown);
    const std::string saved = ReadFile(copy_.RecordsFile());

    // The next launch shows the record in its records view and saves it unchanged.
    GameProcess* next = Launch();
    ASSERT_TRUE(next);
    ExpectGolden("title");
    Type("Shift_L");
    const auto records = WaitForRecordsView();
    ASSERT_TRUE(records);
    EXPECT_EQ(records->recordAccuracy, "HI 99.29%");
    EXPECT_EQ(ParseShownTime(records->recordTime), shown);
    EXPECT_EQ(records->clear, "");
    EXPECT_EQ(records->runTime, "");
    EXPECT_EQ(records->newScore, "");
    ASSERT_TRUE(SendDeleteWindow(X(), next->WindowId()));
    ExpectExit(next, 0);
    EXPECT_EQ(writes.Count("Save.dat"), 3);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), saved);
}

TEST_F(RealWindow, SigtermSavesTheRecord) {
    StartScreen(false);
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    const auto shown = PlayWholeRun();
    ASSERT_TRUE(shown);
    FileWrites writes(copy_.Folder());
    game->Process().Signal(SIGTERM);
    ExpectExit(game, 0);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    ExpectRecordOfRun(copy_.RecordsFile(), *shown);
}

TEST_F(RealWindow, StartedFromAnotherFolderKeepsRecordsBesideExecutable) {
    const std::string stored = RecordFileBytes(754321, 97.887324);
    WriteFile(copy_.RecordsFile(), stored);
    const fs::path elsewhere = copy_.Root() / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string decoy = RecordFileBytes(4321, 50.0);
    WriteFile(elsewhere / "Save.dat", decoy);
    FileWrites besideExecutable(copy_.Folder());
    FileWrites inWorkingDirectory(elsewhere);

    StartScreen(false);
    GameProcess* game = Launch(true, elsewhere);
    ASSERT_TRUE(game);
    ExpectGolden("title");
    Type("Shift_L");
    const auto records = WaitForRecordsView();
    ASSERT_TRUE(records);
    EXPECT_EQ(records->recordAccuracy, "HI 97.89%");
    EXPECT_EQ(records->recordTime, FormatTime(754321));
    ASSERT_TRUE(SendDeleteWindow(X(), game->WindowId()));
    ExpectExit(game, 0);

    EXPECT_EQ(besideExecutable.Count("Save.dat"), 1);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), stored);
    EXPECT_EQ(inWorkingDirectory.Count("Save.dat"), 0);
    EXPECT_EQ(ReadFile(elsewhere / "Save.dat"), decoy);
}

TEST_F(RealWindow, SecondLaunchExitsAtOnceWhileFirstGoesOn) {
    StartScreen(false);
    GameProcess* first = Launch();
    ASSERT_TRUE(first);
    ExpectGolden("title");

    const auto seconds = ExpectSecondStartEndsAtOnce();
    ASSERT_TRUE(seconds);
    RecordProperty("second_instance_seconds", std::to_string(*seconds));
    EXPECT_LT(*seconds, 2.0);

    // The first instance goes on undisturbed.
    ExpectGolden("title");
    Type("Return");
    WaitForPlay("0% 0");
    Type("Escape");
    ExpectGolden("title");
    ASSERT_TRUE(SendDeleteWindow(X(), first->WindowId()));
    ExpectExit(first, 0);
}

TEST_F(RealWindow, UnderOpenboxClientIsCentredKeysArriveAndCloseSaves) {
    StartScreen(true);
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    // The manager has framed the window: its parent is a frame, and the frame has a title bar.
    const auto geometry = ClientGeometry(X(), game->WindowId());
    ASSERT_TRUE(geometry);
    EXPECT_NE(geometry->parent, DefaultRootWindow(X())) << "the window was not reparented into a frame";
    const auto extents =
        ReadWindowProperty(X(), game->WindowId(), XInternAtom(X(), "_NET_FRAME_EXTENTS", False), XA_CARDINAL);
    ASSERT_TRUE(extents && extents->size() == 4);
    EXPECT_GT((*extents)[2], 0u) << "no title bar above the client";
    // It is the client area that is centred, not the frame.
    ExpectClientAt(game, 384, 352);
    ExpectGolden("title");

    const auto shown = PlayWholeRun();
    ASSERT_TRUE(shown);
    FileWrites writes(copy_.Folder());
    // The manager's close: wmctrl asks openbox (_NET_CLOSE_WINDOW), which sends WM_DELETE_WINDOW.
    CloseThroughWindowManager();
    ExpectExit(game, 0);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    ExpectRecordOfRun(copy_.RecordsFile(), *shown);
}

}  // namespace
}  // namespace tovelmi::e2e
