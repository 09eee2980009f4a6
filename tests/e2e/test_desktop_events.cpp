// SPDX-License-Identifier: MIT
// The desktop's events always heard and every ending in order, in a real window on a private Xvfb: bursts of
// keys and closes sent in one go the moment the program goes back to waiting, hundreds of times (each burst
// must be answered without a further event to wake the program); the window destroyed by another client
// (as xdotool windowclose does) ends the program as a close does; the X server ending while the program
// starts up ends it in order too; the debugger channel reaches stderr only when asked for.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "game_instance.h"
#include "real_window_checks.h"
#include "support/screen_text.h"
#include "support/screens.h"
#include "real_window_fixture.h"
#include "x_window.h"

namespace tovelmi::e2e {

using namespace test_support;
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

const std::string kOldRecord = RecordFileBytes(754321, 97.887324);

class DesktopEvents : public RealWindowFixture {
protected:
    DesktopEvents()
        : RealWindowFixture({.executable = TOVELMI_GAME_EXECUTABLE,
                             .cue = TOVELMI_GAME_CUE,
                             .goldenFolder = TOVELMI_GOLDEN_DIR,
                             .outputFolder = TOVELMI_TEST_OUTPUT_DIR,
                             .timeouts = {.start = 15s, .screen = 5s, .exit = 10s}}) {}

    // Key presses and releases through XTEST and close requests, queued on the test's connection and sent
    // together by Send.
    void QueueKey(KeySym keysym) {
        const unsigned code = KeycodeOf(X(), keysym);
        ASSERT_NE(code, 0u);
        XTestFakeKeyEvent(X(), code, True, CurrentTime);
        XTestFakeKeyEvent(X(), code, False, CurrentTime);
    }
    void QueueClose(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(X(), "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(X(), "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(X(), window, False, NoEventMask, &event);
    }
    void Send() { XFlush(X()); }

    // Keys that do nothing on the title and on the records view.
    void QueueIdleKeys(std::mt19937& random) {
        static const KeySym idle[] = {XK_1, XK_7, XK_a, XK_space, XK_0};
        const int count = std::uniform_int_distribution<int>(1, 6)(random);
        for (int i = 0; i < count; ++i) QueueKey(idle[std::uniform_int_distribution<int>(0, 4)(random)]);
    }
    void PauseUpTo(std::mt19937& random, int microseconds) {
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, microseconds)(random)));
    }

    void WriteOldRecord() { WriteFile(copy_.RecordsFile(), kOldRecord); }
};

bool IsRecordsView(const Frame& f) {
    const ResultsText r = ReadResults(Reader(), f);
    return r.clear.empty() && r.recordAccuracy.rfind("HI ", 0) == 0;
}

// Title and records view in turn, 300 times: each burst is idle keys then the key that changes the screen
// (Shift on the title, Esc on the records view), sent as soon as the previous change is seen, that is while
// the program goes back to its wait. Every change must show without any further event.
TEST_F(DesktopEvents, KeyBurstsAsTheProgramEntersItsWaitAreAllAnswered) {
    WriteOldRecord();
    StartScreen(false);
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    ASSERT_TRUE(WaitForTitle());
    std::mt19937 random(2718);
    constexpr int kRounds = 300;
    int unanswered = 0;
    for (int round = 0; round < kRounds && unanswered == 0; ++round) {
        const bool toRecords = round % 2 == 0;
        PauseUpTo(random, 2000);
        QueueIdleKeys(random);
        QueueKey(toRecords ? XK_Shift_L : XK_Escape);
        Send();
        const auto seen = Play().WaitForFrame(
            [&](const Frame& f) { return toRecords ? IsRecordsView(f) : ReadTitle(Reader(), f).IsTitle(); }, 3s);
        if (!seen) {
            ++unanswered;
            ADD_FAILURE() << "burst " << round + 1 << " of " << kRounds << " was not answered within 3 s";
        }
    }
    EXPECT_EQ(unanswered, 0);
    QueueClose(game->WindowId());
    Send();
    ExpectExit(game, 0);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kOldRecord);
}

