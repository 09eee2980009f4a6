// SPDX-License-Identifier: MIT
// The program at the desktop's scale and enlarged: on a 3840 x 2160 screen the window follows Xft.dpi and
// GDK_SCALE, centred, each pixel of its picture a k x k block; maximised or fullscreen (Alt+Enter) the picture
// takes the largest whole scale that fits, centred on black, and a run goes on undisturbed. Under a Wayland
// compositor (weston, shown in a window of its own on the virtual X screen, which gives it a keyboard) the
// program presents natively; a compositor without a seat (weston's headless backend) is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
constexpr int kWidth = 256;
constexpr int kHeight = 64;

const ScreenText& Reader() {
    static const ScreenText reader;
    return reader;
}

std::optional<Frame> Golden(const std::string& name) {
    return LoadPng(std::string(TOVELMI_GOLDEN_DIR) + "/" + name + ".png");
}

// Where a picture at the largest whole scale that fits lies in a window of that size.
PictureView FittedView(int windowWidth, int windowHeight) {
    const int k = std::min(windowWidth / kWidth, windowHeight / kHeight);
    return PictureView{k, (windowWidth - k * kWidth) / 2, (windowHeight - k * kHeight) / 2, kWidth, kHeight};
}

class Scaling : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Reader().Loaded());
        std::string error;
        ASSERT_TRUE(copy_.Create(TOVELMI_GAME_EXECUTABLE, TOVELMI_GAME_CUE, &error)) << error;
    }

    void TearDown() override {
        if (game_) game_->Process().Kill();
        if (HasFailure()) {
            copy_.Keep();
            std::cout << "kept for inspection: " << copy_.Root() << "\n";
            if (game_) std::cout << "program output:\n" << game_->Log() << "\n";
        }
    }

    // A 3840 x 2160 screen (unless given) whose root window's resources hold `resources` (none when empty).
    void StartScreen(bool windowManager, const std::string& resources, int width = 3840, int height = 2160) {
        screen_.SetScreenSize(width, height);
        std::string error;
        ASSERT_TRUE(screen_.Start(copy_.Root().string(), windowManager, &error)) << error;
        keyboard_.emplace(screen_.DisplayName(), screen_.Connection());
        if (resources.empty()) return;
        const fs::path file = copy_.Root() / "resources";
        WriteFile(file, resources);
        SpawnOptions merge;
        merge.argv = {"xrdb", "-nocpp", "-merge", file.string()};
        merge.setEnv = {{"DISPLAY", screen_.DisplayName()}};
        const auto status = RunToEnd(merge, 10s, &error);
        ASSERT_TRUE(status && status->exited && status->code == 0) << "xrdb failed " << error;
    }

    Display* X() const { return screen_.Connection(); }

    void Launch(const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        game_ = std::make_unique<GameProcess>();
        for (const auto& [name, value] : environment) game_->SetEnvironment(name, value);
        std::string error;
        ASSERT_TRUE(game_->Launch(copy_, screen_, &error)) << error;
        ASSERT_TRUE(game_->WaitForWindow(kStartTimeout)) << "no window appeared:\n" << game_->Log();
        player_.emplace(X(), game_->WindowId(), *keyboard_, Reader());
        if (!screen_.HasWindowManager()) SetFocus(X(), game_->WindowId());
        ASSERT_TRUE(WaitUntil(kScreenTimeout, [&] { return HasFocus(X(), game_->WindowId()); }));
    }

    void Type(const std::string& key) { ASSERT_TRUE(keyboard_->Tap(key)) << keyboard_->LastError(); }
    void TypeDigits(const std::string& digits) {
        for (char digit : digits) Type(std::string(1, digit));
    }

    // Waits for the client area to be width x height and answers where the picture then lies.
    PictureView WaitForClientSize(int width, int height) {
        std::optional<Geometry> g;
        const bool sized = WaitUntil(kScreenTimeout, [&] {
            g = ClientGeometry(X(), game_->WindowId());
            return g && g->width == width && g->height == height;
        }, 10ms);
        EXPECT_TRUE(sized) << "the client area is " << (g ? g->width : 0) << " x " << (g ? g->height : 0)
                           << "; expected " << width << " x " << height;
        return FittedView(width, height);
    }

    // Waits for the window to show, in k x k blocks on black, a picture that `accept` takes.
    std::optional<Frame> WaitForPicture(const PictureView& view, const std::function<bool(const Frame&)>& accept,
                                        const std::string& what) {
        std::string why = "no frame could be read";
        std::optional<Frame> found;
        WaitUntil(kScreenTimeout, [&] {
            const auto frame = CaptureClient(X(), game_->WindowId());
            if (!frame) return false;
            const auto picture = ScaledPicture(*frame, view, &why);
            if (!picture) return false;
            if (!accept(*picture)) {
                why = "the picture is not the " + what;
                return false;
            }
            found = picture;
            return true;
        }, 10ms);
        EXPECT_TRUE(found) << what << " at scale " << view.scale << ": " << why;
        return found;
    }

    void ExpectGolden(const PictureView& view, const std::string& name) {
        const auto golden = Golden(name);
        ASSERT_TRUE(golden);
        WaitForPicture(view, [&](const Frame& f) { return f == *golden; }, "golden frame " + name);
    }

    GameCopy copy_;
    VirtualScreen screen_;
    std::optional<Keyboard> keyboard_;
    std::unique_ptr<GameProcess> game_;
    std::optional<Player> player_;
};

