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
#include "screen_text.h"
#include "screens.h"
#include "virtual_screen.h"
#include "x_window.h"

namespace tovelmi::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 15s;  // launch to a mapped window, generous for sanitizer builds
constexpr auto kScreenTimeout = 5s;  // a key to the screen it leads to
constexpr auto kExitTimeout = 10s;

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Reader().Loaded()) << "the font atlas (TGA resource 104) is not in the resource table";
        std::string error;
        ASSERT_TRUE(copy_.Create(TOVELMI_GAME_EXECUTABLE, TOVELMI_GAME_CUE, &error)) << error;
    }

    void TearDown() override {
        for (auto& game : games_) game->Process().Kill();
        if (HasFailure()) {
            copy_.Keep();
            fs::create_directories(TOVELMI_TEST_OUTPUT_DIR);
            for (const auto& [name, frame] : saved_) {
                const std::string path = std::string(TOVELMI_TEST_OUTPUT_DIR) + "/e2e-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                         name + ".png";
                SavePng(frame, path);
                std::cout << "picture of the " << name << " screen: " << path << "\n";
            }
            std::cout << "kept for inspection: " << copy_.Root() << "\n";
            for (auto& game : games_) std::cout << "program output:\n" << game->Log() << "\n";
        }
    }

    void StartScreen(bool windowManager) {
        std::string error;
        ASSERT_TRUE(screen_.Start(copy_.Root().string(), windowManager, &error)) << error;
        keyboard_.emplace(screen_.DisplayName(), screen_.Connection());
    }

    Display* X() const { return screen_.Connection(); }

    // Starts the program and waits for its window; with `focus`, gives the window the input focus (done by
    // the window manager when there is one).
    GameProcess* Launch(bool focus = true, const fs::path& workingDirectory = {}) {
        auto game = std::make_unique<GameProcess>();
        std::string error;
        EXPECT_TRUE(game->Launch(copy_, screen_, &error, workingDirectory,
                                 "tovelmi-" + std::to_string(games_.size() + 1) + ".log"))
            << error;
        games_.push_back(std::move(game));
        GameProcess* launched = games_.back().get();
        if (!launched->Process().Started()) return nullptr;
        if (!launched->WaitForWindow(kStartTimeout)) {
            const auto status = launched->Process().Wait(0ms);
            ADD_FAILURE() << "no window \"Tovelmi\" of the program appeared; it "
                          << (status ? "ended with " + Describe(*status) : std::string("is still running"));
            return nullptr;
        }
        player_.emplace(X(), launched->WindowId(), *keyboard_, Reader());
        if (focus) Focus(launched);
        return launched;
    }

    // Without a window manager the test hands the focus over itself; openbox focuses a new window by itself,
    // and is asked to activate it (as a click on it would) should it not.
    void Focus(GameProcess* game) {
        auto focused = [&] { return HasFocus(X(), game->WindowId()); };
        if (!screen_.HasWindowManager()) {
            SetFocus(X(), game->WindowId());
        } else if (!WaitUntil(2s, focused)) {
            SpawnOptions activate;
            activate.argv = {"wmctrl", "-i", "-a", std::to_string(game->WindowId())};
            activate.setEnv = {{"DISPLAY", screen_.DisplayName()}};
            RunToEnd(activate, 10s);
        }
        EXPECT_TRUE(WaitUntil(kScreenTimeout, focused)) << "the window did not get the input focus";
    }

    Player& Play() { return *player_; }

    void Type(const std::string& key) { ASSERT_TRUE(keyboard_->Tap(key)) << keyboard_->LastError(); }

    // Waits for the window to show a golden frame and, with `hold`, to keep showing it that long; on a
    // mismatch writes the actual and the expected picture.
    void ExpectGolden(const std::string& name, std::chrono::milliseconds hold = 0ms) {
        const std::string path = std::string(TOVELMI_GOLDEN_DIR) + "/" + name + ".png";
        const auto golden = LoadPng(path);
        ASSERT_TRUE(golden) << "cannot read the golden frame " << path;
        Frame last;
        if (Play().WaitForSteadyFrame(*golden, kScreenTimeout, hold, &last)) return;
        const std::string stem = std::string(TOVELMI_TEST_OUTPUT_DIR) + "/e2e-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
        fs::create_directories(TOVELMI_TEST_OUTPUT_DIR);
        SavePng(last, stem + "-actual.png");
        SavePng(*golden, stem + "-expected.png");
        ADD_FAILURE() << "the window does not show the golden frame " << name << ": "
                      << Describe(Compare(last, *golden)) << " (pictures: " << stem << "-actual.png, -expected.png)";
    }

    // The client area must come to rest at (x, y), 256 x 64, and stay there (a window manager may place the
    // window first and have it moved back).
    void ExpectClientAt(GameProcess* game, int x, int y) {
        std::optional<Geometry> g;
        auto placed = [&] {
            g = ClientGeometry(X(), game->WindowId());
            return g && g->x == x && g->y == y && g->width == 256 && g->height == 64;
        };
        const bool settled = WaitUntil(3s, placed, 10ms);
        const bool stayed = settled && !WaitUntil(500ms, [&] { return !placed(); }, 10ms);
        ASSERT_TRUE(g) << "the window's geometry cannot be read";
        EXPECT_TRUE(settled && stayed) << "the client area is at (" << g->x << ", " << g->y << "), " << g->width << " x "
                                       << g->height << "; expected (" << x << ", " << y << "), 256 x 64";
    }

    // Keeps a picture of a frame that a failing check of this test read.
    void SaveOnFailure(const Frame& frame, const std::string& name) { saved_.emplace_back(name, frame); }

    PlayText WaitForPlay(const std::string& status) {
        Frame last;
        const auto frame = Play().WaitForFrame([&](const Frame& f) {
            const PlayText t = ReadPlay(Reader(), f);
            return t.HasProblem() && t.status == status;
        }, kScreenTimeout, &last);
        EXPECT_TRUE(frame) << "no play screen with status \"" << status << "\"; it reads \""
                           << ReadPlay(Reader(), last).status << "\"";
        return ReadPlay(Reader(), frame ? *frame : last);
    }

    ResultsText WaitForRecordsView() {
        Frame last;
        const auto frame = Play().WaitForFrame(
            [&](const Frame& f) { return ReadResults(Reader(), f).recordAccuracy.starts_with("HI "); },
            kScreenTimeout, &last);
        EXPECT_TRUE(frame) << "the records view did not appear";
        return ReadResults(Reader(), frame ? *frame : last);
    }

    void ExpectExit(GameProcess* game, int code) {
        ExpectExitWithin(game->Process(), code, kExitTimeout);
    }

    // A whole run with one wrong digit and half the answers on the numeric pad, checked to the results
    // screen; answers the record the run must have set.
    std::optional<unsigned> PlayWholeRun() {
        Type("Return");
        RunReport run = Play().PlayRun(RunPlan{});
        EXPECT_TRUE(run.finished && run.failure.empty()) << run.failure;
        if (!run.finished) return std::nullopt;
        EXPECT_EQ(run.digitKeys, 140);
        EXPECT_EQ(run.creditedKeys, 139);
        const ResultsText& r = run.results;
        SaveOnFailure(run.resultsFrame, "results");
        const std::string accuracy = FormatPercent(run.Accuracy());
        EXPECT_EQ(accuracy, "99.29%");
        EXPECT_EQ(r.clear, "CLEAR!");
        EXPECT_EQ(r.runAccuracy, accuracy);
        EXPECT_EQ(r.recordAccuracy, "HI " + accuracy);
        EXPECT_EQ(r.newScore, "New Score!");
        EXPECT_EQ(r.recordTime, r.runTime);
        const auto shown = ParseShownTime(r.runTime);
        EXPECT_TRUE(shown) << "the run time reads \"" << r.runTime << "\"";
        if (!shown) return std::nullopt;
        // The screen shows hundredths; the player's own watch brackets the run from outside.
        const double watched = std::chrono::duration<double>(run.resultsShown - run.firstProblemShown).count();
        EXPECT_NEAR(static_cast<double>(*shown) / 100.0, watched, 1.0);
        return static_cast<unsigned>(*shown);
    }

    GameCopy copy_;
    VirtualScreen screen_;
    std::optional<Keyboard> keyboard_;
    std::vector<std::unique_ptr<GameProcess>> games_;
    std::optional<Player> player_;
    std::string error_;
    std::vector<std::pair<std::string, Frame>> saved_;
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
    PlayText first = WaitForPlay("0% 0");
    EXPECT_EQ(first.entry, "0");
    EXPECT_EQ(first.lastProblem, "");
    EXPECT_EQ(first.lastAnswer, "");
    ASSERT_TRUE(ParseShownTime(first.time)) << first.time;
    // One digit shows in the tens place of the entry.
    const int digit = first.firstFactor * first.secondFactor >= 10 ? (first.firstFactor * first.secondFactor / 10 + 1) % 10 : 0;
    Type(std::to_string(digit));
    EXPECT_TRUE(Play().WaitForFrame([&](const Frame& f) { return ReadPlay(Reader(), f).entry == std::to_string(digit * 10); },
                                    kScreenTimeout))
        << "the entry did not show " << digit * 10;

    Type("Escape");
    ExpectGolden("title");

    // Shift shows the records alone; there is none yet.
    Type("Shift_L");
    ExpectGolden("records_view_no_record");
    const ResultsText records = WaitForRecordsView();
    EXPECT_EQ(records.recordAccuracy, "HI 0.00%");
    EXPECT_EQ(records.recordTime, "1193:02:47:29");
    EXPECT_EQ(records.clear, "");
    EXPECT_EQ(records.runTime, "");
    EXPECT_EQ(records.runAccuracy, "");
    EXPECT_EQ(records.newScore, "");

    Type("Escape");
    ExpectGolden("title");
    // A new run starts from nothing.
    Type("Return");
    const PlayText again = WaitForPlay("0% 0");
    EXPECT_EQ(again.lastProblem, "");
    EXPECT_EQ(again.entry, "0");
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
    const ResultsText records = WaitForRecordsView();
    EXPECT_EQ(records.recordAccuracy, "HI 99.29%");
    EXPECT_EQ(ParseShownTime(records.recordTime), shown);
    EXPECT_EQ(records.clear, "");
    EXPECT_EQ(records.runTime, "");
    EXPECT_EQ(records.newScore, "");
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
    const ResultsText records = WaitForRecordsView();
    EXPECT_EQ(records.recordAccuracy, "HI 97.89%");
    EXPECT_EQ(records.recordTime, FormatTime(754321));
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

    // Every window mapped on the screen from here on is reported.
    WatchMappedWindows(X());
    GameProcess second;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(second.Launch(copy_, screen_, &error, {}, "tovelmi-second.log")) << error;
    const auto status = second.Process().Wait(kExitTimeout);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(status) << "the second instance did not end";
    EXPECT_TRUE(status->exited && status->code == 255) << "the second instance ended with " << Describe(*status);
    RecordProperty("second_instance_seconds", std::to_string(seconds));
    std::cout << "second instance ended after " << seconds * 1000.0 << " ms\n";
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(StopWatchingMappedWindows(X()), 0) << "the second instance showed a window";
    EXPECT_EQ(FindWindowsNamed(X(), "Tovelmi").size(), 1u);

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
    SpawnOptions wmctrl;
    wmctrl.argv = {"wmctrl", "-c", "Tovelmi"};
    wmctrl.setEnv = {{"DISPLAY", screen_.DisplayName()}};
    const auto closed = RunToEnd(wmctrl, 10s, &error_);
    ASSERT_TRUE(closed && closed->exited && closed->code == 0) << "wmctrl failed " << error_;
    ExpectExit(game, 0);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    ExpectRecordOfRun(copy_.RecordsFile(), *shown);
}

}  // namespace
}  // namespace tovelmi::e2e