// 40 starts: keys, one to three closes and more keys in one burst, sent 0-30 ms after the window appears
// (the program is entering its first wait); each start must end by itself with 0, the record kept. Without
// a window manager and under openbox (its focus and configure traffic arriving at the same time).
struct BurstScreen {
    const char* name;
    bool windowManager;
};
void PrintTo(const BurstScreen& c, std::ostream* out) { *out << c.name; }

class CloseBursts : public DesktopEvents, public ::testing::WithParamInterface<BurstScreen> {};

TEST_P(CloseBursts, AsTheProgramEntersItsWaitAreAllHeard) {
    WriteOldRecord();
    StartScreen(GetParam().windowManager);
    std::mt19937 random(31415);
    constexpr int kStarts = 40;
    int unheard = 0;
    for (int start = 0; start < kStarts; ++start) {
        GameProcess* game = Launch(GetParam().windowManager);
        ASSERT_TRUE(game);
        if (!GetParam().windowManager) SetFocus(X(), game->WindowId());
        PauseUpTo(random, 30000);
        QueueIdleKeys(random);
        const int closes = std::uniform_int_distribution<int>(1, 3)(random);
        for (int i = 0; i < closes; ++i) QueueClose(game->WindowId());
        QueueIdleKeys(random);
        Send();
        const auto status = game->Process().Wait(3s);
        if (!status) {
            ++unheard;
            ADD_FAILURE() << "start " << start + 1 << ": " << closes << " close(s) not heard within 3 s";
            game->Process().Kill();
            continue;
        }
        EXPECT_TRUE(status->exited && status->code == 0) << "start " << start + 1 << " ended with " << Describe(*status);
        EXPECT_EQ(ReadFile(copy_.RecordsFile()), kOldRecord) << "after start " << start + 1;
    }
    EXPECT_EQ(unheard, 0) << "of " << kStarts << " starts";
}