struct DesktopCase {
    const char* name;
    const char* resources;
    const char* gdkScale;
    int scale;
    int screenWidth = 3840;
    int screenHeight = 2160;
};

void PrintTo(const DesktopCase& c, std::ostream* out) { *out << c.name; }

class DesktopScale : public Scaling, public ::testing::WithParamInterface<DesktopCase> {};

// The window is made 256k x 64k and centred by halving the screen and the scaled size; its title screen is
// the golden frame in k x k blocks. At scale 25 the X server enlarges the picture in bands (one transform
// of 1/25 in 16.16 fixed point would sample wrong columns in the right half).
TEST_P(DesktopScale, WindowFollowsTheDesktopsSetting) {
    const DesktopCase& c = GetParam();
    StartScreen(false, c.resources, c.screenWidth, c.screenHeight);
    std::vector<std::pair<std::string, std::string>> environment;
    if (*c.gdkScale != '\0') environment.emplace_back("GDK_SCALE", c.gdkScale);
    Launch(environment);
    const int k = c.scale;
    std::optional<Geometry> g;
    const bool placed = WaitUntil(3s, [&] {
        g = ClientGeometry(X(), game_->WindowId());
        return g && g->width == kWidth * k && g->height == kHeight * k && g->x == c.screenWidth / 2 - 128 * k &&
               g->y == c.screenHeight / 2 - 32 * k;
    }, 10ms);
    ASSERT_TRUE(g);
    EXPECT_TRUE(placed) << "the client area is at (" << g->x << ", " << g->y << "), " << g->width << " x " << g->height;
    ExpectGolden(PictureView{k, 0, 0, kWidth, kHeight}, "title");
}

INSTANTIATE_TEST_SUITE_P(Screens, DesktopScale,
                         ::testing::Values(DesktopCase{"Dpi192", "Xft.dpi:\t192\n", "", 2},
                                           DesktopCase{"Dpi96", "Xft.dpi:\t96\n", "", 1},
                                           DesktopCase{"NoSetting", "", "", 1},
                                           DesktopCase{"Dpi288Fractional", "Xft.dpi: 287.5\n", "", 2},
                                           DesktopCase{"GdkScaleWinsOverDpi", "Xft.dpi:\t192\n", "3", 3},
                                           DesktopCase{"GdkScaleNotANumber", "Xft.dpi:\t192\n", "two", 2},
                                           DesktopCase{"GdkScale25OnAWideScreen", "", "25", 25, 6400, 1600}),
                         [](const auto& info) { return std::string(info.param.name); });

