// The real program under faults from outside, in a real window on a private Xvfb: interrupted (SIGINT) and
// terminated (SIGTERM) on each screen, killed (SIGKILL) in a run, started twice, and played through a whole
// run under valgrind's memcheck. Each test gives the program a runtime folder of its own, so its instance lock
// is private and the tests can run beside the other real-window tests.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "frame.h"
#include "game_instance.h"
#include "keyboard.h"
#include "player.h"
#include "screen_text.h"
#include "screens.h"
#include "virtual_screen.h"
#include "x_window.h"

namespace tovelmi::e2e {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr milliseconds kStartTimeout = 20s;
constexpr milliseconds kScreenTimeout = 5s;
constexpr milliseconds kExitTimeout = 10s;
// Under valgrind the program runs some twenty times slower.
constexpr milliseconds kValgrindStartTimeout = 120s;
constexpr milliseconds kValgrindExitTimeout = 120s;

const std::string kOldRecord = RecordFileBytes(754321, 97.887324);

struct Game {
    ChildProcess process;
    Window window = 0;
    fs::path log;
};

class Reliability : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Reader().Loaded()) << "the font atlas (TGA resource 104) is not in the resource table";
        std::string error;
        ASSERT_TRUE(copy_.Create(TOVELMI_GAME_EXECUTABLE, TOVELMI_GAME_CUE, &error)) << error;
        runtime_ = copy_.Root() / "runtime";
        fs::create_directory(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_TRUE(screen_.Start(copy_.Root().string(), false, &error)) << error;
        keyboard_.emplace(screen_.DisplayName(), screen_.Connection());
    }

    void TearDown() override {
        for (auto& game : games_) game->process.Kill();
        if (HasFailure()) {
            copy_.Keep();
            std::cout << "kept for inspection: " << copy_.Root() << "\n";
            for (auto& game : games_) std::cout << "program output:\n" << ReadFile(game->log) << "\n";
        }
    }

    Display* X() const { return screen_.Connection(); }

    // Starts the program (behind `wrapper`, when given) in its own folder with the test's runtime folder.
    Game* Start(const std::vector<std::string>& wrapper = {}) {
        auto game = std::make_unique<Game>();
        game->log = copy_.Root() / ("tovelmi-" + std::to_string(games_.size() + 1) + ".log");
        SpawnOptions options;
        options.argv = wrapper;
        options.argv.push_back(copy_.Executable().string());
        options.setEnv = {{"DISPLAY", screen_.DisplayName()},
                          {"SDL_VIDEODRIVER", "x11"},
                          {"SDL_AUDIODRIVER", "dummy"},
                          {"XDG_RUNTIME_DIR", runtime_.string()}};
        // In a sanitizer build, leaks of the libraries underneath (not the program's own) do not fail the exit.
        options.setEnv.emplace_back("LSAN_OPTIONS", LeakSanitizerOptions(TOVELMI_LEAK_SUPPRESSIONS));
        options.unsetEnv = {"WAYLAND_DISPLAY"};
        options.workingDirectory = copy_.Folder().string();
        options.outputPath = game->log.string();
        std::string error;
        EXPECT_TRUE(game->process.Start(options, &error)) << error;
        games_.push_back(std::move(game));
        return games_.back().get();
    }

    // Waits for the program's window and gives it the input focus.
    bool WaitForWindow(Game* game, milliseconds timeout) {
        const bool found = WaitUntil(timeout, [&] {
            if (!game->process.Running()) return false;
            const auto window = FindWindowOf(X(), "Tovelmi", game->process.Pid());
            if (!window) return false;
            const auto geometry = ClientGeometry(X(), *window);
            if (!geometry || !geometry->viewable) return false;
            game->window = *window;
            return true;
        }, 5ms);
        if (!found) {
            ADD_FAILURE() << "no window of the program appeared; it "
                          << (game->process.Running() ? "is still running" : "has ended");
            return false;
        }
        SetFocus(X(), game->window);
        EXPECT_TRUE(WaitUntil(kScreenTimeout, [&] { return HasFocus(X(), game->window); }));
        player_.emplace(X(), game->window, *keyboard_, Reader());
        return true;
    }

    Game* Launch() {
        Game* game = Start();
        return WaitForWindow(game, kStartTimeout) ? game : nullptr;
    }

    void Type(const std::string& key) { ASSERT_TRUE(keyboard_->Tap(key)) << keyboard_->LastError(); }

    bool WaitFor(const std::function<bool(const Frame&)>& accept, const std::string& what,
                 milliseconds timeout = kScreenTimeout) {
        const bool seen = player_->WaitForFrame(accept, timeout).has_value();
        EXPECT_TRUE(seen) << what << " did not appear";
        return seen;
    }
    bool WaitForTitle(milliseconds timeout = kScreenTimeout) {
        return WaitFor([](const Frame& f) { return ReadTitle(Reader(), f).IsTitle(); }, "the title screen", timeout);
    }
    bool WaitForPlay(const std::string& status, milliseconds timeout = kScreenTimeout) {
        return WaitFor([&](const Frame& f) {
            const PlayText t = ReadPlay(Reader(), f);
            return t.HasProblem() && t.status == status;
        }, "a play screen reading \"" + status + "\"", timeout);
    }
    bool WaitForRecordsView(milliseconds timeout = kScreenTimeout) {
        return WaitFor([](const Frame& f) {
            const ResultsText r = ReadResults(Reader(), f);
            return r.clear.empty() && r.recordAccuracy.starts_with("HI ");
        }, "the records view", timeout);
    }

    // The first problem of a run, solved with its own digits.
    void SolveShownProblem() {
        const auto frame = player_->Capture();
        ASSERT_TRUE(frame);
        const PlayText t = ReadPlay(Reader(), *frame);
        ASSERT_TRUE(t.HasProblem());
        const int product = t.firstFactor * t.secondFactor;
        std::vector<std::string> keys;
        if (product >= 10) keys.push_back(std::to_string(product / 10));
        keys.push_back(std::to_string(product % 10));
        ASSERT_TRUE(keyboard_->Tap(keys)) << keyboard_->LastError();
    }

    // A whole run from the play screen's first problem to the results screen, with one wrong digit;
    // answers the record the run sets, as the file must hold it.
    std::optional<std::string> PlayWholeRun() {
        RunReport run = player_->PlayRun(RunPlan{});
        EXPECT_TRUE(run.finished && run.failure.empty()) << run.failure;
        if (!run.finished) return std::nullopt;
        const auto shown = ParseShownTime(run.results.runTime);
        EXPECT_TRUE(shown) << "the run time reads \"" << run.results.runTime << "\"";
        EXPECT_EQ(run.results.newScore, "New Score!");
        if (!shown) return std::nullopt;
        return std::to_string(*shown);
    }

    void ExpectExit(Game* game, int code, milliseconds timeout = kExitTimeout) {
        const auto status = game->process.Wait(timeout);
        ASSERT_TRUE(status) << "the program did not end within " << timeout.count() << " ms";
        EXPECT_TRUE(status->exited && status->code == code) << "the program ended with " << Describe(*status);
    }

    // The records file must hold the record of a run whose time the screen showed in hundredths.
    void ExpectRunRecord(const std::string& shownHundredths) {
        const std::string bytes = ReadFile(copy_.RecordsFile());
        std::smatch m;
        ASSERT_TRUE(std::regex_match(bytes, m, std::regex("<DATA>([0-9]+)</DATA>\r\n<DATAB>([0-9.]+)</DATAB>\r\n")))
            << "Save.dat holds \"" << bytes << "\"";
        const unsigned stored = static_cast<unsigned>(std::stoul(m[1]));
        EXPECT_EQ(std::to_string(stored / 10), shownHundredths) << "stored time " << stored << " ms";
        EXPECT_EQ(bytes, RecordFileBytes(stored, 139.0 / 140.0 * 100.0));
    }

    GameCopy copy_;
    fs::path runtime_;
    VirtualScreen screen_;
    std::optional<Keyboard> keyboard_;
    std::optional<Player> player_;
    std::vector<std::unique_ptr<Game>> games_;
};

