// SPDX-License-Identifier: MIT
// Start-up, the main loop and the frame pacer on the headless backend: the pacer against the virtual clock,
// the loop's order of pump, draw, update and pacing, and WinMain as a whole from its first step to its last.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "window/frame_pacer.h"
#include "app/main_loop.h"
#include "app/start_up.h"
#include "game/game_window.h"
#include "platform/headless/headless.h"
#include "platform/headless/sound_log.h"
#include "sound/sound_engine.h"
#include "support/fresh_process.h"
#include "support/scratch_folder.h"
#include "window/window_registry.h"

namespace tovelmi {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

// ---------------------------------------------------------------------------------------------------------
// The frame pacer

struct PaceStep {
    std::uint64_t work;  // milliseconds the frame took before PaceFrame
    int framesPerSecond;
    std::uint64_t sleep;  // how long PaceFrame then waited
};

struct PaceCase {
    const char* label;
    // The virtual clock's value before the first step, in milliseconds.
    std::uint64_t startClock;
    std::vector<PaceStep> steps;
};

// The expected sleep is 1000 / framesPerSecond in whole milliseconds, less the work, and 0 when
// the work takes longer. At 30 fps the period is 33, so 10 ms of work leaves 23; at 7 fps it is
// 142, so 5 ms leaves 137. In the wrap case the clock starts 16 ms before 32 bits overflow: after
// 20 ms the low word is 4, yet the elapsed time must still count as 20 and leave 13.
const PaceCase kPaceCases[] = {
    {"the first call only takes the start time", 500, {{0, 30, 0}, {0, 30, 33}}},
    {"elapsed equal to the period: no sleep", 0, {{0, 30, 0}, {33, 30, 0}, {32, 30, 1}}},
    {"elapsed 10 ms at 30 fps: 23 ms", 0, {{0, 30, 0}, {10, 30, 23}, {10, 30, 23}}},
    {"a late frame gets no sleep and the next one a full period", 0, {{0, 30, 0}, {50, 30, 0}, {0, 30, 33}}},
    {"minutes on a blocking screen, then a normal frame", 0, {{0, 30, 0}, {5 * 60 * 1000, 30, 0}, {10, 30, 23}}},
    {"the millisecond counter wraps between two frames", 0xFFFFFFF0u, {{0, 30, 0}, {20, 30, 13}, {30, 30, 3}}},
    {"the period is an integer division", 0, {{0, 60, 0}, {0, 60, 16}, {5, 7, 137}}},
};

TEST(FramePacer, SleepsOutTheRestOfThePeriod) {
    for (const PaceCase& c : kPaceCases) {
        SCOPED_TRACE(c.label);
        headless::Reset();
        headless::SetClock(c.startClock);
        FramePacer pacer{false, 0};
        int index = 0;
        for (const PaceStep& step : c.steps) {
            headless::AdvanceClock(step.work);
            // Taken after the work has been added, so the difference below is the wait alone.
            const std::uint64_t before = headless::Clock();
            pacer.Pace(step.framesPerSecond);
            EXPECT_EQ(headless::Clock() - before, step.sleep) << "step " << index;
            EXPECT_TRUE(pacer.pacerStarted);
            // The next period is measured from the end of the wait, so time slept is not counted
            // as work of the following frame. The field holds just the low 32 bits of the clock.
            EXPECT_EQ(pacer.frameStart, static_cast<std::uint32_t>(headless::Clock())) << "step " << index;
            ++index;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// A fresh platform, registry and pacer, in a temporary folder that is the current directory and holds the
// executable's name, since the program writes its records file there.

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first, so that the module name set at the end of this method holds for
        // the test.
        StartAsFreshProcess();
        // A failed assertion here keeps the test body from running, and so from writing a records
        // file into whatever directory is current.
        ASSERT_TRUE(folder_.Create("app"));
        ASSERT_TRUE(folder_.Enter());
        headless::SetModuleFileName((folder_ / "tovelmi").string());
    }
    void TearDown() override {
        // The hooks the tests install capture their local variables by reference, and those are
        // gone by now.
        headless::SetMessageHook({});
        folder_.Remove();
        // A test that makes a window has to destroy it, or let WinMain do so, before it ends.
        EXPECT_EQ(windowRegistry.root, nullptr);
    }

    ScratchFolder folder_;
};

// ---------------------------------------------------------------------------------------------------------
// The main loop

// A game window whose handlers note what ran, and when.
class LoopGame : public GameWindow {
public:
    // The virtual time goes into the log, so comparing the log checks the pacing along with the
    // order.
    void Draw() { log.push_back("draw@" + std::to_string(timeGetTime())); }
    void Update() {
        log.push_back("update");
        // The test is for equality, so the default of -1 is not reached and no quit is posted.
        if (++updates == quitAfterUpdates) PostQuitMessage(0);
    }
    void Key(std::int32_t key) {
        log.push_back("key " + std::to_string(key));
        // Lets a scripted Enter key take the loop from blocking to polling in the middle of a run.
        if (key == VK_RETURN) SetPolling(1);
    }
    // The tests call this after Create, so nothing is logged while the window is being made. The
    // casts fit handlers of this derived class into the base class's slots, which holds as long as
    // the slots are called on a LoopGame.
    void Install() {
        drawHandler = static_cast<DrawHandler>(&LoopGame::Draw);
        updateHandler = static_cast<UpdateHandler>(&LoopGame::Update);
        keyHandler = static_cast<KeyHandler>(&LoopGame::Key);
    }

    std::vector<std::string> log;
    int updates = 0;
    int quitAfterUpdates = -1;
};

WindowParams LoopParams() {
    // Members not set below stay zero.
    WindowParams params{};
    params.instance = GetModuleHandleA(nullptr);
    params.className = "LoopClass";
    params.right = kScreenWidth;
    params.bottom = kScreenHeight;
    params.caption = "Loop";
    params.style = WS_CAPTION;
    return params;
}

TEST_F(ShellTest, MainLoopDrainsTheQueueBeforeEachFrameAndDrawsBeforeUpdating) {
    LoopGame game;
    ASSERT_EQ(game.Create(LoopParams()), 1);
    game.Install();
    // The fourth frame is the first to start after 50 ms, so four updates are needed to see the
    // late key handled.
    game.quitAfterUpdates = 4;
    game.SetPolling(1);
    // The characters serve as key codes, so '1' appears in the log as "key 49". All three are due
    // at time 0 and must be handled before the first draw.
    for (int key : {'1', '2', '3'}) headless::ScriptKeyDown(0, key);
    headless::ScriptKeyDown(50, '4');

    RunMainLoop(game);
    // Frames at 0 (the pacer's first call does not wait), 0, 33 and 66; the key scripted at 50 is handled
    // at the first pump after the sleep that passes it.
    const std::vector<std::string> expected = {"key 49",  "key 50", "key 51",  "draw@0", "update",
                                               "draw@0",  "update", "draw@33", "update", "key 52",
                                               "draw@66", "update"};
    EXPECT_EQ(game.log, expected);
    // TearDown expects an empty registry, and the loop's end does not destroy the window.
    DestroyWindow(game.hwnd);
}

TEST_F(ShellTest, MainLoopRunsNoFrameWhileThePumpBlocks) {
    LoopGame game;
    ASSERT_EQ(game.Create(LoopParams()), 1);
    game.Install();
    game.quitAfterUpdates = 2;
    // Polling has not been switched on, so this key is handled without a frame following it.
    headless::ScriptKeyDown(100, '1');
    headless::ScriptKeyDown(2000, VK_RETURN);  // switches polling on
    // Due at the same moment as Enter, yet expected one frame later: once polling is on, the pump
    // returns for a frame before this key is taken.
    headless::ScriptKeyDown(2000, '2');

    // Both frames draw at 2000 because the pacer's first call takes the start time without
    // waiting.
    RunMainLoop(game);
    const std::vector<std::string> expected = {"key 49", "key 13", "draw@2000", "update",
                                               "key 50", "draw@2000", "update"};
    EXPECT_EQ(game.log, expected);
    DestroyWindow(game.hwnd);
}

TEST_F(ShellTest, MainLoopEndsWhenRetrievalFails) {
    LoopGame game;
    ASSERT_EQ(game.Create(LoopParams()), 1);
    game.Install();
    headless::ScriptKeyDown(10, '1');
    RunMainLoop(game);  // the script ends: GetMessageA fails and the pump reports the end
    // No quit is posted in this test, so the loop can end just through the failed retrieval.
    // Polling stays off, hence no draw or update in the log.
    EXPECT_EQ(game.log, std::vector<std::string>{"key 49"});
    DestroyWindow(game.hwnd);
}

TEST_F(ShellTest, MainLoopSkipsEmptySlots) {
    LoopGame game;
    ASSERT_EQ(game.Create(LoopParams()), 1);
    game.Install();
    game.drawHandler = nullptr;
    game.quitAfterUpdates = 2;
    game.SetPolling(1);
    RunMainLoop(game);
    EXPECT_EQ(game.log, (std::vector<std::string>{"update", "update"}));
    // The first frame passes without a wait and the second waits a full 33 ms, even though its
    // update has already posted the quit.
    EXPECT_EQ(headless::Clock(), 33u);  // paced all the same
    DestroyWindow(game.hwnd);
}

// ---------------------------------------------------------------------------------------------------------
// ModuleDirectory

std::string Path(std::initializer_list<const char*> parts, bool leading = true) {
    std::string path;
    bool first = true;
    for (const char* part : parts) {
        // With `leading`, "games" and "tovelmi" give a path that starts with a separator; without
        // it the separator stands just between the parts.
        if (!first || leading) path += kPathSeparator;
        path += part;
        first = false;
    }
    return path;
}

TEST_F(ShellTest, ModuleDirectoryKeepsTheFolderWithItsSeparator) {
    const std::string sep(1, kPathSeparator);
    const std::string longFolder = sep + std::string(240, 'd') + sep;  // 242 characters
    struct Case {
        std::string path;
        std::string folder;
    };
    // The limit lies between 13 and 14 characters after the 242 of the folder: 255 still fits, 256
    // does not. A path that is too long gives an empty folder even though its last separator lies
    // well within the limit, so a cut-off path is not used.
    const Case cases[] = {
        {Path({"games", "tovelmi", "tovelmi"}), Path({"games", "tovelmi"}) + sep},
        {Path({"tovelmi"}), sep},
        {"tovelmi", ""},                                                  // no separator: no folder
        {longFolder + std::string(13, 'p'), longFolder},                  // 255 characters: fits
        {longFolder + std::string(14, 'p'), ""},                          // 256: cut short, no folder
        {longFolder + std::string(100, 'p'), ""},                         // far too long
    };
    for (const Case& c : cases) {
        headless::SetModuleFileName(c.path);
        EXPECT_EQ(std::string(ModuleDirectory(GetModuleHandleA(nullptr))), c.folder) << c.path;
    }
}

// ---------------------------------------------------------------------------------------------------------
// WinMain

int RunWinMain(int showCommand = SW_SHOWNORMAL) {
    // A writable array, because WinMain takes its command line as a pointer to non-const
    // characters.
    char commandLine[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, showCommand);
}

TEST_F(ShellTest, SecondInstanceEndsAtOnceAndShowsNothing) {
    // Stands for an instance that is already running, as WinMain looks for this mutex name.
    headless::HoldMutex("v96yvr");
    // This event is there to stay unused: finding it still pending afterwards proves that no
    // message pump ran.
    headless::ScriptClose(100);
    int delivered = 0;
    headless::SetMessageHook([&](const headless::DeliveredMessage&) { ++delivered; });
    EXPECT_EQ(RunWinMain(), -1);
    EXPECT_EQ(delivered, 0);
    EXPECT_TRUE(headless::Frames().empty());
    EXPECT_TRUE(headless::DebugLog().empty());  // not even the processor report
    EXPECT_EQ(headless::PendingEvents(), 1u);
    EXPECT_FALSE(fs::exists(folder_ / "Save.dat"));
    EXPECT_TRUE(headless::MutexExists("v96yvr"));  // the running instance keeps its own
}

struct CentreCase {
    int screenWidth;
    int screenHeight;
    // The expected client area in screen coordinates.
    RECT client;
};

// The client area is 256 x 64, and halves are rounded down before subtracting: 1023 / 2 is 511,
// less 128 gives left 383, and 767 / 2 is 383, less 32 gives top 351. A screen smaller than the
// window gives negative corners, 100 - 128 = -28, and the position is not clamped to 0.
const CentreCase kCentreCases[] = {
    {1024, 768, {384, 352, 640, 416}},
    {1023, 767, {383, 351, 639, 415}},
    {1025, 769, {384, 352, 640, 416}},
    {801, 601, {272, 268, 528, 332}},
    {200, 40, {-28, -12, 228, 52}},
};

TEST_F(ShellTest, WindowIsCentredShownNormalAndClosesCleanly) {
    for (const CentreCase& c : kCentreCases) {
        SCOPED_TRACE(std::to_string(c.screenWidth) + " x " + std::to_string(c.screenHeight));
        const std::string module = (folder_ / "tovelmi").string();
        // SetUp runs once for the whole test, so each case repeats the resets itself before it
        // runs the program again. The registry is left out because the end of each case checks
        // that it is empty.
        ReleaseSoundEngine();
        headless::ResetSound();
        headless::Reset();
        framePacer = FramePacer{false, 0};
        headless::SetModuleFileName(module);
        headless::SetScreenSize(c.screenWidth, c.screenHeight);
        // Without a scripted close the program would not reach an orderly end.
        headless::ScriptClose(250);
        std::optional<headless::WindowState> seen;
        bool mutexWhileRunning = false;
        // WM_CLOSE is the moment to look: the window is fully set up and still exists, while after
        // WinMain returns it can no longer be queried. The state is copied out for the checks
        // below.
        headless::SetMessageHook([&](const headless::DeliveredMessage& m) {
            if (m.message != WM_CLOSE) return;
            seen = headless::QueryWindow(m.window);
            mutexWhileRunning = headless::MutexExists("v96yvr");
        });

        EXPECT_EQ(RunWinMain(SW_HIDE), 0);  // the show command received is not used
        // The hook refers to variables of this loop pass, so it has to go before they do.
        headless::SetMessageHook({});
        // Stops the test when no WM_CLOSE was seen, as the checks below dereference the state.
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->className, "Quorvantelisma");
        EXPECT_EQ(seen->title, "Tovelmi");
        EXPECT_EQ(seen->style, 0x06CA0000u | WS_VISIBLE);
        EXPECT_TRUE(seen->visible);
        EXPECT_EQ(seen->clientRect.left, c.client.left);
        EXPECT_EQ(seen->clientRect.top, c.client.top);
        EXPECT_EQ(seen->clientRect.right, c.client.right);
        EXPECT_EQ(seen->clientRect.bottom, c.client.bottom);
        ASSERT_NE(seen->bigIcon, nullptr);
        EXPECT_EQ(seen->smallIcon, seen->bigIcon);
        const auto icon = headless::QueryIcon(seen->bigIcon);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->width, 16);
        EXPECT_EQ(icon->height, 16);

        EXPECT_TRUE(mutexWhileRunning);
        EXPECT_FALSE(headless::MutexExists("v96yvr"));
        EXPECT_TRUE(headless::Windows().empty());
        EXPECT_EQ(windowRegistry.root, nullptr);
        // An assertion rather than an expectation, since the next line reads the first entry.
        ASSERT_GE(headless::DebugLog().size(), 18u);
        EXPECT_EQ(headless::DebugLog()[0], "VenderID  \n");
        // The next case then starts without a records file, as the first one did.
        fs::remove(folder_ / "Save.dat");
    }
}

