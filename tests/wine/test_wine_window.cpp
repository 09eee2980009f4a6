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
#include "virtual_screen.h"
#include "x_window.h"

namespace tovelmi::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 60s;  // Wine starts its services on a program's first launch in a prefix
constexpr auto kScreenTimeout = 5s;
constexpr auto kExitTimeout = 20s;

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

// A private copy of the Windows build (tovelmi.exe and the cue) in a temporary folder, and a home folder for
// the programs started from it (ALSA reads its .asoundrc there).
class WineCopy {
public:
    bool Create(std::string* error) {
        std::string pattern = (fs::temp_directory_path() / "tovelmi-wine-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            *error = "cannot make a temporary folder";
            return false;
        }
        root_ = pattern;
        std::error_code ec;
        fs::create_directories(Folder(), ec);
        if (!ec) fs::create_directories(Home(), ec);
        if (!ec) fs::copy_file(Environment("TOVELMI_WINE_EXE"), Folder() / "tovelmi.exe", ec);
        if (!ec) fs::copy_file(Environment("TOVELMI_WINE_CUE"), Folder() / "seikai01.wav", ec);
        if (ec) *error = "cannot copy the Windows build into " + root_.string() + ": " + ec.message();
        return !ec;
    }
    WineCopy() = default;
    WineCopy(const WineCopy&) = delete;
    WineCopy& operator=(const WineCopy&) = delete;
    ~WineCopy() {
        std::error_code ec;
        if (!root_.empty() && !keep_) fs::remove_all(root_, ec);
    }

    const fs::path& Root() const { return root_; }
    fs::path Folder() const { return root_ / "bin"; }
    fs::path Home() const { return root_ / "home"; }
    fs::path RecordsFile() const { return Folder() / "Save.dat"; }
    void Keep() { keep_ = true; }

private:
    fs::path root_;
    bool keep_ = false;
};

struct WineOptions {
    bool nullSoundDevice = true;  // ALSA's default device is its null device; otherwise there is none
    std::string locale;           // LC_ALL for Wine, which takes its ANSI code page from it
};

class WineGame {
public:
    bool Launch(const WineCopy& copy, const VirtualScreen& screen, const WineOptions& options, const std::string& logName,
                std::string* error) {
        display_ = screen.Connection();
        logPath_ = copy.Root() / logName;
        std::error_code ec;
        if (options.nullSoundDevice) {
            WriteFile(copy.Home() / ".asoundrc", "pcm.!default { type null }\n");
        } else {
            fs::remove(copy.Home() / ".asoundrc", ec);
        }
        SpawnOptions spawn;
        spawn.argv = {"wine", (copy.Folder() / "tovelmi.exe").string()};
        spawn.setEnv = {{"DISPLAY", screen.DisplayName()},
                        {"HOME", copy.Home().string()},
                        {"WINEDEBUG", "fixme-all,+debugstr,+dmime,+dmloader,warn+dsound"},
                        // Sound goes through ALSA alone, whatever sound server the machine runs.
                        {"WINEDLLOVERRIDES", "winepulse.drv=d;mscoree,mshtml="}};
        if (!options.locale.empty()) spawn.setEnv.emplace_back("LC_ALL", options.locale);
        spawn.workingDirectory = copy.Folder().string();
        spawn.outputPath = logPath_.string();
        return process_.Start(spawn, error);
    }

    std::optional<Window> WaitForWindow(std::chrono::milliseconds timeout) {
        const auto window = WaitForProgramWindow(display_, process_, timeout, 10ms);
        if (window) window_ = *window;
        return window;
    }

    ChildProcess& Process() { return process_; }
    Window WindowId() const { return window_; }
    std::string Log() const { return ReadFile(logPath_); }

private:
    ChildProcess process_;
    Display* display_ = nullptr;
    Window window_ = 0;
    fs::path logPath_;
};

class WineWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Environment("TOVELMI_WINE_EXE").empty()) << "TOVELMI_WINE_EXE names no Windows build";
        ASSERT_FALSE(Environment("WINEPREFIX").empty()) << "WINEPREFIX names no Wine prefix";
        ASSERT_TRUE(Reader().Loaded()) << "the font atlas (TGA resource 104) is not in the resource table";
        std::string error;
        ASSERT_TRUE(copy_.Create(&error)) << error;
    }

    // Xvfb, with openbox managing the windows when asked; every test starts one first.
    void StartScreen(bool windowManager = false) {
        std::string error;
        ASSERT_TRUE(screen_.Start(copy_.Root().string(), windowManager, &error)) << error;
        keyboard_.emplace(screen_.DisplayName(), screen_.Connection());
    }

    void TearDown() override {
        for (auto& game : games_) game->Process().Kill();
        if (!HasFailure()) return;
        copy_.Keep();
        std::cout << "kept for inspection (logs, pictures): " << copy_.Root() << "\n";
        for (const auto& [name, frame] : saved_) SavePng(frame, (copy_.Root() / (name + ".png")).string());
    }

    Display* X() const { return screen_.Connection(); }

    WineGame* Launch(const WineOptions& options = {}) {
        auto game = std::make_unique<WineGame>();
        std::string error;
        EXPECT_TRUE(game->Launch(copy_, screen_, options, "tovelmi-" + std::to_string(games_.size() + 1) + ".log",
                                 &error))
            << error;
        games_.push_back(std::move(game));
        WineGame* launched = games_.back().get();
        if (!launched->Process().Started()) return nullptr;
        if (!launched->WaitForWindow(kStartTimeout)) {
            const auto status = launched->Process().Wait(0ms);
            ADD_FAILURE() << "no window \"Tovelmi\" appeared; the program "
                          << (status ? "ended with " + Describe(*status) : std::string("is still running"))
                          << "; its output:\n"
                          << launched->Log();
            return nullptr;
        }
        player_.emplace(X(), launched->WindowId(), *keyboard_, Reader());
        if (!screen_.HasWindowManager()) SetFocus(X(), launched->WindowId());
        EXPECT_TRUE(WaitUntil(kScreenTimeout, [&] { return HasFocus(X(), launched->WindowId()); }))
            << "the window did not get the input focus";
        return launched;
    }

    Player& Play() { return *player_; }

    void Type(const std::string& key) { ASSERT_TRUE(keyboard_->Tap(key)) << keyboard_->LastError(); }

    // The window must show the Linux build's golden frame (and, with `hold`, keep showing it).
    void ExpectGolden(const std::string& name, std::chrono::milliseconds hold = 0ms) {
        const auto golden = LoadPng(std::string(TOVELMI_GOLDEN_DIR) + "/" + name + ".png");
        ASSERT_TRUE(golden) << "cannot read the golden frame " << name;
        Frame last;
        if (Play().WaitForSteadyFrame(*golden, kScreenTimeout, hold, &last)) return;
        saved_.emplace_back(name + "-actual", last);
        saved_.emplace_back(name + "-expected", *golden);
        ADD_FAILURE() << "the window does not show the golden frame " << name << ": "
                      << Describe(Compare(last, *golden));
    }

    PlayText WaitForPlay(const std::string& status) {
        Frame last;
        const auto frame = Play().WaitForFrame([&](const Frame& f) {
            const PlayText t = ReadPlay(Reader(), f);
            return t.HasProblem() && t.status == status;
        }, kScreenTimeout, &last);
        EXPECT_TRUE(frame) << "no play screen with status \"" << status << "\"";
        return ReadPlay(Reader(), frame ? *frame : last);
    }

    void ExpectExit(WineGame* game, int code) {
        ExpectExitWithin(game->Process(), code, kExitTimeout);
    }

    // Closing through the window manager's message: WM_PROTOCOLS / WM_DELETE_WINDOW, which Wine turns into
    // WM_CLOSE.
    void CloseAndExpectExit(WineGame* game) {
        ASSERT_TRUE(AcceptsDeleteWindow(X(), game->WindowId())) << "WM_PROTOCOLS lacks WM_DELETE_WINDOW";
        ASSERT_TRUE(SendDeleteWindow(X(), game->WindowId()));
        ExpectExit(game, 0);
    }

    // A whole run (one wrong digit, odd problems on the numeric pad) to the results screen; answers the run
    // time the screen shows, in hundredths.
    std::optional<unsigned> PlayWholeRun() {
        Type("Return");
        RunReport run = Play().PlayRun(RunPlan{});
        EXPECT_TRUE(run.finished && run.failure.empty()) << run.failure;
        if (!run.finished) return std::nullopt;
        saved_.emplace_back("results", run.resultsFrame);
        EXPECT_EQ(run.digitKeys, 140);
        EXPECT_EQ(run.creditedKeys, 139);
        const ResultsText& r = run.results;
        EXPECT_EQ(r.clear, "CLEAR!");
        EXPECT_EQ(r.runAccuracy, "99.29%");
        EXPECT_EQ(r.recordAccuracy, "HI 99.29%");
        EXPECT_EQ(r.newScore, "New Score!");
        EXPECT_EQ(r.recordTime, r.runTime);
        const auto shown = ParseShownTime(r.runTime);
        EXPECT_TRUE(shown) << "the run time reads \"" << r.runTime << "\"";
        if (!shown) return std::nullopt;
        return static_cast<unsigned>(*shown);
    }

    WineCopy copy_;
    VirtualScreen screen_;
    std::optional<Keyboard> keyboard_;
    std::vector<std::unique_ptr<WineGame>> games_;
    std::optional<Player> player_;
    std::vector<std::pair<std::string, Frame>> saved_;
};