INSTANTIATE_TEST_SUITE_P(Screens, CloseBursts,
                         ::testing::Values(BurstScreen{"WithoutAWindowManager", false}, BurstScreen{"UnderOpenbox", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- The window destroyed by another client

struct DestroyCase {
    const char* name;
    bool midRun;  // polling, a frame presented every 33 ms; else waiting on the title
};
void PrintTo(const DestroyCase& c, std::ostream* out) { *out << c.name; }

class WindowDestroyed : public DesktopEvents, public ::testing::WithParamInterface<DestroyCase> {};

// The BadWindow errors that follow are the window gone: the program ends as after a close, exit 0, the
// records written once, no X error said.
TEST_P(WindowDestroyed, ByAnotherClientEndsAsACloseDoes) {
    WriteOldRecord();
    StartScreen(false);
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    ASSERT_TRUE(WaitForTitle());
    if (GetParam().midRun) {
        Type("Return");
        ASSERT_TRUE(WaitForPlay("0% 0"));
    }
    FileWrites writes(copy_.Folder());
    ASSERT_TRUE(writes.Watching());
    XDestroyWindow(X(), game->WindowId());
    XSync(X(), False);
    ExpectExit(game, 0, 5s);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kOldRecord);
    EXPECT_EQ(game->Log().find("X error"), std::string::npos) << game->Log();
}

INSTANTIATE_TEST_SUITE_P(Moments, WindowDestroyed,
                         ::testing::Values(DestroyCase{"OnTheTitle", false}, DestroyCase{"MidRun", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- The X server ending during start-up

// The server is stopped 50 ms to 1 s after the program starts, before or while its window is made. The
// program ends by itself within 5 s, never by a signal: with 1 and "cannot open a display" when it had not
// reached the server yet (nothing is loaded then), otherwise in order with 0; the record is kept either way.
TEST_F(DesktopEvents, XServerEndingDuringStartUpEndsInOrder) {
    WriteOldRecord();
    int orderly = 0;
    for (const int delay : {50, 100, 150, 200, 300, 400, 500, 600, 700, 800, 1000}) {
        StartScreen(false);
        GameProcess* game = Start();
        std::this_thread::sleep_for(milliseconds(delay));
        player_.reset();
        screen_.Stop();
        const auto status = game->Process().Wait(5s);
        ASSERT_TRUE(status) << "stopped after " << delay << " ms: the program did not end\n" << game->Log();
        ASSERT_TRUE(status->exited) << "stopped after " << delay << " ms: " << Describe(*status) << "\n" << game->Log();
        if (status->code == 1) {
            EXPECT_NE(game->Log().find("tovelmi: cannot open a display"), std::string::npos)
                << "stopped after " << delay << " ms:\n" << game->Log();
        } else {
            EXPECT_EQ(status->code, 0) << "stopped after " << delay << " ms:\n" << game->Log();
            ++orderly;
        }
        EXPECT_EQ(ReadFile(copy_.RecordsFile()), kOldRecord) << "stopped after " << delay << " ms";
    }
    std::cout << orderly << " of 11 starts had reached the server and ended in order\n";
    EXPECT_GT(orderly, 0);
}

// ----- The debugger channel

struct ChannelCase {
    const char* name;
    const char* debug;  // TOVELMI_DEBUG, null: unset
    bool reported;
};
void PrintTo(const ChannelCase& c, std::ostream* out) { *out << c.name; }

class DebuggerChannel : public DesktopEvents, public ::testing::WithParamInterface<ChannelCase> {};

// With TOVELMI_DEBUG=1 the 18 lines of the processor report and the records file's path reach stderr;
// otherwise (no debugger attached) neither does.
TEST_P(DebuggerChannel, ReachesStderrOnlyWhenAskedFor) {
    const ChannelCase& c = GetParam();
    SetLauncher([c](const GameCopy& copy, const VirtualScreen& screen, const fs::path& folder) {
        SpawnOptions options = GameProcess().NativeOptions(copy, screen, folder);
        if (c.debug != nullptr) {
            options.setEnv.emplace_back("TOVELMI_DEBUG", c.debug);
        } else {
            options.unsetEnv.push_back("TOVELMI_DEBUG");
        }
        return options;
    });
    StartScreen(false);
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    ASSERT_TRUE(WaitForTitle());
    ASSERT_TRUE(SendDeleteWindow(X(), game->WindowId()));
    ExpectExit(game, 0);
    const std::string log = game->Log();
    const std::regex report(
        "VenderID  .*\nCpuName   .*\nTypeID [0-9]+, FamilyID [0-9]+, ModelID [0-9]+, SteppingID [0-9]+\n"
        "CpuClock [0-9]+MHz\n\nCPUID       1\nCPUIDMax    [0-9a-f]+\nCPUIDExtMax [0-9a-f]+\nFPU    [01]\n"
        "TSC    [01]\nMSR    [01]\nCMOV   [01]\nMMX    [01]\n3DNow! [01]\nSSE_INT    [01]\nSSE_FP     [01]\n"
        "3DNow! Ext [01]\nFCMOV      [01]\n");
    const bool hasReport = std::regex_search(log, report);
    const bool hasPath = log.find("Records file: " + copy_.RecordsFile().string() + "\n") != std::string::npos;
    EXPECT_EQ(hasReport, c.reported) << log;
    EXPECT_EQ(hasPath, c.reported) << log;
    if (!c.reported) {
        EXPECT_EQ(log.find("VenderID"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, DebuggerChannel,
                         ::testing::Values(ChannelCase{"Unset", nullptr, false}, ChannelCase{"Asked", "1", true},
                                           ChannelCase{"Zero", "0", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovelmi::e2e
