// The Windows build under Wine: tovelmi.exe in a real window on Xvfb, played with the real-window harness
// (xdotool keys, the screen read through the font atlas) and checked against what the Linux build shows and
// writes. Wine's debug channels stand in for a debugger: +debugstr carries the processor report and the
// load-failure text, +dmime and +dmloader the DirectMusic calls of the sound set-up and the cue.
// The programs share one Wine prefix (WINEPREFIX, made by run-wine-tests.sh), so the tests run one at a time.
#include <gtest/gtest.h>
#include <iconv.h>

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
#include "screen_text.h"
#include "screens.h"
#include "support/real_window_fixture.h"
#include "virtual_screen.h"
#include "x_window.h"

namespace tovelmi::e2e {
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

// tovelmi.exe under Wine, with the copy's home folder (ALSA reads its .asoundrc there).
Launcher WineLauncher(const WineOptions& options) {
    return [options](const GameCopy& copy, const VirtualScreen& screen, const fs::path& workingDirectory) {
        std::error_code ec;
        if (options.nullSoundDevice) {
            WriteFile(copy.Home() / ".asoundrc", "pcm.!default { type null }\n");
        } else {
            fs::remove(copy.Home() / ".asoundrc", ec);
        }
        SpawnOptions spawn;
        spawn.argv = {"wine", copy.Executable().string()};
        spawn.setEnv = {{"DISPLAY", screen.DisplayName()},
                        {"HOME", copy.Home().string()},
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

}  // namespace
}  // namespace tovelmi::e2e
