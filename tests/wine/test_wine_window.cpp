// SPDX-License-Identifier: MIT
// The Windows build under Wine: tovelmi.exe in a real window on Xvfb, played with the real-window harness
// (xdotool keys, the screen read through the font atlas) and checked against what the Linux build shows and
// writes. Wine's debug channels stand in for a debugger: +debugstr carries the processor report and the
// load-failure text, +dmime and +dmloader the DirectMusic calls of the sound set-up and the cue.
// The programs share one Wine prefix (WINEPREFIX, made by run-wine-tests.sh), so the tests run one at a time.
#include <gtest/gtest.h>
#include <iconv.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "frame.h"
#include "game_instance.h"
#include "keyboard.h"
#include "player.h"
#include "real_window_checks.h"
#include "support/screen_text.h"
#include "support/screens.h"
#include "real_window_fixture.h"
#include "virtual_screen.h"
#include "x_window.h"

namespace tovelmi::e2e {

using namespace test_support;
namespace {

using namespace std::chrono_literals;

constexpr auto kScreenTimeout = 5s;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The texts of one kind of Wine debug message ("OutputDebugStringA" on debugstr) in the order written, with
// Wine's escapes (\n, \\, \", \xNN) undone.
std::vector<std::string> DebugMessages(const std::string& log, const std::string& function) {
    std::vector<std::string> messages;
    const std::string marker = ":" + function + " \"";
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find(marker);
        const std::size_t end = line.rfind('"');
        if (start == std::string::npos || end == std::string::npos || end < start + marker.size()) continue;
        std::string text;
        for (std::size_t i = start + marker.size(); i < end; ++i) {
            if (line[i] != '\\' || i + 1 >= end) {
                text += line[i];
                continue;
            }
            const char c = line[++i];
            if (c == 'n') {
                text += '\n';
            } else if (c == 'r') {
                text += '\r';
            } else if (c == 't') {
                text += '\t';
            } else if (c == 'x' && i + 2 < end) {
                text += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                text += c;
            }
        }
        messages.push_back(text);
    }
    return messages;
}

int CountLines(const std::string& log, const std::string& text) {
    int count = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) count += line.find(text) != std::string::npos;
    return count;
}

// UTF-8 text in code page 932 (the ANSI code page of a Japanese Windows), through the C library's iconv.
std::optional<std::string> ToCodePage932(const std::string& utf8) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in = utf8;
    std::string out(in.size() * 2 + 8, '\0');
    char* inPointer = in.data();
    char* outPointer = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const std::size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// The processor vendor as Linux reads it from CPUID.
std::string CpuVendor() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("vendor_id", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "";
}

struct WineOptions {
    bool nullSoundDevice = true;  // ALSA's default device is its null device; otherwise there is none
    std::string locale;           // LC_ALL for Wine, which takes its ANSI code page from it
};

// tovelmi.exe under Wine, with the copy's home folder. ALSA reads the test's own configuration alone
// (ALSA_CONFIG_PATH in place of the machine's alsa.conf with its conf.d hooks, which may route the default
// device to a sound server through a plugin that the 32-bit library lacks): the null device as the default,
// or no device at all.
Launcher WineLauncher(const WineOptions& options) {
    return [options](const GameCopy& copy, const VirtualScreen& screen, const fs::path& workingDirectory) {
        const fs::path alsaConfig = copy.Home() / "alsa.conf";
        WriteFile(alsaConfig, options.nullSoundDevice ? "pcm.!default { type null }\n" : "# no sound device\n");
        SpawnOptions spawn;
        spawn.argv = {"wine", copy.Executable().string()};
        spawn.setEnv = {{"DISPLAY", screen.DisplayName()},
                        {"HOME", copy.Home().string()},
                        {"ALSA_CONFIG_PATH", alsaConfig.string()},
                        {"WINEDEBUG", "fixme-all,+debugstr,+dmime,+dmloader,warn+dsound"},
                        // Sound goes through ALSA alone, whatever sound server the machine runs.
                        {"WINEDLLOVERRIDES", "winepulse.drv=d;mscoree,mshtml="}};
        if (!options.locale.empty()) spawn.setEnv.emplace_back("LC_ALL", options.locale);
        spawn.workingDirectory = workingDirectory.empty() ? copy.Folder().string() : workingDirectory.string();
        return spawn;
    };
}