// ---------------------------------------------------------------------------------------------------------
// SIGINT and SIGTERM on each screen end the program normally: the records file is written once, with the
// record as it stands. (SIGTERM on the results screen is one of the real-window tests of tests/e2e.)

enum class Screen { Title, MidRun, Results };

struct SignalCase {
    const char* name;
    int signal;
    Screen screen;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

const SignalCase kSignalCases[] = {
    {"InterruptOnTitle", SIGINT, Screen::Title},
    {"InterruptMidRun", SIGINT, Screen::MidRun},
    {"InterruptOnResults", SIGINT, Screen::Results},
    {"TerminateOnTitle", SIGTERM, Screen::Title},
    {"TerminateMidRun", SIGTERM, Screen::MidRun},
};

class SignalTest : public Reliability, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, SavesTheRecordOnceAndEndsNormally) {
    const SignalCase& c = GetParam();
    WriteFile(copy_.RecordsFile(), kOldRecord);
    Game* game = Launch();
    ASSERT_TRUE(game);
    ASSERT_TRUE(WaitForTitle());
    std::optional<std::string> shown;
    if (c.screen == Screen::MidRun) {
        Type("Return");
        ASSERT_TRUE(WaitForPlay("0% 0"));
        SolveShownProblem();
        ASSERT_TRUE(WaitForPlay("100% 1"));
    } else if (c.screen == Screen::Results) {
        Type("Return");
        shown = PlayWholeRun();
        ASSERT_TRUE(shown);
    }
    FileWrites writes(copy_.Folder());
    ASSERT_TRUE(writes.Watching());
    game->process.Signal(c.signal);
    ExpectExit(game, 0);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    if (shown) {
        ExpectRunRecord(*shown);
    } else {
        EXPECT_EQ(ReadFile(copy_.RecordsFile()), kOldRecord);
    }
}