// At 192 dpi a whole run is played and read through 2 x 2 blocks: the play frames and the results screen.
TEST_F(Scaling, WholeRunAtScaleTwo) {
    StartScreen(false, "Xft.dpi: 192\n");
    Launch();
    const PictureView view = WaitForClientSize(512, 128);
    player_->SetView(view);
    Type("Return");
    const RunReport run = player_->PlayRun(RunPlan{});
    EXPECT_TRUE(run.finished && run.failure.empty()) << run.failure;
    EXPECT_EQ(run.results.clear, "CLEAR!");
    EXPECT_EQ(run.creditedKeys, 139);
    WaitForPicture(view, [](const Frame& f) { return ReadResults(Reader(), f).clear == "CLEAR!"; }, "results screen");
}

// Under openbox: maximised, the picture takes the largest whole scale, centred on black; Alt+Enter goes
// fullscreen and back; a run is typed in fullscreen, and Alt+Enter in the middle of an answer leaves the
// digit typed and the accuracy as they were.
TEST_F(Scaling, MaximiseAndFullscreenUnderAWindowManager) {
    StartScreen(true, "");
    Launch();
    WaitForClientSize(256, 64);
    SpawnOptions maximise;
    maximise.argv = {"wmctrl", "-i", "-r", std::to_string(game_->WindowId()), "-b", "add,maximized_vert,maximized_horz"};
    maximise.setEnv = {{"DISPLAY", screen_.DisplayName()}};
    std::optional<Geometry> g;
    // Asked again until it takes: the window manager may still be taking the new window in.
    ASSERT_TRUE(WaitUntil(kScreenTimeout, [&] {
        RunToEnd(maximise, 10s);
        return WaitUntil(300ms, [&] {
            g = ClientGeometry(X(), game_->WindowId());
            return g && g->width > 1024;
        }, 10ms);
    }, 10ms)) << "the window " << game_->WindowId() << " was not maximised: " << (g ? g->width : 0) << " x " << (g ? g->height : 0);
    WaitUntil(500ms, [] { return false; });  // let the size settle
    g = ClientGeometry(X(), game_->WindowId());
    ExpectGolden(FittedView(g->width, g->height), "title");

    Type("alt+Return");
    const PictureView full = WaitForClientSize(3840, 2160);
    EXPECT_EQ(full.scale, 15);
    ExpectGolden(full, "title");
    player_->SetView(full);
    Type("Return");
    // Answers in fullscreen up to the first two-digit product; its first digit, Alt+Enter back to the
    // window, and the problem, the digit and the status are as they were; then the rest of the run.
    std::string shown;
    PlayText problem;
    for (int answered = 0; answered < 81; ++answered) {
        const auto frame = player_->WaitForFrame([&](const Frame& f) {
            const PlayText t = ReadPlay(Reader(), f);
            return t.HasProblem() && t.problem != shown;
        }, kScreenTimeout);
        ASSERT_TRUE(frame) << "no new problem after " << answered << " answers";
        problem = ReadPlay(Reader(), *frame);
        shown = problem.problem;
        if (problem.firstFactor * problem.secondFactor >= 10) break;
        TypeDigits(std::to_string(problem.firstFactor * problem.secondFactor));
    }
    const std::string product = std::to_string(problem.firstFactor * problem.secondFactor);
    ASSERT_EQ(product.size(), 2u);
    Type(product.substr(0, 1));
    const auto typed = player_->WaitForFrame(
        [&](const Frame& f) { return ReadPlay(Reader(), f).entry != problem.entry; }, kScreenTimeout);
    ASSERT_TRUE(typed);
    const PlayText before = ReadPlay(Reader(), *typed);
    Type("alt+Return");
    std::optional<Geometry> left;
    ASSERT_TRUE(WaitUntil(kScreenTimeout, [&] {
        left = ClientGeometry(X(), game_->WindowId());
        return left && left->width < 3840 && left->width >= 256;
    }, 10ms)) << "Alt+Enter did not leave fullscreen";
    WaitUntil(300ms, [] { return false; });  // let the size settle
    left = ClientGeometry(X(), game_->WindowId());
    player_->SetView(FittedView(left->width, left->height));
    const auto after = player_->WaitForFrame([](const Frame& f) { return ReadPlay(Reader(), f).HasProblem(); },
                                             kScreenTimeout);
    ASSERT_TRUE(after);
    const PlayText kept = ReadPlay(Reader(), *after);
    EXPECT_EQ(kept.problem, before.problem);
    EXPECT_EQ(kept.entry, before.entry);
    EXPECT_EQ(kept.status, before.status);
    Type("alt+Return");
    player_->SetView(WaitForClientSize(3840, 2160));
    TypeDigits(product.substr(1));
    for (int answered = 0; answered < 81; ++answered) {
        const auto frame = player_->WaitForFrame([&](const Frame& f) {
            const PlayText t = ReadPlay(Reader(), f);
            return (t.HasProblem() && t.problem != shown) || ReadResults(Reader(), f).clear == "CLEAR!";
        }, kScreenTimeout);
        ASSERT_TRUE(frame) << "no new problem after " << answered << " more answers";
        if (ReadResults(Reader(), *frame).clear == "CLEAR!") {
            EXPECT_EQ(ReadResults(Reader(), *frame).runAccuracy, "100.00%");
            return;
        }
        problem = ReadPlay(Reader(), *frame);
        shown = problem.problem;
        TypeDigits(std::to_string(problem.firstFactor * problem.secondFactor));
    }
    ADD_FAILURE() << "the results screen did not appear";
}