// A private copy of the Windows build (tovelmi.exe and the cue, from TOVELMI_WINE_EXE and TOVELMI_WINE_CUE).
class WineWindow : public RealWindowFixture {
protected:
    WineWindow()
        : RealWindowFixture({.executable = Environment("TOVELMI_WINE_EXE"),
                             .cue = Environment("TOVELMI_WINE_CUE"),
                             .goldenFolder = TOVELMI_GOLDEN_DIR,
                             .outputFolder = {},
                             // Wine starts its services on a program's first launch in a prefix.
                             .timeouts = {.start = 60s, .screen = kScreenTimeout, .exit = 20s, .windowPoll = 10ms},
                             .launcher = WineLauncher({})}) {}

    void SetUp() override {
        ASSERT_FALSE(Environment("TOVELMI_WINE_EXE").empty()) << "TOVELMI_WINE_EXE names no Windows build";
        ASSERT_FALSE(Environment("WINEPREFIX").empty()) << "WINEPREFIX names no Wine prefix";
        RealWindowFixture::SetUp();
    }

    // Xvfb, with openbox managing the windows when asked; every test starts one first.
    void StartScreen(bool windowManager = false) { RealWindowFixture::StartScreen(windowManager); }

    GameProcess* Launch(const WineOptions& options = {}) {
        SetLauncher(WineLauncher(options));
        return RealWindowFixture::Launch();
    }

    // Closing through the window manager's message: WM_PROTOCOLS / WM_DELETE_WINDOW, which Wine turns into
    // WM_CLOSE.
    void CloseAndExpectExit(GameProcess* game) {
        ASSERT_TRUE(AcceptsDeleteWindow(X(), game->WindowId())) << "WM_PROTOCOLS lacks WM_DELETE_WINDOW";
        ASSERT_TRUE(SendDeleteWindow(X(), game->WindowId()));
        ExpectExit(game, 0);
    }
};

TEST_F(WineWindow, TitleFrameAndProcessorReportAsOnLinuxAndCloseWritesNoRecordFile) {
    StartScreen();
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    // 1024 x 768 screen: the client area is centred at (384, 352), 256 x 64.
    const auto geometry = ClientGeometry(X(), game->WindowId());
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->x, 384);
    EXPECT_EQ(geometry->y, 352);
    EXPECT_EQ(geometry->width, 256);
    EXPECT_EQ(geometry->height, 64);
    ExpectGolden("title");
    Type("a");
    Type("Escape");
    Type("space");
    ExpectGolden("title", 500ms);

    // The processor report: the first 18 debugger messages, one line each, as the Linux build writes them.
    const std::vector<std::string> report = DebugMessages(game->Log(), "OutputDebugStringA");
    ASSERT_GE(report.size(), 18u) << game->Log();
    const char* const patterns[18] = {
        "VenderID  (.+)\n", "CpuName   .*\n", "TypeID [0-9]+, FamilyID [0-9]+, ModelID [0-9]+, SteppingID [0-9]+\n",
        "CpuClock [1-9][0-9]*MHz\n", "\n", "CPUID       1\n", "CPUIDMax    [0-9a-f]+\n", "CPUIDExtMax [0-9a-f]+\n",
        "FPU    [01]\n", "TSC    1\n", "MSR    [01]\n", "CMOV   [01]\n", "MMX    [01]\n", "3DNow! [01]\n",
        "SSE_INT    [01]\n", "SSE_FP     [01]\n", "3DNow! Ext [01]\n", "FCMOV      [01]\n"};
    for (int i = 0; i < 18; ++i) {
        EXPECT_TRUE(std::regex_match(report[i], std::regex(patterns[i]))) << "line " << i + 1 << ": \"" << report[i] << "\"";
    }
    std::smatch vendor;
    if (std::regex_match(report[0], vendor, std::regex("VenderID  (.+)\n"))) {
        EXPECT_EQ(vendor[1], CpuVendor()) << "the vendor differs from the one Linux reads";
    }

    FileWrites writes(copy_.Folder());
    CloseAndExpectExit(game);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kNoRecordFile);
}

