// SPDX-License-Identifier: MIT
// The installed program, checked from outside as a player meets it: the command on the PATH started as an
// ordinary user, its options, its window under Xvfb (the exact title frame, the window class the desktop
// entry names), a whole run whose record lands in the user's data folder and is shown at the next launch.
// run-install-test.sh and run-package-test.sh install the program (to a read-only prefix, or from the .deb
// into a fresh Debian root) and say through the environment where it is and how to start it:
//
//   TOVELMI_INSTALLED_COMMAND     the command, as the player's processes see it
//   TOVELMI_INSTALLED_RUNNER      a program that runs its arguments as the player (empty: run them directly)
//   TOVELMI_PLAYER_HOME           the player's home, as the player's processes see it
//   TOVELMI_PLAYER_HOME_HERE      the same folder as this test sees it
//   TOVELMI_INSTALLED_PRIVATE     the program's private folder, as this test sees it
//   TOVELMI_INSTALLED_SHARE       the installed share/ folder, as this test sees it
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "frame.h"
#include "game_instance.h"
#include "keyboard.h"
#include "player.h"
#include "real_window_checks.h"
#include "support/screen_text.h"
#include "support/screens.h"
#include "virtual_screen.h"
#include "x_window.h"

namespace tovelmi::e2e {

using namespace test_support;
namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 15s;
constexpr auto kScreenTimeout = 5s;
constexpr auto kExitTimeout = 10s;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

fs::path HomeHere() { return Environment("TOVELMI_PLAYER_HOME_HERE"); }
fs::path RecordsHere() { return HomeHere() / ".local/share/tovelmi/Save.dat"; }

// The argument vector that runs `arguments` as the player.
std::vector<std::string> AsPlayer(std::vector<std::string> arguments) {
    const std::string runner = Environment("TOVELMI_INSTALLED_RUNNER");
    if (!runner.empty()) arguments.insert(arguments.begin(), runner);
    return arguments;
}

// The player's environment: a home of its own and its session folder in it, no data folder set (so the
// default ~/.local/share applies), SDL's dummy sound device, and `display` (none when empty).
SpawnOptions PlayerOptions(std::vector<std::string> arguments, const std::string& display) {
    SpawnOptions options;
    options.argv = AsPlayer(std::move(arguments));
    const std::string home = Environment("TOVELMI_PLAYER_HOME");
    options.setEnv = {{"HOME", home}, {"XDG_RUNTIME_DIR", home + "/runtime"}, {"SDL_AUDIODRIVER", "dummy"},
                      {"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"}};
    options.unsetEnv = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "WAYLAND_DISPLAY", "GDK_SCALE", "LD_PRELOAD"};
    if (display.empty()) {
        options.unsetEnv.push_back("DISPLAY");
    } else {
        options.setEnv.emplace_back("DISPLAY", display);
        options.setEnv.emplace_back("SDL_VIDEODRIVER", "x11");
    }
    options.workingDirectory = "/";
    return options;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct OptionRun {
    std::optional<ExitStatus> status;
    std::string out;
    std::string err;
};

// Runs the command with `option` and no display, its standard output and error kept apart in the home.
OptionRun RunOption(const std::string& option, const std::vector<std::string>& more = {}) {
    const std::string home = Environment("TOVELMI_PLAYER_HOME");
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$HOME/option.out\" 2>\"$HOME/option.err\"",
                                        Environment("TOVELMI_INSTALLED_COMMAND"), option};
    command.insert(command.end(), more.begin(), more.end());
    SpawnOptions options = PlayerOptions(command, "");
    OptionRun run;
    std::string error;
    run.status = RunToEnd(options, 20s, &error);
    EXPECT_TRUE(run.status) << "tovelmi " << option << ": " << error;
    run.out = ReadText(HomeHere() / "option.out");
    run.err = ReadText(HomeHere() / "option.err");
    return run;
}