// Without a window manager nobody carries out a fullscreen request: Alt+Enter sizes the window to the
// screen itself, the title in 4 x 4 blocks drawn from the window's real size, and a second Alt+Enter puts it
// back where it was, 256 x 64, the title at scale 1.
TEST_F(Scaling, FullscreenWithoutAWindowManager) {
    StartScreen(false, "", 1024, 768);
    Launch();
    WaitForClientSize(256, 64);
    const auto before = ClientGeometry(X(), game_->WindowId());
    ASSERT_TRUE(before);
    ExpectGolden(PictureView{1, 0, 0, kWidth, kHeight}, "title");
    Type("alt+Return");
    const PictureView full = WaitForClientSize(1024, 768);
    EXPECT_EQ(full.scale, 4);
    ExpectGolden(full, "title");
    Type("alt+Return");
    WaitForClientSize(256, 64);
    const auto after = ClientGeometry(X(), game_->WindowId());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->x, before->x);
    EXPECT_EQ(after->y, before->y);
    ExpectGolden(PictureView{1, 0, 0, kWidth, kHeight}, "title");
    // And once more, a run started in fullscreen shows its play screen there.
    Type("alt+Return");
    player_->SetView(WaitForClientSize(1024, 768));
    Type("Return");
    EXPECT_TRUE(player_->WaitForFrame([](const Frame& f) { return ReadPlay(Reader(), f).HasProblem(); }, kScreenTimeout));
}

// ----- Wayland

// weston with its X backend in a window of the virtual screen, kiosk shell (the program's window fills the
// output), pixman renderer, on a socket in a private runtime folder.
class Wayland : public Scaling {
protected:
    // The display's name is this test process's own: the program's instance lock is named after it, and
    // tests run side by side.
    static std::string SocketName() { return "tovelmi-test-" + std::to_string(getpid()); }

    void MakeRuntime() {
        runtime_ = copy_.Root() / "wayland-runtime";
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
    }