TEST_F(WineWindow, MainRowAndKeypadDigitsReachTheGame) {
    StartScreen();
    // Num Lock is on before Wine starts, so Wine takes it from the server's initial state rather than from a
    // lock key that a loaded machine may deliver after the first keypad digit.
    ASSERT_TRUE(keyboard_->SetNumLock(true)) << keyboard_->LastError();
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    ExpectGolden("title");
    Type("Return");
    const auto first = WaitForPlay("0% 0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->entry, "0");
    // A tens digit that is not the product's, so that no second digit can solve the problem.
    const int product = first->firstFactor * first->secondFactor;
    const int tens = (product / 10 + 1) % 10;
    Type(keyboard_->MainRowDigit(tens));
    EXPECT_TRUE(Play().WaitForFrame([&](const Frame& f) { return ReadPlay(Reader(), f).entry == std::to_string(tens * 10); },
                                    kScreenTimeout))
        << "the main-row digit " << tens << " did not reach the entry";
    const int units = 7;
    Type(keyboard_->KeypadDigit(units));
    EXPECT_TRUE(Play().WaitForFrame(
        [&](const Frame& f) { return ReadPlay(Reader(), f).entry == std::to_string(tens * 10 + units); }, kScreenTimeout))
        << "the keypad digit " << units << " did not reach the entry";
    // The right answer on the numeric pad, both digits (a tens 0 for a one-digit product, as the last two
    // digits count), moves on to the next problem; the keys needed are the product's digits.
    ASSERT_TRUE(keyboard_->Tap({keyboard_->KeypadDigit(product / 10), keyboard_->KeypadDigit(product % 10)}))
        << keyboard_->LastError();
    const int credited = product >= 10 ? 2 : 1;
    const int typed = 4;
    const auto second = WaitForPlay(std::to_string(credited * 100 / typed) + "% 1");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->lastAnswer, std::to_string(product));

    Type("Escape");
    ExpectGolden("title");
    CloseAndExpectExit(game);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kNoRecordFile) << "an abandoned run must not be recorded";
}

TEST_F(WineWindow, WholeRunWithNullSoundDeviceSoundsEveryAnswerAndSavesTheRecord) {
    StartScreen();
    GameProcess* game = Launch(WineOptions{.nullSoundDevice = true, .locale = ""});
    ASSERT_TRUE(game);
    ExpectGolden("title");
    const auto shown = PlayWholeRun();
    ASSERT_TRUE(shown);
    Type("Return");
    ExpectGolden("title");
    FileWrites writes(copy_.Folder());
    CloseAndExpectExit(game);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    ExpectRecordOfRun(copy_.RecordsFile(), *shown);

    // The sound set-up ran to its end: stereo path (8) with 64 channels and all features, its buffer, the
    // executable's folder as the search folder, normal tempo.
    const std::string log = game->Log();
    EXPECT_EQ(CountLines(log, "IDirectMusicPerformance8Impl_InitAudio ("), 1) << log;
    EXPECT_EQ(CountLines(log, ", 8, 64, 3f, 00000000)"), 1);
    EXPECT_EQ(CountLines(log, "invalid parameter"), 0);
    EXPECT_EQ(CountLines(log, "IDirectMusicPerformance8Impl_GetDefaultAudioPath"), 1);
    EXPECT_EQ(CountLines(log, "IDirectMusicAudioPathImpl_GetObjectInPath"), 1);
    // Wine shows the folder on its drive Z: (the Unix root), each backslash escaped.
    std::string folder = "L\"Z:";
    for (char c : copy_.Folder().string()) folder += c == '/' ? std::string("\\\\") : std::string(1, c);
    folder += "\\\\\", 0)";
    EXPECT_EQ(CountLines(log, "IDirectMusicLoaderImpl_SetSearchDirectory ("), 1);
    EXPECT_EQ(CountLines(log, "SetSearchDirectory (") - CountLines(log, folder), 0)
        << "the search folder is not the executable's, " << folder;
    // The cue: loaded once from that folder, played on each of the 81 answers.
    EXPECT_EQ(CountLines(log, "LoadObjectFromFile ("), 1);
    EXPECT_EQ(CountLines(log, "L\"seikai01.wav\""), 1);
    EXPECT_EQ(CountLines(log, "cannot find file"), 0);
    EXPECT_EQ(CountLines(log, "IDirectMusicPerformance8Impl_PlaySegmentEx"), 81);
    EXPECT_EQ(CountLines(log, "MasterTempo set to 1.000000"), 82);
}

