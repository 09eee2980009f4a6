// SPDX-License-Identifier: MIT
#include "real_window_fixture.h"

#include <iostream>
#include <regex>
#include <thread>

#include "real_window_checks.h"
#include "support/screen_text.h"
#include "x_window.h"

namespace tovelmi::e2e {

using namespace test_support;

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Runs the program on a virtual screen and turns what is seen there into gtest failures. SetUp
// makes the copy, StartScreen then creates the keyboard, and WaitForWindow creates the player once
// a window is found, so typing and looking at the screen need those calls first. Waits on the
// picture keep the last frame they saw in saved_, which TearDown writes out only if the test
// failed. The launcher built here holds its own copy of `wrapper`, so it can be called long after
// this function has returned.
Launcher NativeLauncher(std::vector<std::string> wrapper) {
    return [wrapper](const GameCopy& copy, const VirtualScreen& screen, const fs::path& workingDirectory) {
        return GameProcess().NativeOptions(copy, screen, workingDirectory, wrapper);
    };
}

void RealWindowFixture::SetUp() {
    ASSERT_TRUE(Reader().Loaded()) << "the font atlas (TGA resource 104) is not in the resource table";
    std::string error;
    ASSERT_TRUE(copy_.Create(setup_.executable, setup_.cue, &error)) << error;
}

fs::path RealWindowFixture::PicturePath(const std::string& name) const {
    if (setup_.outputFolder.empty()) return copy_.Root() / (name + ".png");
    // The test's name is part of the file name, so pictures from several tests can share one
    // output folder.
    return setup_.outputFolder /
           ("e2e-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + name + ".png");
}

void RealWindowFixture::TearDown() {
    // Comes before the early return, so the programs of a passing test are ended too.
    for (auto& game : games_) game->Process().Kill();
    if (!HasFailure()) return;
    // The copy has to be kept because the logs, and the pictures when no output folder is set, lie
    // inside it.
    copy_.Keep();
    for (const auto& [name, frame] : saved_) {
        const fs::path path = PicturePath(name);
        SavePng(frame, path.string());
        std::cout << "picture " << name << ": " << path.string() << "\n";
    }
    std::cout << "kept for inspection: " << copy_.Root().string() << "\n";
    for (auto& game : games_) std::cout << "program output:\n" << game->Log() << "\n";
}

void RealWindowFixture::StartScreen(bool windowManager) {
    std::string error;
    ASSERT_TRUE(screen_.Start(copy_.Root().string(), windowManager, &error)) << error;
    // The keyboard needs the display name and connection of a started screen; if the start fails,
    // the ASSERT above returns and keyboard_ stays empty.
    keyboard_.emplace(screen_.DisplayName(), screen_.Connection());
}

GameProcess* RealWindowFixture::Start(const fs::path& workingDirectory) {
    auto game = std::make_unique<GameProcess>();
    // Numbered from the games started so far: the first program writes tovelmi-1.log and a second
    // instance tovelmi-2.log.
    const fs::path log = copy_.Root() / ("tovelmi-" + std::to_string(games_.size() + 1) + ".log");
    std::string error;
    EXPECT_TRUE(game->Start(setup_.launcher(copy_, screen_, workingDirectory), screen_, log, &error)) << error;
    // Stored even when the start failed, so the returned pointer is not null and callers ask
    // Process().Started() instead. The fixture owns the object through a unique_ptr, so the
    // pointer stays valid as games_ grows.
    games_.push_back(std::move(game));
    return games_.back().get();
}

bool RealWindowFixture::WaitForWindow(GameProcess* game, std::optional<milliseconds> timeout, bool focus) {
    // Start has already added the failure, so nothing more is reported here.
    if (!game->Process().Started()) return false;
    if (!game->WaitForWindow(timeout.value_or(setup_.timeouts.start), setup_.timeouts.windowPoll)) {
        // A zero time-out only asks whether the program has already ended, which tells a crash
        // from a slow start in the message.
        const auto status = game->Process().Wait(0ms);
        ADD_FAILURE() << "no window \"Tovelmi\" of the program appeared; it "
                      << (status ? "ended with " + Describe(*status) : std::string("is still running"));
        return false;
    }
    // This replaces any earlier player: its look interval and view are lost, and a reference
    // obtained from Play() before must not be kept across this call.
    player_.emplace(X(), game->WindowId(), *keyboard_, Reader());
    if (focus) Focus(game);
    return true;
}

GameProcess* RealWindowFixture::Launch(bool focus, const fs::path& workingDirectory) {
    GameProcess* game = Start(workingDirectory);
    return WaitForWindow(game, std::nullopt, focus) ? game : nullptr;
}

void RealWindowFixture::Focus(GameProcess* game) {
    auto focused = [&] { return HasFocus(X(), game->WindowId()); };
    if (!screen_.HasWindowManager()) {
        SetFocus(X(), game->WindowId());
    } else if (!WaitUntil(2s, focused)) {
        SpawnOptions activate;
        activate.argv = {"wmctrl", "-i", "-a", std::to_string(game->WindowId())};
        activate.setEnv = {{"DISPLAY", screen_.DisplayName()}};
        // The outcome of wmctrl is not looked at, since the focus check below decides.
        RunToEnd(activate, 10s);
    }
    EXPECT_TRUE(WaitUntil(setup_.timeouts.screen, focused)) << "the window did not get the input focus";
}

void RealWindowFixture::Type(const std::string& key) { ASSERT_TRUE(keyboard_->Tap(key)) << keyboard_->LastError(); }

void RealWindowFixture::ExpectGolden(const std::string& name, milliseconds hold) {
    const std::string path = (setup_.goldenFolder / (name + ".png")).string();
    const auto golden = LoadPng(path);
    ASSERT_TRUE(golden) << "cannot read the golden frame " << path;
    Frame last;
    // On a mismatch `last` holds a differing frame, either from the first wait or from the hold,
    // and that is what gets saved and compared.
    if (Play().WaitForSteadyFrame(*golden, setup_.timeouts.screen, hold, &last)) return;
    SaveOnFailure(last, name + "-actual");
    SaveOnFailure(*golden, name + "-expected");
    ADD_FAILURE() << "the window does not show the golden frame " << name << ": "
                  << Describe(Compare(last, *golden));
}

void RealWindowFixture::ExpectClientAt(GameProcess* game, int x, int y) {
    std::optional<Geometry> g;
    // Each look overwrites g, so after the waits it holds the latest reading, which the failure
    // message prints.
    auto placed = [&] {
        g = ClientGeometry(X(), game->WindowId());
        return g && g->x == x && g->y == y && g->width == 256 && g->height == 64;
    };
    const bool settled = WaitUntil(3s, placed, 10ms);
    // The second wait looks for the window leaving its place, so 500 ms without a find means that
    // it stayed. It runs only if the window had settled.
    const bool stayed = settled && !WaitUntil(500ms, [&] { return !placed(); }, 10ms);
    ASSERT_TRUE(g) << "the window's geometry cannot be read";
    EXPECT_TRUE(settled && stayed) << "the client area is at (" << g->x << ", " << g->y << "), " << g->width << " x "
                                   << g->height << "; expected (" << x << ", " << y << "), 256 x 64";
}

bool RealWindowFixture::WaitFor(const std::function<bool(const Frame&)>& accept, const std::string& what,
                                std::optional<milliseconds> timeout) {
    Frame last;
    const bool seen = Play().WaitForFrame(accept, timeout.value_or(setup_.timeouts.screen), &last).has_value();
    if (!seen) {
        SaveOnFailure(last, "last");
        ADD_FAILURE() << what << " did not appear";
    }
    return seen;
}

bool RealWindowFixture::WaitForTitle(std::optional<milliseconds> timeout) {
    return WaitFor([](const Frame& f) { return ReadTitle(Reader(), f).IsTitle(); }, "the title screen", timeout);
}

std::optional<PlayText> RealWindowFixture::WaitForPlay(const std::string& status) {
    Frame last;
    const auto frame = Play().WaitForFrame([&](const Frame& f) {
        const PlayText t = ReadPlay(Reader(), f);
        return t.HasProblem() && t.status == status;
    }, setup_.timeouts.screen, &last);
    // The lambda answers only yes or no, so the accepted frame is read once more to get its text.
    if (frame) return ReadPlay(Reader(), *frame);
    SaveOnFailure(last, "play");
    ADD_FAILURE() << "no play screen with status \"" << status << "\"; it reads \"" << ReadPlay(Reader(), last).status
                  << "\"";
    return std::nullopt;
}

std::optional<ResultsText> RealWindowFixture::WaitForRecordsView() {
    Frame last;
    const auto frame = Play().WaitForFrame([](const Frame& f) {
        const ResultsText r = ReadResults(Reader(), f);
        // An empty `clear` tells this view from the results screen after a run, where it reads
        // "CLEAR!".
        return r.clear.empty() && r.recordAccuracy.starts_with("HI ");
    }, setup_.timeouts.screen, &last);
    if (frame) return ReadResults(Reader(), *frame);
    SaveOnFailure(last, "records");
    ADD_FAILURE() << "the records view did not appear";
    return std::nullopt;
}

void RealWindowFixture::ExpectExit(GameProcess* game, int code, std::optional<milliseconds> timeout) {
    const milliseconds limit = timeout.value_or(setup_.timeouts.exit);
    // The limit is cut to whole seconds: 10,000 ms becomes 10 s, but 1,500 ms becomes 1 s and
    // anything under a second becomes 0.
    ExpectExitWithin(game->Process(), code, std::chrono::duration_cast<std::chrono::seconds>(limit));
}

std::optional<double> RealWindowFixture::ExpectSecondStartEndsAtOnce() {
    // Every window mapped on the screen from here on is reported.
    WatchMappedWindows(X());
    const auto started = std::chrono::steady_clock::now();
    // Started only after the watch on mapped windows is on, so even a window that shows briefly
    // and vanishes is counted.
    GameProcess* second = Start();
    const auto status = second->Process().Wait(setup_.timeouts.exit);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(status) << "the second instance did not end";
    if (!status) return std::nullopt;
    // An exit code of -1 reaches a Unix parent as its low eight bits, 255.
    EXPECT_TRUE(status->exited && status->code == 255) << "the second instance ended with " << Describe(*status);
    std::cout << "second instance ended after " << seconds * 1000.0 << " ms\n";
    EXPECT_EQ(StopWatchingMappedWindows(X()), 0) << "the second instance showed a window";
    EXPECT_EQ(FindWindowsNamed(X(), "Tovelmi").size(), 1u);
    return seconds;
}

void RealWindowFixture::CloseThroughWindowManager() {
    SpawnOptions wmctrl;
    wmctrl.argv = {"wmctrl", "-c", "Tovelmi"};
    wmctrl.setEnv = {{"DISPLAY", screen_.DisplayName()}};
    std::string error;
    const auto closed = RunToEnd(wmctrl, 10s, &error);
    ASSERT_TRUE(closed && closed->exited && closed->code == 0) << "wmctrl failed " << error;
}

std::optional<unsigned> RealWindowFixture::PlayRun() {
    RunReport run = Play().PlayRun(RunPlan{});
    // A run can finish and still carry a failure, such as a repeated problem, so both are checked;
    // only an unfinished run, which has no results to read, stops here.
    EXPECT_TRUE(run.finished && run.failure.empty()) << run.failure;
    if (!run.finished) return std::nullopt;
    // Saved before the checks because they are EXPECTs that let the test go on; the picture is
    // written only if something fails.
    SaveOnFailure(run.resultsFrame, "results");
    EXPECT_EQ(run.digitKeys, 140);
    EXPECT_EQ(run.creditedKeys, 139);
    const ResultsText& r = run.results;
    const std::string accuracy = FormatPercent(run.Accuracy());
    // 139 / 140 * 100 is 99.2857, which rounds to 99.29.
    EXPECT_EQ(accuracy, "99.29%");
    EXPECT_EQ(r.clear, "CLEAR!");
    EXPECT_EQ(r.runAccuracy, accuracy);
    // From here the run itself must be the new record, so any record the copy already holds has to
    // be one that this run beats.
    EXPECT_EQ(r.recordAccuracy, "HI " + accuracy);
    EXPECT_EQ(r.newScore, "New Score!");
    EXPECT_EQ(r.recordTime, r.runTime);
    const auto shown = ParseShownTime(r.runTime);
    EXPECT_TRUE(shown) << "the run time reads \"" << r.runTime << "\"";
    if (!shown) return std::nullopt;
    if (setup_.watchRunTime) {
        // The screen shows hundredths; the player's own watch brackets the run from outside.
        const double watched = std::chrono::duration<double>(run.resultsShown - run.firstProblemShown).count();
        // The shown time is in hundredths, so 8345 stands for 83.45 s; the watch includes the
        // player's own polling, hence the margin of one second.
        EXPECT_NEAR(static_cast<double>(*shown) / 100.0, watched, 1.0);
    }
    // The new record is saved the moment the results are on the screen, just after them: it is waited for
    // beside the program (where the records of most of these tests live), so that whatever a test counts or
    // reads afterwards comes after it. Where the records live elsewhere this gives up after a second.
    const auto end = std::chrono::steady_clock::now() + 1s;
    const std::regex record("<DATA>([0-9]+)</DATA>\r\n<DATAB>[0-9.]+</DATAB>\r\n");
    for (std::smatch m;; std::this_thread::sleep_for(2ms)) {
        const std::string bytes = ReadFile(copy_.RecordsFile());
        // The whole text must match, so a partly written file is passed over, and the time must be
        // this run's: a stored 83457 fits a shown 8345. An older record with another time keeps
        // the loop waiting.
        if (std::regex_match(bytes, m, record) && std::stoul(m[1]) / 10 == *shown) break;
        // Giving up adds no failure; the record's content is left for the test to check.
        if (std::chrono::steady_clock::now() > end) break;
    }
    return static_cast<unsigned>(*shown);
}

std::optional<unsigned> RealWindowFixture::PlayWholeRun() {
    // PlayRun does its own waiting for the first problem, so nothing needs to be awaited after the
    // key.
    Type("Return");
    return PlayRun();
}

}  // namespace tovelmi::e2e