    void StartCompositor(const std::string& backend, const std::string& shell = "kiosk-shell.so") {
        MakeRuntime();
        // A compositor killed before leaves its socket and lock behind.
        fs::remove(runtime_ / SocketName());
        fs::remove(runtime_ / (SocketName() + ".lock"));
        output_ = 0;
        SpawnOptions options;
        options.argv = {"weston", "--backend=" + backend, "--socket=" + SocketName(), "--shell=" + shell,
                        "--idle-time=0", "--no-config", "--width=1024", "--height=640"};
        if (backend == "x11-backend.so") options.argv.push_back("--use-pixman");
        options.setEnv = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"DISPLAY", screen_.DisplayName()}};
        options.outputPath = (copy_.Root() / "weston.log").string();
        std::string error;
        ASSERT_TRUE(compositor_.Start(options, &error)) << error;
        ASSERT_TRUE(WaitUntil(20s, [&] { return fs::exists(runtime_ / SocketName()); }, 10ms))
            << "weston did not open its socket:\n" << ReadFile(copy_.Root() / "weston.log");
        if (backend != "x11-backend.so") return;
        ASSERT_TRUE(WaitUntil(20s, [&] {
            // The one 1024 x 640 window on the root (weston names it through _NET_WM_NAME only).
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(X(), DefaultRootWindow(X()), &root, &parent, &children, &count) == 0) return false;
            for (unsigned i = 0; i < count; ++i) {
                const auto g = ClientGeometry(X(), children[i]);
                if (g && g->viewable && g->width == 1024 && g->height == 640) output_ = children[i];
            }
            if (children != nullptr) XFree(children);
            return output_ != 0;
        }, 10ms)) << "weston's output window did not appear";
        // The pointer goes to the output's black top border, where weston's drawing of it stays off the picture.
        XWarpPointer(X(), None, output_, 0, 0, 0, 0, 1000, 10);
        XSync(X(), False);
    }

    void LaunchOnWayland() {
        game_ = std::make_unique<GameProcess>();
        game_->SetEnvironment("SDL_VIDEODRIVER", "wayland");
        game_->SetEnvironment("WAYLAND_DISPLAY", SocketName());
        game_->SetEnvironment("XDG_RUNTIME_DIR", runtime_.string());
        // When the compositor goes, the program ends without closing SDL's video, so the libraries' objects
        // (some in modules already unloaded, which no suppression can name) are still held at exit: in a
        // sanitizer build only the leak check is left out, every other check stays.
        game_->SetEnvironment("LSAN_OPTIONS", "detect_leaks=0");
        std::string error;
        ASSERT_TRUE(game_->Launch(copy_, screen_, &error)) << error;
    }

    // The picture in the middle of weston's 1024 x 640 output (scale 4 at (0, 192)), read in 4 x 4 blocks.
    // With `required` false a miss is only answered, not reported.
    std::optional<Frame> WaitForOutput(const std::function<bool(const Frame&)>& accept, const std::string& what,
                                       std::chrono::milliseconds timeout = kStartTimeout, bool required = true) {
        const PictureView view = FittedView(1024, 640);
        std::string why = "weston's output cannot be read";
        std::optional<Frame> found;
        WaitUntil(timeout, [&] {
            const auto frame = CaptureClient(X(), output_);
            if (!frame || frame->width != 1024 || frame->height != 640) return false;
            // Only the picture's area: weston draws its pointer on the output.
            Frame area{1024, kHeight * view.scale, {}};
            area.pixels.assign(frame->pixels.begin() + static_cast<std::ptrdiff_t>(view.y) * 1024,
                               frame->pixels.begin() + static_cast<std::ptrdiff_t>(view.y + area.height) * 1024);
            const auto picture = ScaledPicture(area, PictureView{view.scale, view.x, 0, kWidth, kHeight}, &why);
            if (!picture) return false;
            if (!accept(*picture)) {
                why = "the picture is not the " + what;
                return false;
            }
            found = picture;
            return true;
        }, 10ms);
        if (required) {
            EXPECT_TRUE(found) << what << ": " << why << "\n" << ReadFile(copy_.Root() / "weston.log");
        }
        return found;
    }

    // Where the golden frame lies at scale 1 on weston's output (the desktop shell places the window), if
    // it is there.
    static bool ContainsAtScaleOne(const Frame& output, const Frame& picture) {
        for (int y = 0; y + picture.height <= output.height; ++y) {
            for (int x = 0; x + picture.width <= output.width; ++x) {
                bool same = true;
                for (int row = 0; row < picture.height && same; ++row) {
                    const auto* a = output.pixels.data() + static_cast<std::ptrdiff_t>(y + row) * output.width + x;
                    const auto* b = picture.pixels.data() + static_cast<std::ptrdiff_t>(row) * picture.width;
                    same = std::equal(b, b + picture.width, a, [](std::uint32_t p, std::uint32_t q) {
                        return (p & 0xFFFFFF) == (q & 0xFFFFFF);
                    });
                }
                if (same) return true;
            }
        }
        return false;
    }

    fs::path runtime_;
    ChildProcess compositor_;
    Window output_ = 0;
};