TEST_F(WineWindow, WithoutSoundDeviceSetUpStopsAtInitAudioAndTheGameStillPlaysAndSaves) {
    StartScreen();
    GameProcess* game = Launch(WineOptions{.nullSoundDevice = false, .locale = ""});
    ASSERT_TRUE(game);
    ExpectGolden("title");
    const auto shown = PlayWholeRun();
    ASSERT_TRUE(shown);
    FileWrites writes(copy_.Folder());
    CloseAndExpectExit(game);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    ExpectRecordOfRun(copy_.RecordsFile(), *shown);

    // DirectSound finds no device and InitAudio fails with an invalid argument, so InitSound returns 0 there:
    // no audio path is asked for and no search folder is set.
    const std::string log = game->Log();
    EXPECT_EQ(CountLines(log, "IDirectMusicPerformance8Impl_InitAudio ("), 1) << log;
    EXPECT_GE(CountLines(log, "DirectSoundDevice_Initialize invalid parameter"), 1);
    EXPECT_EQ(CountLines(log, "GetDefaultAudioPath"), 0);
    EXPECT_EQ(CountLines(log, "SetSearchDirectory"), 0);
}

TEST_F(WineWindow, SecondInstanceExitsWithMinusOneWhileTheFirstGoesOn) {
    StartScreen();
    GameProcess* first = Launch();
    ASSERT_TRUE(first);
    ExpectGolden("title");

    // WinMain's -1 is the exit code 0xFFFFFFFF, of which a Unix parent sees the low byte.
    SetLauncher(WineLauncher({}));
    ASSERT_TRUE(ExpectSecondStartEndsAtOnce());

    ExpectGolden("title");
    Type("Return");
    WaitForPlay("0% 0");
    Type("Escape");
    ExpectGolden("title");
    CloseAndExpectExit(first);
}

TEST_F(WineWindow, LoadFailureTextReachesTheDebuggerInTheAnsiCodePage) {
    StartScreen();
    fs::remove(copy_.Folder() / "seikai01.wav");
    // A Japanese locale gives Wine the ANSI code page 932, which holds the text's characters.
    GameProcess* game = Launch(WineOptions{.nullSoundDevice = true, .locale = "ja_JP.UTF-8"});
    ASSERT_TRUE(game);
    ExpectGolden("title");
    Type("Return");
    const auto first = WaitForPlay("0% 0");
    ASSERT_TRUE(first);
    const int product = first->firstFactor * first->secondFactor;
    std::vector<std::string> answer;
    if (product >= 10) answer.push_back(keyboard_->MainRowDigit(product / 10));
    answer.push_back(keyboard_->MainRowDigit(product % 10));
    ASSERT_TRUE(keyboard_->Tap(answer)) << keyboard_->LastError();
    WaitForPlay("100% 1");

    const auto expected = ToCodePage932("[seikai01.wav]のロードに失敗");
    ASSERT_TRUE(expected) << "the C library cannot convert to code page 932";
    bool found = false;
    WaitUntil(kScreenTimeout, [&] {
        for (const std::string& message : DebugMessages(game->Log(), "OutputDebugStringA")) found |= message == *expected;
        return found;
    }, 50ms);
    EXPECT_TRUE(found) << "the load-failure text did not reach the debugger channel:\n" << game->Log();
    // The game goes on without its cue.
    Type("Escape");
    ExpectGolden("title");
    CloseAndExpectExit(game);
}

TEST_F(WineWindow, UnderOpenboxClientIsCentredAndTheManagersCloseSaves) {
    StartScreen(true);
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    const auto geometry = ClientGeometry(X(), game->WindowId());
    ASSERT_TRUE(geometry);
    EXPECT_NE(geometry->parent, DefaultRootWindow(X())) << "the window was not framed by the manager";
    EXPECT_TRUE(WaitUntil(3s, [&] {
        const auto g = ClientGeometry(X(), game->WindowId());
        return g && g->x == 384 && g->y == 352 && g->width == 256 && g->height == 64;
    }, 10ms)) << "the client area is not centred, 256 x 64";
    ExpectGolden("title");
    Type("Return");
    WaitForPlay("0% 0");
    Type("Escape");
    ExpectGolden("title");

    // wmctrl asks openbox to close the window (_NET_CLOSE_WINDOW); openbox sends WM_DELETE_WINDOW.
    FileWrites writes(copy_.Folder());
    CloseThroughWindowManager();
    ExpectExit(game, 0);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kNoRecordFile);
}