TEST(InstalledCommand, OptionsAnswerWithoutADisplay) {
    // With no display a window could not open: status 0 shows that none was tried.
    const OptionRun help = RunOption("--help");
    ASSERT_TRUE(help.status);
    EXPECT_TRUE(help.status->exited && help.status->code == 0) << Describe(*help.status);
    EXPECT_TRUE(help.out.starts_with("Usage: tovelmi [--help | --version | --report [FILE] | --tables LIST | --slowest [N]]\n       tovelmi --class-report OUT.html HISTORY...\n"))
        << help.out;
    EXPECT_NE(help.out.find("~/.local/share/tovelmi/"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    const OptionRun version = RunOption("--version");
    ASSERT_TRUE(version.status);
    EXPECT_TRUE(version.status->exited && version.status->code == 0) << Describe(*version.status);
    EXPECT_EQ(version.out, std::string("tovelmi ") + TOVELMI_PROJECT_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    for (const std::string wrong : {"--fullscreen", "-v", "records"}) {
        const OptionRun run = RunOption(wrong);
        ASSERT_TRUE(run.status);
        EXPECT_TRUE(run.status->exited && run.status->code == 2) << wrong << ": " << Describe(*run.status);
        EXPECT_EQ(run.out, "") << wrong;
        EXPECT_EQ(run.err, "tovelmi: unknown argument '" + wrong + "' (try 'tovelmi --help')\n");
    }
    // A bad practice value is one line and status 2, before any display is looked for.
    const OptionRun badTables = RunOption("--tables", {"10"});
    ASSERT_TRUE(badTables.status);
    EXPECT_TRUE(badTables.status->exited && badTables.status->code == 2) << Describe(*badTables.status);
    EXPECT_EQ(badTables.out, "");
    EXPECT_EQ(badTables.err, "tovelmi: --tables: '10' is not a table from 1 to 9 (try 'tovelmi --help')\n");
}

// The desktop entry's "Practice report" action, its Exec line run as the desktop runs it (the command found on
// the PATH), with xdg-open replaced by a recorder: before any play it makes no folder and hands the browser a
// page that says so from the session's runtime folder (a link planted at its name is replaced, not followed);
// with a history it writes the page into the data folder beside History.csv, prints that path and hands the
// page to the browser.
TEST(InstalledCommand, DesktopReportActionWritesIntoTheDataFolderAndOpensIt) {
    const std::string entry = ReadText(fs::path(Environment("TOVELMI_INSTALLED_SHARE")) / "applications/tovelmi.desktop");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(entry, found, std::regex("\nActions=([^\n]*)\n"))) << entry;
    EXPECT_NE(found[1].str().find("report;"), std::string::npos) << found[1];
    ASSERT_TRUE(std::regex_search(entry, found, std::regex("\n\\[Desktop Action report\\]\n((?:[^\n\\[][^\n]*\n)*)")))
        << entry;
    const std::string group = found[1];
    EXPECT_NE(group.find("Name=Practice report\n"), std::string::npos) << group;
    ASSERT_TRUE(std::regex_search(group, found, std::regex("(?:^|\n)Exec=([^\n]*)\n"))) << group;
    const std::string exec = found[1];
    EXPECT_EQ(exec, "tovelmi --report");

    const std::string home = Environment("TOVELMI_PLAYER_HOME");
    const fs::path data = HomeHere() / ".local/share/tovelmi";
    fs::create_directories(HomeHere() / "bin");
    {
        std::ofstream recorder(HomeHere() / "bin/xdg-open");
        recorder << "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"$HOME/opened.tmp\" && mv \"$HOME/opened.tmp\" \"$HOME/opened\"\n";
    }
    fs::permissions(HomeHere() / "bin", fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    fs::permissions(HomeHere() / "bin/xdg-open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                     fs::perms::others_read | fs::perms::others_exec);
    const std::string command = Environment("TOVELMI_INSTALLED_COMMAND");
    const std::string games = command.substr(0, command.rfind('/'));
    auto runAction = [&](bool withOpener = true, bool withRuntime = true) {
        SpawnOptions options = PlayerOptions(
            {"/bin/sh", "-c", "exec " + exec + " >\"$HOME/action.out\" 2>\"$HOME/action.err\""}, "");
        for (auto& [name, value] : options.setEnv) {
            if (name == "PATH") {
                value = withOpener ? home + "/bin:" + games + ":/usr/local/bin:/usr/bin:/bin:/usr/games" : games;
            }
        }
        if (!withRuntime) {
            std::erase_if(options.setEnv, [](const auto& variable) { return variable.first == "XDG_RUNTIME_DIR"; });
            options.unsetEnv.push_back("XDG_RUNTIME_DIR");
        }
        std::string error;
        const std::optional<ExitStatus> status = RunToEnd(options, 20s, &error);
        EXPECT_TRUE(status) << error;
        OptionRun run{status, ReadText(HomeHere() / "action.out"), ReadText(HomeHere() / "action.err")};
        return run;
    };

    std::string error;
    if (!fs::exists(data)) {  // before any play: no folder is made just to say so
        const std::string line =
            "No practice history yet: there is no " + home + "/.local/share/tovelmi/History.csv. Play a run and ask again.\n";
        const fs::path notice = HomeHere() / "runtime/tovelmi-no-practice-yet.html";
        // The player's own file, and a link to it where the page goes, both made by the player.
        const auto planted = RunToEnd(PlayerOptions({"/bin/sh", "-c",
                                                     "printf 'my notes\\n' >\"$HOME/notes.txt\" && ln -sf "
                                                     "\"$HOME/notes.txt\" \"$HOME/runtime/tovelmi-no-practice-yet.html\""},
                                                    ""),
                                      20s, &error);
        ASSERT_TRUE(planted && planted->exited && planted->code == 0) << error;
        ASSERT_TRUE(fs::is_symlink(notice));

        const OptionRun run = runAction();
        ASSERT_TRUE(run.status);
        EXPECT_TRUE(run.status->exited && run.status->code == 0) << Describe(*run.status) << run.err;
        EXPECT_EQ(run.out, line);
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(fs::exists(data));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!fs::exists(HomeHere() / "opened") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(ReadText(HomeHere() / "opened"), home + "/runtime/tovelmi-no-practice-yet.html\n");
        EXPECT_EQ(ReadText(HomeHere() / "notes.txt"), "my notes\n");
        EXPECT_FALSE(fs::is_symlink(notice));
        const std::string page = ReadText(notice);
        EXPECT_NE(page.find("<title>Tovelmi practice report</title>"), std::string::npos) << page;
        EXPECT_NE(page.find("No practice yet."), std::string::npos) << page;
        EXPECT_EQ(page.find("<script"), std::string::npos) << page;
        fs::remove(HomeHere() / "opened");

        // Without a runtime folder, the line alone; without xdg-open, the line, and the page not left behind.
        const OptionRun bare = runAction(true, false);
        ASSERT_TRUE(bare.status);
        EXPECT_TRUE(bare.status->exited && bare.status->code == 0) << Describe(*bare.status) << bare.err;
        EXPECT_EQ(bare.out, line);
        EXPECT_EQ(bare.err, "");
        EXPECT_FALSE(fs::exists(HomeHere() / "opened"));
        const OptionRun remote = runAction(false);
        ASSERT_TRUE(remote.status);
        EXPECT_TRUE(remote.status->exited && remote.status->code == 0) << Describe(*remote.status) << remote.err;
        EXPECT_EQ(remote.out, line);
        EXPECT_EQ(remote.err, "");
        EXPECT_FALSE(fs::exists(notice));
        EXPECT_FALSE(fs::exists(data));
    }

    // One finished run, put in place by the player.
    std::string history = "run_start,outcome,index,first,second,ms,keys,run_ms\n";
    for (int k = 0; k < 81; ++k) {
        history += "2026-12-01T10:00:00.000Z,finished," + std::to_string(k) + "," + std::to_string(k / 9 + 1) + "," +
                   std::to_string(k % 9 + 1) + "," + std::to_string(800 + 40 * k) + "," +
                   std::to_string((k / 9 + 1) * (k % 9 + 1)) + ",190000\n";
    }
    std::ofstream(HomeHere() / "seed.csv", std::ios::binary) << history;
    fs::permissions(HomeHere() / "seed.csv", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                 fs::perms::others_read);
    const bool hadHistory = fs::exists(data / "History.csv");
    if (!hadHistory) {
        const auto placed = RunToEnd(PlayerOptions({"/bin/sh", "-c",
                                                    "mkdir -p \"$HOME/.local/share/tovelmi\" && cp \"$HOME/seed.csv\" "
                                                    "\"$HOME/.local/share/tovelmi/History.csv\""},
                                                   ""),
                                     20s, &error);
        ASSERT_TRUE(placed && placed->exited && placed->code == 0) << error;
    }
    const OptionRun run = runAction();
    ASSERT_TRUE(run.status);
    EXPECT_TRUE(run.status->exited && run.status->code == 0) << Describe(*run.status) << run.err;
    const std::string page = home + "/.local/share/tovelmi/practice-report.html";
    EXPECT_EQ(run.out, page + "\n");
    EXPECT_EQ(run.err, "");
    const std::string written = ReadText(data / "practice-report.html");
    EXPECT_NE(written.find("<title>Tovelmi practice report</title>"), std::string::npos);
    if (!hadHistory) {
        EXPECT_NE(written.find("data-ms=\"190000\""), std::string::npos);
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(HomeHere() / "opened") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(ReadText(HomeHere() / "opened"), page + "\n");

    // Where no xdg-open is found (a remote shell), the page is still written and its path printed.
    const OptionRun without = runAction(false);
    ASSERT_TRUE(without.status);
    EXPECT_TRUE(without.status->exited && without.status->code == 0) << Describe(*without.status);
    EXPECT_EQ(without.out, page + "\n");
    EXPECT_EQ(without.err,
              "tovelmi: the report is written, but could not be opened in a browser: no program is set to open web "
              "pages\n");

    // The folder as it was for the tests that play.
    if (!hadHistory) {
        RunToEnd(PlayerOptions({"/bin/sh", "-c", "rm -rf \"$HOME/.local/share/tovelmi\""}, ""), 20s, &error);
    }
}

TEST(InstalledCommand, VersionAgreesWithChangelogAndAppStreamRelease) {
    const OptionRun version = RunOption("--version");
    std::smatch m;
    const std::string changelog = ReadText(fs::path(TOVELMI_SOURCE_DIR) / "CHANGELOG.md");
    ASSERT_TRUE(std::regex_search(changelog, m, std::regex("\n## \\[([0-9][^\\]]*)\\] - ([0-9-]+)\n")))
        << "CHANGELOG.md has no release entry";
    const std::string changelogVersion = m[1];
    const std::string changelogDate = m[2];
    EXPECT_EQ(version.out, "tovelmi " + changelogVersion + "\n");

    // The package's changelog names the same version in its first line.
    const std::string debianChangelog = ReadText(fs::path(TOVELMI_SOURCE_DIR) / "debian/changelog");
    ASSERT_TRUE(std::regex_search(debianChangelog, m, std::regex("^tovelmi \\(([^)]+)\\) ")))
        << "debian/changelog does not start with a tovelmi entry";
    EXPECT_EQ(m[1], changelogVersion);

    const std::string metainfo =
        ReadText(fs::path(Environment("TOVELMI_INSTALLED_SHARE")) / "metainfo/io.github.tovelmi.Tovelmi.metainfo.xml");
    ASSERT_TRUE(std::regex_search(metainfo, m, std::regex("<release version=\"([^\"]*)\" date=\"([^\"]*)\"")))
        << "the installed AppStream file has no release";
    EXPECT_EQ(m[1], changelogVersion);
    EXPECT_EQ(m[2], changelogDate);
}

class InstalledWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Reader().Loaded());
        std::string error;
        ASSERT_TRUE(screen_.Start(HomeHere().string(), false, &error)) << error;
        keyboard_.emplace(screen_.DisplayName(), screen_.Connection());
    }

    void TearDown() override {
        if (game_.Started()) game_.Kill();
        if (HasFailure()) std::cout << "program output:\n" << ReadText(HomeHere() / "tovelmi.log") << "\n";
    }

    Display* X() const { return screen_.Connection(); }

    Window Launch() {
        SpawnOptions options = PlayerOptions({Environment("TOVELMI_INSTALLED_COMMAND")}, screen_.DisplayName());
        options.outputPath = (HomeHere() / "tovelmi.log").string();
        std::string error;
        EXPECT_TRUE(game_.Start(options, &error)) << error;
        const auto window = WaitForProgramWindow(X(), game_, kStartTimeout, 5ms);
        EXPECT_TRUE(window) << "no window \"Tovelmi\" of the installed program appeared";
        if (!window) return 0;
        SetFocus(X(), *window);
        EXPECT_TRUE(WaitUntil(kScreenTimeout, [&] { return HasFocus(X(), *window); }));
        player_.emplace(X(), *window, *keyboard_, Reader());
        return *window;
    }

    void ExpectTitleFrame() {
        const auto golden = LoadPng(std::string(TOVELMI_GOLDEN_DIR) + "/title.png");
        ASSERT_TRUE(golden);
        Frame last;
        EXPECT_TRUE(player_->WaitForSteadyFrame(*golden, kScreenTimeout, 0ms, &last))
            << "the title is not the golden frame: " << Describe(Compare(last, *golden));
    }

    void Close(Window window) {
        ASSERT_TRUE(SendDeleteWindow(X(), window));
        ExpectExitWithin(game_, 0, kExitTimeout);
    }

    void Type(const std::string& key) { ASSERT_TRUE(keyboard_->Tap(key)) << keyboard_->LastError(); }

    VirtualScreen screen_;
    std::optional<Keyboard> keyboard_;
    std::optional<Player> player_;
    ChildProcess game_;
};

// The window's WM_CLASS class, which desktops match against the entry's StartupWMClass.
std::string WindowClass(Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return "";
    std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

TEST_F(InstalledWindow, RunSetsRecordInUsersDataFolderShownAtNextLaunch) {
    fs::remove(RecordsHere());
    const Window window = Launch();
    ASSERT_TRUE(window);
    ExpectTitleFrame();

    // The command is a link: the program must have found its own folder, the private one, through it (it
    // works there, and finds its cue there).
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(game_.Pid()) + "/cwd", ec),
              fs::canonical(Environment("TOVELMI_INSTALLED_PRIVATE")));

    std::smatch m;
    const std::string desktop = ReadText(fs::path(Environment("TOVELMI_INSTALLED_SHARE")) / "applications/tovelmi.desktop");
    ASSERT_TRUE(std::regex_search(desktop, m, std::regex("\nStartupWMClass=([^\n]*)\n")));
    EXPECT_EQ(WindowClass(X(), window), m[1].str());

    Type("Return");
    const RunReport run = player_->PlayRun(RunPlan{});
    ASSERT_TRUE(run.finished && run.failure.empty()) << run.failure;
    EXPECT_EQ(run.results.newScore, "New Score!");
    EXPECT_EQ(run.results.recordTime, run.results.runTime);
    const auto shown = ParseShownTime(run.results.runTime);
    ASSERT_TRUE(shown) << run.results.runTime;
    Close(window);

    ExpectRecordOfRun(RecordsHere(), static_cast<unsigned>(*shown));
    struct stat folder {};
    ASSERT_EQ(stat(RecordsHere().parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u) << "the records folder is not private to the user";
    EXPECT_FALSE(fs::exists(fs::path(Environment("TOVELMI_INSTALLED_PRIVATE")) / "Save.dat"));
    const std::string saved = ReadText(RecordsHere());

    const Window next = Launch();
    ASSERT_TRUE(next);
    ExpectTitleFrame();
    Type("Shift_L");
    Frame last;
    const auto records = player_->WaitForFrame(
        [&](const Frame& f) { return ReadResults(Reader(), f).recordAccuracy.starts_with("HI "); }, kScreenTimeout, &last);
    ASSERT_TRUE(records) << "the records view did not appear";
    const ResultsText text = ReadResults(Reader(), *records);
    EXPECT_EQ(text.recordAccuracy, "HI 99.29%");
    EXPECT_EQ(ParseShownTime(text.recordTime), shown);
    Close(next);
    EXPECT_EQ(ReadText(RecordsHere()), saved);
}

}  // namespace
}  // namespace tovelmi::e2e
