// SPDX-License-Identifier: MIT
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
#include "support/sanitizer_build.h"
#include "support/screen_text.h"
#include "real_window_checks.h"
#include "support/screens.h"
#include "real_window_fixture.h"
#include "virtual_screen.h"
#include "x_window.h"

namespace tovelmi::e2e {

using namespace test_support;
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Under valgrind the program runs some twenty times slower.
constexpr milliseconds kValgrindStartTimeout = 120s;
constexpr milliseconds kValgrindExitTimeout = 120s;

const std::string kOldRecord = RecordFileBytes(754321, 97.887324);

class Reliability : public RealWindowFixture {
protected:
    Reliability()
        : RealWindowFixture({.executable = TOVELMI_GAME_EXECUTABLE,
                             .cue = TOVELMI_GAME_CUE,
                             .goldenFolder = TOVELMI_GOLDEN_DIR,
                             .outputFolder = TOVELMI_TEST_OUTPUT_DIR,
                             .timeouts = {.start = 20s, .screen = 5s, .exit = 10s}}) {}

    void SetUp() override {
        RealWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        StartScreen(false);
    }

    // The copy's session folder, where the instance lock lives.
    fs::path Runtime() const { return copy_.RuntimeFolder(); }

    // Starts the program behind `wrapper` (valgrind and its options), without waiting for its window.
    GameProcess* StartBehind(const std::vector<std::string>& wrapper) {
        SetLauncher(NativeLauncher(wrapper));
        return Start();
    }

    // The first problem of a run, solved with its own digits.
    void SolveShownProblem() {
        const auto frame = Play().Capture();
        ASSERT_TRUE(frame);
        const PlayText t = ReadPlay(Reader(), *frame);
        ASSERT_TRUE(t.HasProblem());
        const int product = t.firstFactor * t.secondFactor;
        std::vector<std::string> keys;
        if (product >= 10) keys.push_back(std::to_string(product / 10));
        keys.push_back(std::to_string(product % 10));
        ASSERT_TRUE(Keys().Tap(keys)) << Keys().LastError();
    }

    // The records file must hold the record of a run whose time the screen showed in hundredths.
    void ExpectRunRecord(unsigned shownHundredths) { ExpectRecordOfRun(copy_.RecordsFile(), shownHundredths); }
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
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    ASSERT_TRUE(WaitForTitle());
    std::optional<unsigned> shown;
    if (c.screen == Screen::MidRun) {
        Type("Return");
        ASSERT_TRUE(WaitForPlay("0% 0"));
        SolveShownProblem();
        ASSERT_TRUE(WaitForPlay("100% 1"));
    } else if (c.screen == Screen::Results) {
        shown = PlayWholeRun();
        ASSERT_TRUE(shown);
    }
    FileWrites writes(copy_.Folder());
    ASSERT_TRUE(writes.Watching());
    game->Process().Signal(c.signal);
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
    GameProcess* first = Launch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForTitle());
    Type("Return");
    ASSERT_TRUE(WaitForPlay("0% 0"));
    SolveShownProblem();
    ASSERT_TRUE(WaitForPlay("100% 1"));
    first->Process().Signal(SIGKILL);
    const auto killed = first->Process().Wait(Timeouts().exit);
    ASSERT_TRUE(killed && !killed->exited && killed->signal == SIGKILL);
    // The lock is an address the kernel gives back with the process: nothing is left to block the next.
    EXPECT_TRUE(fs::is_empty(Runtime())) << "the instance lock must not depend on the runtime folder";
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kOldRecord);

    GameProcess* next = Launch();
    ASSERT_TRUE(next) << "the next start was blocked";
    ASSERT_TRUE(WaitForTitle());
    Type("Shift_L");
    ASSERT_TRUE(WaitForRecordsView());
    EXPECT_EQ(ReadResults(Reader(), *Play().Capture()).recordAccuracy, "HI 97.89%");
    ASSERT_TRUE(SendDeleteWindow(X(), next->WindowId()));
    ExpectExit(next, 0);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kOldRecord);
}

// ---------------------------------------------------------------------------------------------------------
// A second start during a run ends at once with -1 and shows nothing; the first instance keeps its window,
// finishes its run and saves its record.

TEST_F(Reliability, SecondStartDuringARunExitsAtOnceAndTheFirstFinishesItsRun) {
    GameProcess* first = Launch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForTitle());
    Type("Return");
    ASSERT_TRUE(WaitForPlay("0% 0"));

    const auto seconds = ExpectSecondStartEndsAtOnce();
    ASSERT_TRUE(seconds);
    RecordProperty("second_instance_ms", std::to_string(*seconds * 1000.0));
    EXPECT_LT(*seconds, 2.0);

    const auto shown = PlayRun();
    ASSERT_TRUE(shown);
    FileWrites writes(copy_.Folder());
    ASSERT_TRUE(SendDeleteWindow(X(), first->WindowId()));
    ExpectExit(first, 0);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    ExpectRunRecord(*shown);
}

// ---------------------------------------------------------------------------------------------------------
// A whole run under valgrind's memcheck: start-up, a run with a wrong digit, the results, the records view,
// the close. Any invalid read or write, any use of an undefined value and any block definitely lost that
// the suppression file does not give to SDL or the X libraries makes valgrind end the program with 99.

TEST_F(Reliability, WholeRunUnderValgrindHasNoInvalidAccessAndLosesNothing) {
    if (test_support::kSanitizerBuild) {
        GTEST_SKIP() << "the program is built with AddressSanitizer, which does not run under valgrind";
    }
    SpawnOptions version;
    version.argv = {"valgrind", "--version"};
    const auto found = RunToEnd(version, 10s);
    if (!found || !found->exited || found->code != 0) GTEST_SKIP() << "valgrind is not installed";
    const fs::path log = copy_.Root() / "valgrind.log";
    GameProcess* game = StartBehind({"valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
                        "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite", "--num-callers=40",
                        "--suppressions=" TOVELMI_VALGRIND_SUPPRESSIONS, "--log-file=" + log.string()});
    ASSERT_TRUE(WaitForWindow(game, kValgrindStartTimeout));
    ASSERT_TRUE(WaitForTitle(kValgrindStartTimeout));
    const auto shown = PlayWholeRun();
    ASSERT_TRUE(shown);
    Type("Return");
    ASSERT_TRUE(WaitForTitle());
    Type("Shift_L");
    ASSERT_TRUE(WaitForRecordsView());
    Type("Escape");
    ASSERT_TRUE(WaitForTitle());
    ASSERT_TRUE(SendDeleteWindow(X(), game->WindowId()));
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