TEST_F(ShellTest, RecordsFileIsWrittenBesideTheExecutableWhereverItStarts) {
    const fs::path program = folder_ / "program";
    const fs::path elsewhere = folder_ / "elsewhere";
    fs::create_directories(program);
    fs::create_directories(elsewhere);
    // The program starts in a folder other than its own, so a file written relative to the
    // starting directory would land in `elsewhere`.
    fs::current_path(elsewhere);
    headless::SetModuleFileName((program / "tovelmi").string());
    headless::ScriptClose(100);
    std::string folderDuringRun;
    headless::SetMessageHook([&](const headless::DeliveredMessage& m) {
        // The directory is noted while the program is still running, which shows the change was
        // made before the window closed.
        if (m.message == WM_CLOSE) folderDuringRun = fs::current_path().string();
    });

    EXPECT_EQ(RunWinMain(), 0);
    // Compares the folders themselves and not their spelling, so a symbolic link in the temporary
    // path does no harm.
    EXPECT_TRUE(fs::equivalent(fs::path(folderDuringRun), program)) << folderDuringRun;
    // The result is an optional, so a file that cannot be read counts as a mismatch.
    EXPECT_EQ(ReadWholeFile(program / "Save.dat"), "<DATA>-1</DATA>\r\n<DATAB>0.000000</DATAB>\r\n");
    EXPECT_FALSE(fs::exists(elsewhere / "Save.dat"));
}