// Alt+Enter fills the 1024 x 768 screen: the title in 4 x 4 blocks, centred on black (1024 x 256 at y 256);
// a key still reaches the game there; a second Alt+Enter gives the window back its 256 x 64 client, centred.
TEST_F(WineWindow, AltEnterFillsTheScreenInBlocksAndASecondRestoresTheWindow) {
    StartScreen();
    GameProcess* game = Launch();
    ASSERT_TRUE(game);
    ExpectGolden("title");
    Type("alt+Return");
    std::optional<Geometry> g;
    EXPECT_TRUE(WaitUntil(5s, [&] {
        g = ClientGeometry(X(), game->WindowId());
        return g && g->x == 0 && g->y == 0 && g->width == 1024 && g->height == 768;
    }, 10ms)) << "the window does not fill the screen: (" << (g ? g->x : 0) << ", " << (g ? g->y : 0) << "), "
              << (g ? g->width : 0) << " x " << (g ? g->height : 0);
    Play().SetView(PictureView{4, 0, 256, 256, 64});
    ExpectGolden("title", 300ms);
    const auto frame = CaptureClient(X(), game->WindowId());
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, 1024);
    EXPECT_EQ(frame->pixels[static_cast<std::size_t>(10 * 1024 + 10)] & 0xFFFFFF, 0u) << "the border is not black";
    EXPECT_EQ(frame->pixels[static_cast<std::size_t>(700 * 1024 + 1000)] & 0xFFFFFF, 0u) << "the border is not black";
    Type("Shift_L");
    EXPECT_TRUE(WaitForRecordsView());
    Type("Escape");
    ExpectGolden("title");
    Type("alt+Return");
    EXPECT_TRUE(WaitUntil(5s, [&] {
        g = ClientGeometry(X(), game->WindowId());
        return g && g->x == 384 && g->y == 352 && g->width == 256 && g->height == 64;
    }, 10ms)) << "the window was not given back: (" << (g ? g->x : 0) << ", " << (g ? g->y : 0) << "), "
              << (g ? g->width : 0) << " x " << (g ? g->height : 0);
    Play().SetView(PictureView{1, 0, 0, 256, 64});
    ExpectGolden("title", 300ms);
    CloseAndExpectExit(game);
}