TEST_F(WineWindow, TitleFrameAndProcessorReportAsOnLinuxAndCloseWritesNoRecordFile) {
    StartScreen();
    WineGame* game = Launch();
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
    WineGame* game = Launch();
    ASSERT_TRUE(game);
    ExpectGolden("title");
    Type("Return");
    const PlayText first = WaitForPlay("0% 0");
    EXPECT_EQ(first.entry, "0");
    // A tens digit that is not the product's, so that no second digit can solve the problem.
    const int product = first.firstFactor * first.secondFactor;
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
    const PlayText second = WaitForPlay(std::to_string(credited * 100 / typed) + "% 1");
    EXPECT_EQ(second.lastAnswer, std::to_string(product));

    Type("Escape");
    ExpectGolden("title");
    CloseAndExpectExit(game);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kNoRecordFile) << "an abandoned run must not be recorded";
}

TEST_F(WineWindow, WholeRunWithNullSoundDeviceSoundsEveryAnswerAndSavesTheRecord) {
    StartScreen();
    WineGame* game = Launch(WineOptions{.nullSoundDevice = true, .locale = ""});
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
    WineGame* game = Launch(WineOptions{.nullSoundDevice = false, .locale = ""});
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
    WineGame* first = Launch();
    ASSERT_TRUE(first);
    ExpectGolden("title");

    WatchMappedWindows(X());
    WineGame second;
    std::string error;
    ASSERT_TRUE(second.Launch(copy_, screen_, WineOptions{}, "tovelmi-second.log", &error)) << error;
    const auto status = second.Process().Wait(kExitTimeout);
    ASSERT_TRUE(status) << "the second instance did not end";
    // WinMain's -1 is the exit code 0xFFFFFFFF, of which a Unix parent sees the low byte.
    EXPECT_TRUE(status->exited && status->code == 255) << "the second instance ended with " << Describe(*status);
    EXPECT_EQ(StopWatchingMappedWindows(X()), 0) << "the second instance showed a window";
    EXPECT_EQ(FindWindowsNamed(X(), "Tovelmi").size(), 1u);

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
    WineGame* game = Launch(WineOptions{.nullSoundDevice = true, .locale = "ja_JP.UTF-8"});
    ASSERT_TRUE(game);
    ExpectGolden("title");
    Type("Return");
    const PlayText first = WaitForPlay("0% 0");
    const int product = first.firstFactor * first.secondFactor;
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
    WineGame* game = Launch();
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
    SpawnOptions wmctrl;
    wmctrl.argv = {"wmctrl", "-c", "Tovelmi"};
    wmctrl.setEnv = {{"DISPLAY", screen_.DisplayName()}};
    std::string error;
    const auto closed = RunToEnd(wmctrl, 10s, &error);
    ASSERT_TRUE(closed && closed->exited && closed->code == 0) << "wmctrl failed " << error;
    ExpectExit(game, 0);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kNoRecordFile);
}

}  // namespace
}  // namespace tovelmi::e2e