TEST_F(ShellTest, WithoutAUsableFolderTheWorkingDirectoryStays) {
    const fs::path here = fs::current_path();
    // At 300 characters, and without a separator, this name gives an empty folder from
    // ModuleDirectory.
    headless::SetModuleFileName(std::string(300, 'x'));
    headless::ScriptClose(100);
    EXPECT_EQ(RunWinMain(), 0);
    EXPECT_TRUE(fs::equivalent(fs::current_path(), here));
    // The records file is still written, in the directory the program was started in.
    EXPECT_TRUE(fs::exists(here / "Save.dat"));
}

TEST_F(ShellTest, WindowThatCannotBeCreatedEndsTheProgramAfterTheUsualTeardown) {
    // The class name is taken already, so registration fails and no window can be made.
    WNDCLASSA taken{};
    taken.lpfnWndProc = DefWindowProcA;
    taken.lpszClassName = "Quorvantelisma";
    // Has to succeed, or the program could register the class itself and the test would check an
    // ordinary run.
    ASSERT_NE(RegisterClassA(&taken), 0);
    headless::ScriptClose(100);

    // The result 1 differs from the -1 of a second instance. The released mutex and the records
    // file checked below show that the teardown ran without a window.
    EXPECT_EQ(RunWinMain(), 1);
    EXPECT_EQ(headless::PendingEvents(), 1u);  // no pump ran
    EXPECT_FALSE(headless::MutexExists("v96yvr"));
    EXPECT_EQ(ReadWholeFile(folder_ / "Save.dat"), "<DATA>-1</DATA>\r\n<DATAB>0.000000</DATAB>\r\n");
}

}  // namespace
}  // namespace tovelmi
