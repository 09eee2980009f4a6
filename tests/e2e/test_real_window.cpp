// SPDX-License-Identifier: MIT
// The real program in a real window: each test starts its own Xvfb (with openbox where the window manager
// matters), runs a private copy of the built executable there and plays it through real key events, reading
// the screen through the font atlas; closing goes through WM_DELETE_WINDOW, the window manager or SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <algorithm>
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

// A practice of the table of 7, played from the screen: its 17 facts once each, the results without
// "New Score!" though the record is slower, the record file never written, the rows kept as practice.
TEST_F(RealWindow, TablesPracticeAsksItsFactsAndLeavesTheRecord) {
    StartScreen(false);
    SetLauncher([](const GameCopy& copy, const VirtualScreen& screen, const fs::path& workingDirectory) {
        SpawnOptions options = GameProcess().NativeOptions(copy, screen, workingDirectory, {});
        options.argv.insert(options.argv.end(), {"--tables", "7"});
        return options;
    });
    const std::string record = RecordFileBytes(3'600'000, 91.5);
    WriteFile(copy_.RecordsFile(), record);
    FileWrites writes(copy_.Folder());
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    ExpectGolden("title");
    Type("Return");
    const RunReport run = Play().PlayRun(RunPlan{.problems = 17});
    ASSERT_TRUE(run.finished && run.failure.empty()) << run.failure;
    std::set<std::pair<int, int>> sevens;
    for (int k = 1; k <= 9; ++k) sevens.insert({{7, k}, {k, 7}});
    const std::set<std::pair<int, int>> asked(run.problems.begin(), run.problems.end());
    EXPECT_EQ(asked, sevens);
    EXPECT_EQ(run.results.clear, "CLEAR!");
    EXPECT_EQ(run.results.newScore, "");
    EXPECT_EQ(run.results.recordAccuracy, "HI 91.50%");
    EXPECT_EQ(run.results.recordTime, "1:00:00:00");
    EXPECT_EQ(run.results.runAccuracy, FormatPercent(run.Accuracy()));

    ASSERT_TRUE(SendDeleteWindow(X(), game->WindowId()));
    ExpectExit(game, 0);
    EXPECT_EQ(writes.Count("Save.dat"), 0);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), record);
    const std::string history = ReadFile(copy_.Folder() / "History.csv");
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 18) << history;
    std::size_t practiceRows = 0;
    for (std::size_t at = history.find(",practice,"); at != std::string::npos; at = history.find(",practice,", at + 1)) {
        ++practiceRows;
    }
    EXPECT_EQ(practiceRows, 17u) << history;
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

// One copy of the program runs per user, whatever display it is started on: a second X server, or the same
// one named otherwise, gets no second instance (exit 255, no window) while the first goes on.
TEST_F(RealWindow, SecondLaunchOnAnotherDisplayOrAnotherNameOfItExitsAtOnce) {
    StartScreen(false);
    GameProcess* first = Launch();
    ASSERT_TRUE(first);
    ExpectGolden("title");
    // A second X server that every one of these names reaches, so that only the lock can refuse a start.
    VirtualScreen other;
    other.ListenOnTcp();
    std::string error;
    fs::create_directories(copy_.Root() / "other-screen");
    ASSERT_TRUE(other.Start((copy_.Root() / "other-screen").string(), false, &error)) << error;
    const std::string number = other.DisplayName().substr(other.DisplayName().rfind(':'));
    const std::string displays[] = {other.DisplayName(), "localhost" + number, "127.0.0.1" + number,
                                    "unix" + number, number + ".0"};
    for (const std::string& display : displays) {
        GameProcess second;
        second.SetEnvironment("DISPLAY", display);
        ASSERT_TRUE(second.Launch(copy_, screen_, &error, {}, "second-" + std::to_string(&display - displays) + ".log"))
            << error;
        const auto status = second.Process().Wait(10s);
        ASSERT_TRUE(status) << "the second instance on " << display << " did not end";
        EXPECT_TRUE(status->exited && status->code == 255) << display << ": " << Describe(*status);
    }
    EXPECT_EQ(FindWindowsNamed(other.Connection(), "Tovelmi").size(), 0u);
    EXPECT_EQ(FindWindowsNamed(X(), "Tovelmi").size(), 1u);
    ExpectGolden("title");
    ASSERT_TRUE(SendDeleteWindow(X(), first->WindowId()));
    ExpectExit(first, 0);
}