// The prefix's display DPI (HKCU\Control Panel\Desktop\LogPixels, which Wine reads when a program starts),
// set on the test's screen so that no Wine process of the session starts without a display.
bool SetWineDpi(const VirtualScreen& screen, int dpi, std::string* error) {
    SpawnOptions reg;
    reg.argv = {"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                "/d", std::to_string(dpi), "/f"};
    reg.setEnv = {{"DISPLAY", screen.DisplayName()}, {"WINEDEBUG", "-all"}};
    const auto status = RunToEnd(reg, 60s, error);
    return status && status->exited && status->code == 0;
}

// The program at a display DPI of the prefix's registry; the prefix is set back to 96 dpi afterwards.
class WineWindowAtDpi : public WineWindow {
protected:
    void TearDown() override {
        std::string error;
        if (setDpi_) {
            EXPECT_TRUE(SetWineDpi(screen_, 96, &error)) << "the prefix's DPI was not set back to 96: " << error;
        }
        WineWindow::TearDown();
    }

    // A program at `dpi` on the 1024 x 768 screen; its client area must come to rest 256k x 64k, centred by
    // halving the screen and the enlarged size, and the player then reads it through k x k blocks.
    GameProcess* LaunchAtDpi(int dpi, int k) {
        StartScreen();
        std::string error;
        setDpi_ = true;
        EXPECT_TRUE(SetWineDpi(screen_, dpi, &error)) << error;
        GameProcess* game = Launch();
        if (game == nullptr) return nullptr;
        std::optional<Geometry> g;
        const bool placed = WaitUntil(3s, [&] {
            g = ClientGeometry(X(), game->WindowId());
            return g && g->width == 256 * k && g->height == 64 * k && g->x == 512 - 128 * k && g->y == 384 - 32 * k;
        }, 10ms);
        EXPECT_TRUE(g) << "the window's geometry cannot be read";
        if (!g) return nullptr;
        EXPECT_TRUE(placed) << "at " << dpi << " dpi the client area is at (" << g->x << ", " << g->y << "), "
                            << g->width << " x " << g->height << "; expected (" << 512 - 128 * k << ", "
                            << 384 - 32 * k << "), " << 256 * k << " x " << 64 * k;
        Play().SetView(PictureView{k, 0, 0, 256, 64});
        return game;
    }

private:
    bool setDpi_ = false;
};

struct DpiCase {
    const char* name;
    int dpi;
    int scale;  // dpi / 96, rounded down
};

void PrintTo(const DpiCase& c, std::ostream* out) { *out << c.name; }

class WineDesktopScale : public WineWindowAtDpi, public ::testing::WithParamInterface<DpiCase> {};

TEST_P(WineDesktopScale, ClientIsTheWholeScaleOfTheDpiCentredAndShowsTheTitleInBlocks) {
    const DpiCase& c = GetParam();
    GameProcess* game = LaunchAtDpi(c.dpi, c.scale);
    ASSERT_TRUE(game);
    ExpectGolden("title", 300ms);
    CloseAndExpectExit(game);
}

INSTANTIATE_TEST_SUITE_P(Dpi, WineDesktopScale,
                         ::testing::Values(DpiCase{"Dpi144", 144, 1}, DpiCase{"Dpi192", 192, 2},
                                           DpiCase{"Dpi288", 288, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// At 192 dpi a whole run is typed and read through 2 x 2 blocks, and its record is saved as at 96 dpi.
TEST_F(WineWindowAtDpi, WholeRunAt192DpiInTwoByTwoBlocksSavesTheRecord) {
    GameProcess* game = LaunchAtDpi(192, 2);
    ASSERT_TRUE(game);
    ExpectGolden("title");
    const auto shown = PlayWholeRun();
    ASSERT_TRUE(shown);
    Type("Return");
    ExpectGolden("title");
    CloseAndExpectExit(game);
    ExpectRecordOfRun(copy_.RecordsFile(), *shown);
}

// tovelmi.exe with its folder read-only: in a mount namespace of its own (unshare -m, as root) the copy's
// folder is bound over itself read-only before Wine starts, so even root cannot make a file there. Wine's
// server opens the files for its programs, so it must run in that namespace too: the prefix's running
// server is ended first, and the program's Wine starts a new one inside.
Launcher ReadOnlyFolderLauncher() {
    return [](const GameCopy& copy, const VirtualScreen& screen, const fs::path& workingDirectory) {
        SpawnOptions spawn = WineLauncher({})(copy, screen, workingDirectory);
        std::vector<std::string> argv = {
            "unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
            "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" && cd \"$1\" && shift && exec \"$@\"",
            "sh", copy.Folder().string()};
        argv.insert(argv.end(), spawn.argv.begin(), spawn.argv.end());
        spawn.argv = argv;
        return spawn;
    };
}

// The user's CSIDL_LOCAL_APPDATA in the Wine prefix: drive_c/users/<user>/AppData/Local.
fs::path WineLocalAppData() {
    const passwd* user = getpwuid(geteuid());
    return fs::path(Environment("WINEPREFIX")) / "drive_c" / "users" / (user != nullptr ? user->pw_name : "") /
           "AppData" / "Local";
}

// Whether a mount namespace of its own can be made private here: not where this machine is itself a chroot,
// whose root is no mount point.
bool PrivateMountNamespaces() {
    SpawnOptions probe;
    probe.argv = {"unshare", "--mount", "--propagation", "private", "true"};
    const auto status = RunToEnd(probe, 30s);
    return status && status->exited && status->code == 0;
}

// Runs `command` through the shell with `folder` as $1, to its end; true on status 0.
bool RunWithFolder(const std::string& command, const fs::path& folder) {
    SpawnOptions shell;
    shell.argv = {"sh", "-c", command, "sh", folder.string()};
    const auto status = RunToEnd(shell, 30s);
    return status && status->exited && status->code == 0;
}

// Runs wineserver with `option` on the prefix to its end.
bool WineServer(const std::string& option) {
    SpawnOptions server;
    server.argv = {"wineserver", option};
    const auto status = RunToEnd(server, 60s);
    return status && status->exited && status->code == 0;
}

// Ends the prefix's server and waits until it has gone.
bool EndWineServer() {
    WineServer("-k");
    return WineServer("-w");
}

class WineReadOnlyFolder : public WineWindow {
protected:
    void SetUp() override {
        WineWindow::SetUp();
        if (HasFatalFailure()) return;
        if (geteuid() != 0) {
            ASSERT_TRUE(Environment("CI").empty()) << "the read-only folder needs root for its mount namespace";
            GTEST_SKIP() << "a mount namespace needs root";
        }
        ASSERT_TRUE(fs::is_directory(WineLocalAppData())) << WineLocalAppData() << " is not the prefix's AppData";
        std::error_code ec;
        fs::remove_all(WineLocalAppData() / "Tovelmi", ec);
        if (!PrivateMountNamespaces()) {
            // Without a namespace of its own the folder is bound read-only here, where the prefix's server
            // sees it too, and unbound after the test.
            ASSERT_TRUE(RunWithFolder("mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\"", copy_.Folder()))
                << "the program's folder could not be made read-only";
            boundHere_ = true;
            return;
        }
        ASSERT_TRUE(EndWineServer()) << "the prefix's Wine server did not end";
        endedServer_ = true;
    }

    // The namespace's server is ended and the prefix gets a lasting server outside again, as the other
    // tests expect.
    void TearDown() override {
        WineWindow::TearDown();
        if (endedServer_) {
            EXPECT_TRUE(EndWineServer()) << "the Wine server of the read-only folder did not end";
            EXPECT_TRUE(WineServer("-p")) << "no lasting Wine server was started again";
        }
        if (boundHere_) {
            EXPECT_TRUE(RunWithFolder("umount \"$1\"", copy_.Folder())) << "the read-only bind stayed";
        }
        std::error_code ec;
        fs::remove_all(WineLocalAppData() / "Tovelmi", ec);
    }

    // The launcher for this machine: in a namespace of its own, or plain Wine on the folder bound here.
    Launcher ReadOnlyLauncher() const { return boundHere_ ? WineLauncher({}) : ReadOnlyFolderLauncher(); }

private:
    bool endedServer_ = false;
    bool boundHere_ = false;
};

// Where the program's folder cannot take a file, the record goes to %LOCALAPPDATA%\Tovelmi\Save.dat, and
// the next launch (the folder still read-only) shows it from there.
TEST_F(WineReadOnlyFolder, RecordGoesToLocalAppDataAndIsShownAtTheNextLaunch) {
    StartScreen();
    SetLauncher(ReadOnlyLauncher());
    GameProcess* game = RealWindowFixture::Launch();
    ASSERT_TRUE(game);
    ExpectGolden("title");
    const auto shown = PlayWholeRun();
    ASSERT_TRUE(shown);
    Type("Return");
    ExpectGolden("title");
    CloseAndExpectExit(game);
    const fs::path record = WineLocalAppData() / "Tovelmi" / "Save.dat";
    ExpectRecordOfRun(record, *shown);
    EXPECT_FALSE(fs::exists(copy_.RecordsFile())) << "a record file appeared in the read-only folder";
    const std::string saved = ReadFile(record);

    GameProcess* next = RealWindowFixture::Launch();
    ASSERT_TRUE(next);
    ExpectGolden("title");
    Type("Shift_L");
    const auto records = WaitForRecordsView();
    ASSERT_TRUE(records);
    EXPECT_EQ(records->recordAccuracy, "HI 99.29%");
    EXPECT_EQ(ParseShownTime(records->recordTime), shown);
    CloseAndExpectExit(next);
    EXPECT_EQ(ReadFile(record), saved);
    EXPECT_FALSE(fs::exists(copy_.RecordsFile()));
}

}  // namespace
}  // namespace tovelmi::e2e