INSTANTIATE_TEST_SUITE_P(Reliability, SignalTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// An instance killed outright leaves no lock behind, and its records file as it was before it started; the
// next start is not blocked.

TEST_F(Reliability, StaleLockOfAKilledInstanceDoesNotBlockTheNextStart) {
    WriteFile(copy_.RecordsFile(), kOldRecord);
    Game* first = Launch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForTitle());
    Type("Return");
    ASSERT_TRUE(WaitForPlay("0% 0"));
    SolveShownProblem();
    ASSERT_TRUE(WaitForPlay("100% 1"));
    first->process.Signal(SIGKILL);
    const auto killed = first->process.Wait(kExitTimeout);
    ASSERT_TRUE(killed && !killed->exited && killed->signal == SIGKILL);
    // The lock is an address the kernel gives back with the process: nothing is left to block the next.
    EXPECT_TRUE(fs::is_empty(runtime_)) << "the instance lock must not depend on the runtime folder";
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kOldRecord);

    Game* next = Launch();
    ASSERT_TRUE(next) << "the next start was blocked";
    ASSERT_TRUE(WaitForTitle());
    Type("Shift_L");
    ASSERT_TRUE(WaitForRecordsView());
    EXPECT_EQ(ReadResults(Reader(), *player_->Capture()).recordAccuracy, "HI 97.89%");
    ASSERT_TRUE(SendDeleteWindow(X(), next->window));
    ExpectExit(next, 0);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kOldRecord);
}

// ---------------------------------------------------------------------------------------------------------
// A second start during a run ends at once with -1 and shows nothing; the first instance keeps its window,
// finishes its run and saves its record.