// The window is presented natively: the title screen in 4 x 4 blocks equal to the golden frame; Enter typed
// into weston's window reaches the game; ending the compositor ends the program normally with the records
// written.
TEST_F(Wayland, PresentsTakesKeysAndEndsWithTheCompositor) {
    std::string error;
    ASSERT_TRUE(screen_.Start(copy_.Root().string(), false, &error)) << error;
    keyboard_.emplace(screen_.DisplayName(), screen_.Connection());
    StartCompositor("x11-backend.so");
    // weston's window is given the X focus before the game starts, and keeps it: weston's X backend can miss
    // a focus change that comes in while it is busy (its seat then gives the keyboard to no surface until
    // the next one). The shell gives the keyboard to the game's surface when it maps it.
    SetFocus(X(), output_);
    LaunchOnWayland();
    const auto golden = Golden("title");
    ASSERT_TRUE(golden);
    ASSERT_TRUE(WaitForOutput([&](const Frame& f) { return f == *golden; }, "golden title frame"));
    // The keyboard reaches the game's surface some time after it is shown; a key typed before that is lost.
    // So Enter is typed again until the run starts (on the play screen a second Enter would only clear the
    // entry).
    const auto playing = [](const Frame& f) { return ReadPlay(Reader(), f).HasProblem(); };
    std::optional<Frame> play;
    for (int attempt = 0; attempt < 8 && !play; ++attempt) {
        WaitUntil(500ms, [] { return false; });
        Type("Return");
        play = WaitForOutput(playing, "play screen", 3s, false);
    }
    ASSERT_TRUE(play || WaitForOutput(playing, "play screen"));
    FileWrites writes(copy_.Folder());
    compositor_.Signal(SIGTERM);
    ExpectExitWithin(game_->Process(), 0, 10s);
    EXPECT_EQ(writes.Count("Save.dat"), 1);
    EXPECT_EQ(ReadFile(copy_.RecordsFile()), kNoRecordFile);
}

// weston's desktop shell, where SDL draws its decorations through libdecor: 20 starts, the title screen
// exact in every one, the picture at scale 1 where the shell placed the window.
TEST_F(Wayland, DesktopShellShowsTheTitleAtEveryStart) {
    std::string error;
    ASSERT_TRUE(screen_.Start(copy_.Root().string(), false, &error)) << error;
    StartCompositor("x11-backend.so", "desktop-shell.so");
    const auto golden = Golden("title");
    ASSERT_TRUE(golden);
    constexpr int kStarts = 20;
    int shown = 0;
    for (int start = 0; start < kStarts; ++start) {
        // The last start's window has left the output before the next start.
        ASSERT_TRUE(WaitUntil(10s, [&] {
            const auto frame = CaptureClient(X(), output_);
            return frame && !ContainsAtScaleOne(*frame, *golden);
        }, 20ms)) << "the last window stayed on the output";
        LaunchOnWayland();
        const bool seen = WaitUntil(10s, [&] {
            const auto frame = CaptureClient(X(), output_);
            return frame && ContainsAtScaleOne(*frame, *golden);
        }, 20ms);
        EXPECT_TRUE(seen) << "start " << start + 1 << ": the title screen was not shown\n" << game_->Log();
        if (seen) ++shown;
        game_->Process().Signal(SIGTERM);
        ExpectExitWithin(game_->Process(), 0, 10s);
    }
    std::cout << "the title was exact in " << shown << " of " << kStarts << " starts\n";
}

// ----- A display that is not a compositor, and a compositor that goes away during the start

enum class FakeKind { Silent, Garbage, Closing };
struct FakeCase {
    const char* name;
    FakeKind kind;
};
void PrintTo(const FakeCase& c, std::ostream* out) { *out << c.name; }