// The abstract address a running program holds as its instance lock, read from the kernel's table of Unix
// sockets by the inode of one of its descriptors; empty when there is none.
std::string HeldLockName(pid_t pid) {
    std::vector<std::string> inodes;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        const std::string target = fs::read_symlink(entry.path(), ignored).string();
        if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::ifstream table("/proc/net/unix");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, path;
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
        if (path.rfind("@tovelmi-", 0) == 0 && std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
            return path.substr(1);
        }
    }
    return {};
}

// With the lock taken by someone else (another user's squatter: the guard is lost, the game still runs),
// two copies run at once; the one closed last had no record, and the better record of the other survives
// its shutdown save all the same.
TEST_F(RealWindow, WithTheLockSquattedTheBetterRecordSurvivesBothCloses) {
    if (geteuid() != 0) GTEST_SKIP() << "a squatter of another user needs the superuser";
    StartScreen(false);
    GameProcess* probe = Launch();
    ASSERT_TRUE(probe);
    const std::string name = HeldLockName(probe->Pid());
    ASSERT_FALSE(name.empty()) << "the lock's address was not found";
    ASSERT_TRUE(SendDeleteWindow(X(), probe->WindowId()));
    ExpectExit(probe, 0);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t squatter = fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        char byte = 'n';
        if (setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0) {
            const int held = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (bind(held, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(held, 4) == 0) byte = 'y';
        }
        (void)!write(ready[1], &byte, 1);
        for (;;) pause();
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    struct Squatter {
        pid_t pid;
        ~Squatter() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } killAtTheEnd{squatter};
    ASSERT_EQ(byte, 'y') << "the squatter could not take the address";

    GameProcess* idle = Launch(false);  // loads no record and sets none
    ASSERT_TRUE(idle);
    GameProcess* player = Launch(true);
    ASSERT_TRUE(player);
    Focus(player);
    const auto shown = PlayWholeRun();
    ASSERT_TRUE(shown);
    ExpectRecordOfRun(copy_.RecordsFile(), *shown);
    ASSERT_TRUE(SendDeleteWindow(X(), player->WindowId()));
    ExpectExit(player, 0);
    ExpectRecordOfRun(copy_.RecordsFile(), *shown);
    ASSERT_TRUE(SendDeleteWindow(X(), idle->WindowId()));
    ExpectExit(idle, 0);
    ExpectRecordOfRun(copy_.RecordsFile(), *shown);
}

// The program run as an ordinary user (setpriv) whose records folder others may write in holds the temporary
// files' old fixed names, planted by another user as links to the player's own private file: a whole run
// saves its record and its history, and the private file keeps its bytes and its mode.
TEST_F(RealWindow, AsAnOrdinaryUserPlantedTemporaryLinksAreNeverWrittenThrough) {
    if (geteuid() != 0) GTEST_SKIP() << "running as two other users needs the superuser";
    constexpr uid_t kPlayer = 65534;
    constexpr uid_t kOther = 65533;
    const std::string secret = "player's own secret";
    fs::permissions(copy_.Root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const auto& entry : fs::recursive_directory_iterator(copy_.Folder())) {
        ASSERT_EQ(lchown(entry.path().c_str(), kPlayer, kPlayer), 0);
    }
    ASSERT_EQ(chown(copy_.Folder().c_str(), kPlayer, kPlayer), 0);
    ASSERT_EQ(chmod(copy_.Folder().c_str(), 0777), 0);
    const fs::path home = copy_.Root() / "player";
    fs::create_directories(home);
    const fs::path file = home / "private.txt";
    WriteFile(file, secret);
    ASSERT_EQ(chown(home.c_str(), kPlayer, kPlayer), 0);
    ASSERT_EQ(chown(file.c_str(), kPlayer, kPlayer), 0);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    for (const char* planted : {"Save.dat.tmp", "History.csv.tmp"}) {
        fs::create_symlink(file, copy_.Folder() / planted);
        ASSERT_EQ(lchown((copy_.Folder() / planted).c_str(), kOther, kOther), 0);
    }

    SetLauncher(NativeLauncher({"setpriv", "--reuid=" + std::to_string(kPlayer), "--regid=" + std::to_string(kPlayer),
                                "--clear-groups", "--"}));
    StartScreen(false);
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    const auto shown = PlayWholeRun();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(SendDeleteWindow(X(), game->WindowId()));
    ExpectExit(game, 0);

    ExpectRecordOfRun(copy_.RecordsFile(), *shown);
    EXPECT_TRUE(fs::is_regular_file(copy_.Folder() / "History.csv"));
    EXPECT_EQ(ReadFile(file), secret);
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    for (const char* planted : {"Save.dat.tmp", "History.csv.tmp"}) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(copy_.Folder() / planted))) << planted;
    }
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