TEST_F(Reliability, SecondStartDuringARunExitsAtOnceAndTheFirstFinishesItsRun) {
    Game* first = Launch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForTitle());
    Type("Return");
    ASSERT_TRUE(WaitForPlay("0% 0"));

    WatchMappedWindows(X());
    const auto started = std::chrono::steady_clock::now();
    Game* second = Start();
    const auto status = second->process.Wait(kExitTimeout);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(status) << "the second instance did not end";
    EXPECT_TRUE(status->exited && status->code == 255) << "the second instance ended with " << Describe(*status);
    std::cout << "second instance ended after " << seconds * 1000.0 << " ms\n";
    RecordProperty("second_instance_ms", std::to_string(seconds * 1000.0));
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(StopWatchingMappedWindows(X()), 0) << "the second instance showed a window";
    EXPECT_EQ(FindWindowsNamed(X(), "Tovelmi").size(), 1u);

    const auto shown = PlayWholeRun();
    ASSERT_TRUE(shown);
    FileWrites writes(copy_.Folder());
    ASSERT_TRUE(SendDeleteWindow(X(), first->window));
    ExpectExit(first, 0);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    ExpectRunRecord(*shown);
}

// ---------------------------------------------------------------------------------------------------------
// A whole run under valgrind's memcheck: start-up, a run with a wrong digit, the results, the records view,
// the close. Any invalid read or write, any use of an undefined value and any block definitely lost that
// the suppression file does not give to SDL or the X libraries makes valgrind end the program with 99.

TEST_F(Reliability, WholeRunUnderValgrindHasNoInvalidAccessAndLosesNothing) {
#ifdef TOVELMI_GAME_SANITIZED
    GTEST_SKIP() << "the program is built with AddressSanitizer, which does not run under valgrind";
#endif
    SpawnOptions version;
    version.argv = {"valgrind", "--version"};
    const auto found = RunToEnd(version, 10s);
    if (!found || !found->exited || found->code != 0) GTEST_SKIP() << "valgrind is not installed";
    const fs::path log = copy_.Root() / "valgrind.log";
    Game* game = Start({"valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
                        "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite", "--num-callers=40",
                        "--suppressions=" TOVELMI_VALGRIND_SUPPRESSIONS, "--log-file=" + log.string()});
    ASSERT_TRUE(WaitForWindow(game, kValgrindStartTimeout));
    ASSERT_TRUE(WaitForTitle(kValgrindStartTimeout));
    Type("Return");
    const auto shown = PlayWholeRun();
    ASSERT_TRUE(shown);
    Type("Return");
    ASSERT_TRUE(WaitForTitle());
    Type("Shift_L");
    ASSERT_TRUE(WaitForRecordsView());
    Type("Escape");
    ASSERT_TRUE(WaitForTitle());
    ASSERT_TRUE(SendDeleteWindow(X(), game->window));
    ExpectExit(game, 0, kValgrindExitTimeout);
    ExpectRunRecord(*shown);

    // The report may hold several summaries: the process that libdbus forks to start a session bus, when
    // none runs, ends under valgrind too.
    const std::string report = ReadFile(log);
    int summaries = 0;
    const std::regex errors("ERROR SUMMARY: ([0-9,]+) errors");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), errors); it != std::sregex_iterator(); ++it) {
        ++summaries;
        EXPECT_EQ((*it)[1], "0") << report;
    }
    EXPECT_GT(summaries, 0) << "valgrind wrote no summary: " << report;
    const std::regex lost("definitely lost: ([0-9,]+) bytes");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), lost); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[1], "0") << report;
    }
    const std::regex summaryLine("(definitely|indirectly|possibly) lost: [^\n]*|still reachable: [^\n]*|"
                                 "suppressed: [0-9,]+ bytes[^\n]*");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), summaryLine); it != std::sregex_iterator(); ++it) {
        std::cout << "valgrind: " << it->str() << "\n";
    }
}

}  // namespace
}  // namespace tovelmi::e2e