class NotACompositor : public Wayland, public ::testing::WithParamInterface<FakeCase> {
protected:
    void TearDown() override {
        stop_ = true;
        if (server_ >= 0) shutdown(server_, SHUT_RDWR);
        if (serving_.joinable()) serving_.join();
        for (int fd : clients_) close(fd);
        if (server_ >= 0) close(server_);
        Wayland::TearDown();
    }

    // A socket where the compositor's would be, that accepts and then stays silent, sends bytes that are
    // not the protocol, or closes the connection.
    void StartFake(FakeKind kind) {
        MakeRuntime();
        server_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(server_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (runtime_ / SocketName()).string();
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(server_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(server_, 8), 0);
        serving_ = std::thread([this, kind] {
            while (!stop_) {
                const int client = accept(server_, nullptr, nullptr);
                if (client < 0) return;
                if (kind == FakeKind::Closing) {
                    close(client);
                    continue;
                }
                clients_.push_back(client);
                if (kind == FakeKind::Garbage) {
                    const char bytes[] = "\x01\x00\x00\x00\xff\xff\x7f\x00garbage, not the protocol\x13\x37";
                    for (int i = 0; i < 64; ++i) {
                        if (send(client, bytes, sizeof bytes, MSG_NOSIGNAL) < 0) break;
                    }
                }
            }
        });
    }

    int server_ = -1;
    std::atomic<bool> stop_{false};
    std::thread serving_;
    std::vector<int> clients_;
};

// Refused with one line and exit 1, within 2 s.
TEST_P(NotACompositor, IsRefusedWithinTwoSeconds) {
    std::string error;
    ASSERT_TRUE(screen_.Start(copy_.Root().string(), false, &error)) << error;
    StartFake(GetParam().kind);
    LaunchOnWayland();
    ExpectExitWithin(game_->Process(), 1, 2s);
    EXPECT_EQ(game_->Log(), "tovelmi: the Wayland display does not answer as a compositor\n");
}

INSTANTIATE_TEST_SUITE_P(Sockets, NotACompositor,
                         ::testing::Values(FakeCase{"Silent", FakeKind::Silent}, FakeCase{"Garbage", FakeKind::Garbage},
                                           FakeCase{"Closing", FakeKind::Closing}),
                         [](const auto& info) { return std::string(info.param.name); });

// weston killed 0.1 to 0.5 s after the program starts, while it is being set up or making its window: the
// program ends by itself within 2 s (not by a signal: refused with 1, or in order with 0 once its window
// was shown), and so holds its instance lock no more.
TEST_F(Wayland, CompositorKilledDuringTheStartEndsItWithinTwoSeconds) {
    std::string error;
    ASSERT_TRUE(screen_.Start(copy_.Root().string(), false, &error)) << error;
    for (const int delay : {100, 150, 200, 250, 300, 350, 400, 450, 500}) {
        StartCompositor("x11-backend.so");
        LaunchOnWayland();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        compositor_.Kill();
        const auto status = game_->Process().Wait(2s);
        ASSERT_TRUE(status) << "killed after " << delay << " ms: the program was still running 2 s later\n" << game_->Log();
        EXPECT_TRUE(status->exited && (status->code == 0 || status->code == 1))
            << "killed after " << delay << " ms: " << Describe(*status) << "\n" << game_->Log();
    }
}

// A compositor without a seat (weston's headless backend has none): one line of explanation, exit 1.
TEST_F(Wayland, CompositorWithoutASeatIsRefused) {
    std::string error;
    ASSERT_TRUE(screen_.Start(copy_.Root().string(), false, &error)) << error;
    StartCompositor("headless-backend.so");
    LaunchOnWayland();
    ExpectExitWithin(game_->Process(), 1, 10s);
    const std::string log = game_->Log();
    EXPECT_NE(log.find("tovelmi: the Wayland compositor has no seat (no keyboard) for the window\n"), std::string::npos)
        << log;
}

}  // namespace
}  // namespace tovelmi::e2e
