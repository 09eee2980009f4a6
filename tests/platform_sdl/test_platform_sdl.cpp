// SPDX-License-Identifier: MIT
// The platform layer through the SDL backend: the key table as a pure function, and, on a real display
// (an X server such as Xvfb, ideally with a window manager), the same message sequences as the headless
// backend, keys typed with xdotool, the close button, a signal, placement and presentation.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/key_map.h"
#include "platform/sdl/sdl_backend.h"
#include "core_sequence_driver.h"
#include "support/scratch_folder.h"

namespace tovelmi {
namespace {

using platform_sequences::Expected;
using platform_sequences::Harness;
using platform_sequences::Posted;
using platform_sequences::SameSequence;
using platform_sequences::Sent;

// ----- The key table.

struct KeyMapCase {
    // Becomes the suffix of the generated test name, so it must be unique in the list and made of
    // letters, digits or underscores.
    const char* name;
    // The physical key, the same whatever layout is active.
    SDL_Scancode scancode;
    // What the active layout makes of that key. The AZERTY rows give a scancode and a keycode that
    // disagree, to show which of the two decides.
    SDL_Keycode keycode;
    Uint16 modifiers;
    // The expected Windows code; 0 means that the key has none.
    int virtualKey;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in a failure,
// instead of the raw bytes of the struct.
void PrintTo(const KeyMapCase& c, std::ostream* out) { *out << c.name; }

class KeyMapTest : public ::testing::TestWithParam<KeyMapCase> {};

// The mapping needs no window and no started video, so these cases also run where there is no
// display.
TEST_P(KeyMapTest, GivesTheWindowsCode) {
    const KeyMapCase& c = GetParam();
    EXPECT_EQ(sdl::VirtualKeyFor(c.scancode, c.keycode, c.modifiers), c.virtualKey);
}

// The rows fix which input wins. Main-row digits go by scancode, so the key that types an
// ampersand on AZERTY still gives 0x31. Letters go by keycode, so scancode Q with keycode a gives
// 'A', unless the keycode is no Latin letter: 0x430 on scancode F falls back to 'F'. Pad keys
// depend on the modifiers: KP_7 gives 0x67 with Num Lock and VK_HOME without it, and Shift held
// together with Num Lock gives the navigation code again. Left and right modifier keys share one
// code.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMapTest,
    ::testing::Values(
        KeyMapCase{"MainRowOne", SDL_SCANCODE_1, SDLK_1, 0, 0x31},
        KeyMapCase{"MainRowNine", SDL_SCANCODE_9, SDLK_9, 0, 0x39},
        KeyMapCase{"MainRowZero", SDL_SCANCODE_0, SDLK_0, 0, 0x30},
        KeyMapCase{"AzertyOneIsAmpersand", SDL_SCANCODE_1, SDLK_AMPERSAND, 0, 0x31},
        KeyMapCase{"AzertyZeroIsAGrave", SDL_SCANCODE_0, 0xE0, 0, 0x30},
        KeyMapCase{"PadDigitWithNumLock", SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM, 0x67},
        KeyMapCase{"PadZeroWithNumLock", SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NUM, 0x60},
        KeyMapCase{"PadPointWithNumLock", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, 0x6E},
        KeyMapCase{"PadZeroIsInsert", SDL_SCANCODE_KP_0, SDLK_INSERT, 0, VK_INSERT},
        KeyMapCase{"PadOneIsEnd", SDL_SCANCODE_KP_1, SDLK_END, 0, VK_END},
        KeyMapCase{"PadTwoIsDown", SDL_SCANCODE_KP_2, SDLK_DOWN, 0, VK_DOWN},
        KeyMapCase{"PadThreeIsNext", SDL_SCANCODE_KP_3, SDLK_PAGEDOWN, 0, VK_NEXT},
        KeyMapCase{"PadFourIsLeft", SDL_SCANCODE_KP_4, SDLK_LEFT, 0, VK_LEFT},
        KeyMapCase{"PadFiveIsClear", SDL_SCANCODE_KP_5, SDLK_KP_5, 0, VK_CLEAR},
        KeyMapCase{"PadSixIsRight", SDL_SCANCODE_KP_6, SDLK_RIGHT, 0, VK_RIGHT},
        KeyMapCase{"PadSevenIsHome", SDL_SCANCODE_KP_7, SDLK_HOME, 0, VK_HOME},
        KeyMapCase{"PadEightIsUp", SDL_SCANCODE_KP_8, SDLK_UP, 0, VK_UP},
        KeyMapCase{"PadNineIsPrior", SDL_SCANCODE_KP_9, SDLK_PAGEUP, 0, VK_PRIOR},
        KeyMapCase{"PadPointIsDelete", SDL_SCANCODE_KP_PERIOD, SDLK_DELETE, 0, VK_DELETE},
        KeyMapCase{"ShiftUndoesNumLock", SDL_SCANCODE_KP_4, SDLK_LEFT, KMOD_NUM | KMOD_LSHIFT, VK_LEFT},
        KeyMapCase{"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, VK_RETURN},
        KeyMapCase{"PadEnter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, VK_RETURN},
        KeyMapCase{"LeftShift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, VK_SHIFT},
        KeyMapCase{"RightShift", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT, VK_SHIFT},
        KeyMapCase{"Control", SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, VK_CONTROL},
        KeyMapCase{"Alt", SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, VK_MENU},
        KeyMapCase{"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, VK_ESCAPE},
        KeyMapCase{"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, VK_BACK},
        KeyMapCase{"Tab", SDL_SCANCODE_TAB, SDLK_TAB, 0, VK_TAB},
        KeyMapCase{"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, 0, VK_SPACE},
        KeyMapCase{"Letter", SDL_SCANCODE_Q, SDLK_q, 0, 'Q'},
        KeyMapCase{"AzertyLetterFollowsTheLayout", SDL_SCANCODE_Q, SDLK_a, 0, 'A'},
        KeyMapCase{"LetterOfAnotherScript", SDL_SCANCODE_F, 0x430, 0, 'F'},
        KeyMapCase{"ArrowUp", SDL_SCANCODE_UP, SDLK_UP, 0, VK_UP},
        KeyMapCase{"F1", SDL_SCANCODE_F1, SDLK_F1, 0, VK_F1},
        KeyMapCase{"F4", SDL_SCANCODE_F4, SDLK_F4, 0, VK_F4},
        KeyMapCase{"F12", SDL_SCANCODE_F12, SDLK_F12, 0, VK_F12},
        KeyMapCase{"Unknown", SDL_SCANCODE_VOLUMEUP, SDLK_VOLUMEUP, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- The process: instance lock, executable path, processor.

// Each test has a display of its own (a DISPLAY that no X server has); the lock is the test executable's
// folder's all the same, so these tests run one at a time.
class LockTest : public ::testing::Test {
protected:
    // Saves the three variables before changing DISPLAY, so that TearDown can put back exactly
    // what the process started with. XDG_RUNTIME_DIR and WAYLAND_DISPLAY are left as they are
    // here; a test that needs other values sets them itself.
    void SetUp() override {
        Keep("DISPLAY", display_);
        Keep("XDG_RUNTIME_DIR", runtime_);
        Keep("WAYLAND_DISPLAY", wayland_);
        // Derived from the process id and kept far above usual display numbers: process 123456
        // gives 700000 + 23456, so DISPLAY becomes ":723456".
        number_ = std::to_string(700000 + getpid() % 100000);
        setenv("DISPLAY", (":" + number_).c_str(), 1);
    }
    // The SDL tests run in this same process and start tools such as xdotool, which inherit the
    // environment. A made-up DISPLAY left behind here would send those tools to a display that
    // does not exist.
    void TearDown() override {
        Restore("DISPLAY", display_);
        Restore("XDG_RUNTIME_DIR", runtime_);
        Restore("WAYLAND_DISPLAY", wayland_);
    }
    // Leaves `kept` empty when the variable is unset, which keeps "unset" apart from "set to an
    // empty text". The value is copied because a later setenv may invalidate the pointer that
    // getenv returned.
    static void Keep(const char* name, std::optional<std::string>& kept) {
        const char* value = std::getenv(name);
        if (value != nullptr) kept = value;
    }
    // The reverse of Keep: an empty optional removes the variable.
    // OneInstanceWhateverTheDisplayAndTheEnvironmentSay also uses it to apply the environment of
    // each launch.
    static void Restore(const char* name, const std::optional<std::string>& kept) {
        if (kept) {
            setenv(name, kept->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // Whether the abstract address is bound by some process (as /proc/net/unix lists it, '@' for the zero).
    static bool Bound(const std::string& name) {
        std::ifstream table("/proc/net/unix");
        std::string line;
        while (std::getline(table, line)) {
            // The address is the last column, so the end of the line is compared. The length test
            // comes first because the subtraction is unsigned and would wrap on a line shorter
            // than '@' plus the name. Including the '@' keeps a longer name that merely ends in
            // this one from matching.
            if (line.size() >= name.size() + 1 && line.compare(line.size() - name.size() - 1, std::string::npos,
                                                               "@" + name) == 0) {
                return true;
            }
        }
        return false;
    }
    std::string number_;
    std::optional<std::string> display_;
    std::optional<std::string> runtime_;
    std::optional<std::string> wayland_;
};

TEST_F(LockTest, SecondHolderSeesAlreadyExistsUntilTheFirstCloses) {
    const std::string name = sdl::InstanceLockName("v96yvr");
    // The last 16 characters are cut off and not checked; what precedes them must hold the user id
    // and the mutex name.
    EXPECT_EQ(name.substr(0, name.size() - 16), "tovelmi-" + std::to_string(getuid()) + "-v96yvr-");
    HANDLE first = CreateMutexA(nullptr, 0, "v96yvr");
    ASSERT_NE(first, nullptr);
    // The handle is valid for the first holder and for a later one alike, so only the last error
    // tells them apart. It has to be read before another call can change it.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(Bound(name));
    HANDLE second = CreateMutexA(nullptr, 0, "v96yvr");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(CloseHandle(second), 1);
    // Closing the second handle must not release the address, which belongs to the first.
    EXPECT_TRUE(Bound(name));
    EXPECT_EQ(CloseHandle(first), 1);
    EXPECT_FALSE(Bound(name));
    // Taking the lock again in the same process shows that closing the first handle left nothing
    // behind that would count as a holder.
    HANDLE third = CreateMutexA(nullptr, 0, "v96yvr");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(third);
}

// The runtime folder, the screen number, the local host's spelling, another display and another kind of
// display do not make a second instance: one runs per user (and folder of records).
TEST_F(LockTest, OneInstanceWhateverTheDisplayAndTheEnvironmentSay) {
    setenv("XDG_RUNTIME_DIR", "/tmp", 1);
    // Taken with the DISPLAY from SetUp and held through the whole loop, so each launch below
    // competes with this one holder.
    HANDLE first = CreateMutexA(nullptr, 0, "v96yvr");
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
    // The environment of one simulated start; an empty optional means that the variable is unset.
    struct Launch {
        std::optional<std::string> runtime;
        std::optional<std::string> display;
        std::optional<std::string> wayland;
    };
    const std::string n = number_;
    // With number 723456 the rows include ":723456.1" (another screen of the same display),
    // "unix:723456" and "localhost:723456" (other spellings), ":7234561" (another display), a
    // Wayland display without DISPLAY, and no display at all.
    const Launch launches[] = {
        {"/tmp", ":" + n, std::nullopt},
        {std::nullopt, ":" + n, std::nullopt},
        {"/nonexistent/elsewhere", ":" + n, std::nullopt},
        {"/tmp", ":" + n + ".1", std::nullopt},
        {"/tmp", "unix:" + n, std::nullopt},
        {"/tmp", "unix/:" + n, std::nullopt},
        {"/tmp", "localhost:" + n, std::nullopt},
        {"/tmp", "127.0.0.1:" + n, std::nullopt},
        {"/tmp", "otherhost:" + n, std::nullopt},
        {"/tmp", ":" + n + "1", std::nullopt},
        {"/tmp", std::nullopt, "wayland-7"},
        {"/tmp", std::nullopt, std::nullopt},
    };
    for (const Launch& launch : launches) {
        Restore("XDG_RUNTIME_DIR", launch.runtime);
        Restore("DISPLAY", launch.display);
        Restore("WAYLAND_DISPLAY", launch.wayland);
        HANDLE second = CreateMutexA(nullptr, 0, "v96yvr");
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS)
            << launch.display.value_or("no DISPLAY") << ", " << launch.wayland.value_or("no WAYLAND_DISPLAY")
            << ", XDG_RUNTIME_DIR " << launch.runtime.value_or("unset");
        // Closed in each round, so that the next launch is refused because of `first` and not
        // because of a handle left over from the round before.
        if (second != nullptr) CloseHandle(second);
    }
    CloseHandle(first);
}

TEST_F(LockTest, AKilledHolderDoesNotBlockTheNext) {
    // The child reports through this pipe once it has tried to take the lock. The parent's
    // blocking read therefore orders the two processes without a sleep.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The handle is dropped on purpose: the child keeps the lock by staying alive and must end
        // without ever calling CloseHandle.
        CreateMutexA(nullptr, 0, "v96yvr");
        char byte = GetLastError() == ERROR_SUCCESS ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        // The child must not return into the test runner, where it would run the remaining tests a
        // second time. It waits here until SIGKILL.
        for (;;) pause();
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    HANDLE whileHeld = CreateMutexA(nullptr, 0, "v96yvr");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(whileHeld);
    kill(child, SIGKILL);
    // kill only sends the signal. Once waitpid returns the child has ended and the kernel has
    // closed its sockets; without this wait the next CreateMutexA could still find the address
    // bound.
    waitpid(child, nullptr, 0);
    HANDLE after = CreateMutexA(nullptr, 0, "v96yvr");
    EXPECT_NE(after, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(after);
    close(ready[0]);
    close(ready[1]);
}

// Another user who takes this user's address first (anyone may bind any abstract name) costs only the guard:
// the game still starts.
TEST_F(LockTest, AnotherUsersHolderDoesNotLockThisUserOut) {
    // Only root may switch the child to another user id.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Computed before the fork, under this user's id. The name contains the user id, so the child
    // would get a different address if it asked after switching users.
    const std::string name = sdl::InstanceLockName("v96yvr");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 'n';
        // The group goes first: after the user id is given up, the process no longer has the right
        // to change its group. If either call fails, the byte stays 'n' and the parent stops at
        // its assertion.
        if (setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0) {
            const int squatter = socket(AF_UNIX, SOCK_STREAM, 0);
            // Zero-initialised, which leaves sun_path[0] at zero. That leading zero is what makes
            // the address abstract, so the name is copied in from index 1.
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            // An abstract address is told apart by its exact length: the offset of sun_path, the
            // leading zero, and the name without a terminator. Passing the size of the whole
            // struct would bind a different name, padded with zeros.
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (bind(squatter, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(squatter, 4) == 0) {
                byte = 'y';
            }
        }
        (void)!write(ready[1], &byte, 1);
        for (;;) pause();
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    HANDLE lock = CreateMutexA(nullptr, 0, "v96yvr");
    const DWORD error = GetLastError();
    // No handle, but not the "already exists" error either: a caller can tell a lock it could not
    // get from an instance that is already running.
    EXPECT_EQ(lock, nullptr);
    EXPECT_NE(error, ERROR_ALREADY_EXISTS) << "a stranger's address must not count as a running instance";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

// Another user's holder whose queue is full (it listens and never accepts, and others have filled it): the
// probe cannot even ask whose it is, and that is no instance of this user's either.
TEST_F(LockTest, AnotherUsersHolderWithAFullQueueDoesNotLockThisUserOut) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string name = sdl::InstanceLockName("v96yvr");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 'n';
        // Same order as in the test above, group before user.
        if (setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0) {
            const int squatter = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            // A backlog of 0 keeps the queue as short as possible, so that few connections fill
            // it. Nothing accepts them, so the queue stays full while the child lives.
            if (bind(squatter, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(squatter, 0) == 0) {
                // Fill the queue until a connection would wait.
                for (int filled = 0; filled < 64; ++filled) {
                    // Non-blocking, because connecting to a full queue would otherwise wait for an
                    // accept that does not come. With this flag it fails at once with EAGAIN,
                    // which is the sign of a full queue.
                    const int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                    if (connect(filler, reinterpret_cast<sockaddr*>(&address), length) != 0) {
                        // Reports 'y' for a full queue and 'e' for another failure of connect; if
                        // all 64 connections fit, the byte stays 'n'. errno is read before close,
                        // which could overwrite it.
                        byte = errno == EAGAIN ? 'y' : 'e';
                        close(filler);
                        break;
                    }
                }
            }
        }
        (void)!write(ready[1], &byte, 1);
        for (;;) pause();
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y') << "the squatter's queue could not be filled";
    HANDLE lock = CreateMutexA(nullptr, 0, "v96yvr");
    const DWORD error = GetLastError();
    EXPECT_EQ(lock, nullptr);
    EXPECT_NE(error, ERROR_ALREADY_EXISTS) << "a stranger's full queue must not count as a running instance";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

TEST(SdlProcessTest, ModuleFileNameIsTheExecutable) {
    // canonical follows the link in /proc, giving the absolute path against which the platform's
    // answer is compared.
    std::string expected = std::filesystem::canonical("/proc/self/exe").string();
    char buffer[4096];
    // The return value counts the characters without the terminating zero.
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), expected.size());
    EXPECT_EQ(std::string(buffer), expected);
    // With room for 5 the call fills the buffer with 4 characters and the zero, returns the buffer
    // size instead of the length, and sets the error. A path starting "/usr/bin" would come back
    // as "/usr". Passing the module handle instead of null must name the same file.
    EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), buffer, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(buffer), expected.substr(0, 4));
}

#if defined(__x86_64__)
TEST(SdlProcessTest, TheProcessorAnswersCpuid) {
    ASSERT_TRUE(HasCpuid());
    CpuidRegisters leaf0 = Cpuid(0);
    // Leaf 0 returns the highest basic leaf in eax.
    EXPECT_GE(leaf0.eax, 1u);
    EXPECT_NE(leaf0.ebx | leaf0.ecx | leaf0.edx, 0u);  // the vendor text
    std::uint64_t before = ReadTimeStampCounter();
    EXPECT_GT(ReadTimeStampCounter(), before);
}
#endif

// ----- On a real display.

bool videoStarted = false;

// GoogleTest runs SetUp before the first test and TearDown after the last, so one SDL video
// session serves the whole run. It also means that DISPLAY is read before LockTest puts its
// made-up value there.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == '\0') return;
        std::string error;
        videoStarted = sdl::StartVideo(error);
        // Reported but not counted as a failure, so the key table and process tests still decide
        // the result on a machine without a usable display.
        if (!videoStarted) std::fprintf(stderr, "no display for the SDL tests: %s\n", error.c_str());
    }
    void TearDown() override {
        if (videoStarted) sdl::StopVideo();
    }
};

// Registered during static initialisation, before main runs the tests. GoogleTest takes ownership
// of the object; the variable exists only to have an initialiser.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

// Lets the X server and the window manager do what was asked, then takes their events in.
struct SdlDriver : platform_sequences::CoreDriver {
    // This only waits. The events that arrive meanwhile are dispatched by the Drain that the tests
    // call next.
    void Settle() override { SDL_Delay(300); }
};

// Runs the command through the shell and returns its standard output. The exit status is not
// passed on: a missing tool shows as empty output, and a caller that needs to know of success has
// the command print a word, as CloseButtonPostsClose does.
std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
    return output;
}

class SdlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the bodies may rely on a
        // started video session.
        if (!videoStarted) GTEST_SKIP() << "needs an X display (DISPLAY)";
        // The window class belongs to the process while a fixture is made for each test, so a
        // static remembers the registration across tests and across the fixtures derived from this
        // one.
        static bool registered = false;
        if (!registered) Harness::RegisterTestClass();
        registered = true;
    }
    SdlDriver driver;
};

class SdlSequenceTest : public SdlTest, public ::testing::WithParamInterface<platform_sequences::SequenceCase> {};

TEST_P(SdlSequenceTest, MatchesTheTable) {
    Harness harness(driver);
    // The case itself calls Record at the right moment, so nothing is recorded here beforehand.
    GetParam().run(harness);
    EXPECT_TRUE(SameSequence(GetParam().expected, harness.SeenMessages()));
}

INSTANTIATE_TEST_SUITE_P(Sdl, SdlSequenceTest, ::testing::ValuesIn(platform_sequences::SequenceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The X window id of the one window with this title, as the X server knows it.
std::string XWindowId(const char* title) {
    // The search takes a regular expression; the anchors keep a longer title that contains this
    // one from matching.
    std::string ids = RunCommand(std::string("xdotool search --name '^") + title + "$' 2>/dev/null");
    // Keeps the first line. With no output, find gives npos and the result is an empty string,
    // which callers test for.
    return ids.substr(0, ids.find('\n'));
}

// Reads the number after a label: "Width: 256" with the label "Width:" gives 256, since atoi skips
// the blank. A missing label gives -1, and so does the empty output of a failed command.
int XWindowValue(const std::string& id, const char* label) {
    std::string info = RunCommand("xwininfo -id " + id + " 2>/dev/null");
    std::size_t at = info.find(label);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(label));
}

// `left` and `top` are where the client area should land. AdjustWindowRectEx grows the 256 x 64
// rectangle outwards by the frame, and the grown rectangle is what CreateWindowExA takes. The
// window is not shown here, and the caller destroys it.
HWND CreateTitled(const char* title, int left, int top) {
    RECT rect{left, top, left + 256, top + 64};
    AdjustWindowRectEx(&rect, platform_sequences::kGameStyle, 0, 0);
    return CreateWindowExA(0, platform_sequences::kClassName, title, platform_sequences::kGameStyle, rect.left,
                           rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

TEST_F(SdlTest, TheClientLandsWhereItWasAskedFor) {
    int cx = GetSystemMetrics(SM_CXSCREEN);
    int cy = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_GT(cx, 256);
    ASSERT_GT(cy, 64);
    // Centres the client area: on a 1280 x 720 screen it should land at (512, 328).
    HWND window = CreateTitled("PlacementTest", cx / 2 - 128, cy / 2 - 32);
    ASSERT_NE(window, nullptr);
    // Used only for its Drain. It did not create this window and will not destroy it, hence the
    // DestroyWindow at the end of the test.
    Harness harness(driver);
    ShowWindow(window, SW_SHOWNORMAL);
    // Five rounds, about 1.5 seconds, since a window manager may add its frame and move the window
    // some time after it is first shown.
    for (int i = 0; i < 5; ++i) {
        driver.Settle();
        harness.Drain();
    }
    std::string id = XWindowId("PlacementTest");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(XWindowValue(id, "Absolute upper-left X:"), cx / 2 - 128);
    EXPECT_EQ(XWindowValue(id, "Absolute upper-left Y:"), cy / 2 - 32);
    EXPECT_EQ(XWindowValue(id, "Width:"), 256);
    EXPECT_EQ(XWindowValue(id, "Height:"), 64);
    DestroyWindow(window);
}

// One piece of keyboard input and the complete list of messages that it must produce.
struct TypedKeys {
    const char* name;
    const char* xdotool;  // what xdotool is told to type
    std::vector<Expected> expected;
};

void PrintTo(const TypedKeys& c, std::ostream* out) { *out << c.name; }

class SdlKeyTest : public SdlTest, public ::testing::WithParamInterface<TypedKeys> {};

// Bit 29 of a key message's lParam: Alt was down.
constexpr LPARAM kAlt = LPARAM{1} << 29;
// Bits 30 and 31, which a key-up carries: the key was down before, and it is being released. The
// shift is done unsigned because bit 31 is the sign bit where LPARAM has 32 bits.
constexpr LPARAM kUp = static_cast<LPARAM>(std::uintptr_t{3} << 30);

TEST_P(SdlKeyTest, ArriveAsWindowsKeyMessages) {
    Harness harness(driver);
    ASSERT_NE(harness.Create(), nullptr);
    harness.ShowAndSettle();
    std::string id = XWindowId("Sequence");
    ASSERT_FALSE(id.empty());
    // --sync waits until the window really has the focus; keys typed earlier would go to another
    // window.
    RunCommand("xdotool windowfocus --sync " + id + " 2>/dev/null");
    driver.Settle();
    harness.Drain();
    // Recording starts only after the focus change has been drained, so that WM_SETFOCUS and late
    // paints do not appear among the key messages.
    harness.Record();
    RunCommand(std::string("xdotool ") + GetParam().xdotool);
    driver.Settle();
    harness.Drain();
    EXPECT_TRUE(SameSequence(GetParam().expected, harness.SeenMessages()));
}

// The digit's key-up has lParam 1 | kUp = 0xC0000001: repeat count 1 and no scan code bits. Rows
// that leave lParam out accept any value. WM_CHAR and WM_SYSCHAR come from TranslateMessage in
// Drain, so End produces none. With Alt held, the key-down uses virtual key 'X' while the
// character is the lower-case 'x'.
INSTANTIATE_TEST_SUITE_P(
    Typed, SdlKeyTest,
    ::testing::Values(
        TypedKeys{"Digit", "key 5", {Posted(WM_KEYDOWN, '5', 1), Posted(WM_CHAR, '5', 1), Posted(WM_KEYUP, '5', 1 | kUp)}},
        TypedKeys{"Enter", "key Return", {Posted(WM_KEYDOWN, VK_RETURN, 1), Posted(WM_CHAR, '\r'), Posted(WM_KEYUP, VK_RETURN)}},
        TypedKeys{"PadWithoutNumLock", "key KP_End", {Posted(WM_KEYDOWN, VK_END), Posted(WM_KEYUP, VK_END)}},
        TypedKeys{"AltWithALetter", "keydown alt key x keyup alt",
                  {Posted(WM_SYSKEYDOWN, VK_MENU, 1 | kAlt), Posted(WM_SYSKEYDOWN, 'X', 1 | kAlt), Posted(WM_SYSCHAR, 'x'),
                   Posted(WM_SYSKEYUP, 'X', 1 | kAlt | kUp), Posted(WM_SYSKEYUP, VK_MENU, 1 | kAlt | kUp)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlTest, HeldKeyRepeatsAsFurtherKeyDowns) {
    Harness harness(driver);
    ASSERT_NE(harness.Create(), nullptr);
    harness.ShowAndSettle();
    std::string id = XWindowId("Sequence");
    RunCommand("xdotool windowfocus --sync " + id + " 2>/dev/null");
    driver.Settle();
    harness.Drain();
    harness.Record();
    // Held for 1.2 seconds to give the X server time to start its automatic repeat.
    RunCommand("xdotool keydown 7 sleep 1.2 keyup 7");
    driver.Settle();
    harness.Drain();
    // Only the key-downs matter here; the WM_CHAR that goes with each and the final key-up are
    // left out.
    std::vector<platform_sequences::Seen> downs;
    for (const auto& seen : harness.SeenMessages()) {
        if (seen.message == WM_KEYDOWN) downs.push_back(seen);
    }
    if (downs.size() < 2) GTEST_SKIP() << "the X server does not repeat held keys";
    // The first press has repeat count 1 and bit 30 clear, because the key was up before it.
    EXPECT_EQ(downs[0].lParam, 1);
    for (std::size_t i = 1; i < downs.size(); ++i) {
        EXPECT_EQ(downs[i].wParam, WPARAM{'7'});
        // A repeat sets bit 30 (the key was already down), which gives 0x40000001, with the count
        // still 1.
        EXPECT_EQ(downs[i].lParam, 1 | (LPARAM{1} << 30));
    }
}

TEST_F(SdlTest, SetIconGivesTheWindowItsIcon) {
    Harness harness(driver);
    HWND window = harness.Create();
    ASSERT_NE(window, nullptr);
    auto icon = reinterpret_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr);
    // Sent before the window is shown. The test procedure passes it on to DefWindowProcA, so the
    // icon takes the default handling's way to the native window.
    SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    harness.ShowAndSettle();
    std::string property = RunCommand("xprop -id " + XWindowId("Sequence") + " _NET_WM_ICON 2>/dev/null");
    // xprop prints the size of each icon it finds, which is enough to show that the image arrived.
    // A failure prints just the first 80 characters, since the property lists the pixels too.
    EXPECT_NE(property.find("Icon (16 x 16)"), std::string::npos) << property.substr(0, 80);
}

TEST_F(SdlTest, CloseButtonPostsClose) {
    Harness harness(driver);
    ASSERT_NE(harness.Create(), nullptr);
    harness.ShowAndSettle();
    harness.Record();
    // The window manager's close (its button, or a request through it); without one there is no button.
    if (RunCommand("wmctrl -c Sequence >/dev/null 2>&1 && echo closed").find("closed") == std::string::npos) {
        GTEST_SKIP() << "no window manager to close the window";
    }
    driver.Settle();
    harness.Drain();
    // The default handling of WM_CLOSE has destroyed the window by now, so the harness must not
    // destroy it again.
    harness.Forget();
    EXPECT_TRUE(SameSequence({Posted(WM_CLOSE), Sent(WM_DESTROY), Sent(WM_NCDESTROY)}, harness.SeenMessages()));
}

TEST_F(SdlTest, TerminationSignalAsksEveryWindow) {
    Harness harness(driver);
    ASSERT_NE(harness.Create(), nullptr);
    harness.ShowAndSettle();
    harness.Record();
    // No Settle is needed afterwards: the signal does not travel through the X server, and Drain
    // picks up the resulting event.
    std::raise(SIGTERM);  // SDL turns it into its quit event
    harness.Drain();
    // The window is asked and nothing more: no WM_CLOSE and no WM_DESTROY follow, so it still
    // exists and the harness destroys it as usual.
    EXPECT_TRUE(SameSequence({Sent(WM_QUERYENDSESSION)}, harness.SeenMessages()));
}

TEST_F(SdlTest, PresentedPixelsReachTheScreen) {
    Harness harness(driver);
    HWND window = harness.Create();
    ASSERT_NE(window, nullptr);
    harness.ShowAndSettle();
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so index 0 is the top left pixel and row y
    // starts at y * 256.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 256, -64, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    auto* pixels = static_cast<std::uint32_t*>(bits);
    // The left half is red and the right half blue, as 0xAARRGGBB. Index 10 * 256 + 10 = 2570 has
    // column 10 and is red; index 50 * 256 + 200 = 13000 has column 200 and is blue.
    for (int i = 0; i < 256 * 64; ++i) pixels[i] = (i % 256) < 128 ? 0xFFFF0000u : 0xFF0000FFu;
    HDC dc = GetDC(window);
    BitBlt(dc, 0, 0, 256, 64, memory, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
    // Waits without draining, so no message is dispatched between the blit and the screenshot.
    driver.Settle();
    // What the X server shows, read back from the screen at the window's place.
    std::string id = XWindowId("Sequence");
    int left = XWindowValue(id, "Absolute upper-left X:");
    int top = XWindowValue(id, "Absolute upper-left Y:");
    // Window coordinates plus the window's place on the screen give the pixel to crop from the
    // root window, so what is read is what is visible there.
    auto pixelAt = [&](int x, int y) {
        return RunCommand("import -window root -crop 1x1+" + std::to_string(left + x) + "+" + std::to_string(top + y) +
                          " -depth 8 txt:- 2>/dev/null");
    };
    // One sample from each half. The dumps are joined because the checks below only look for each
    // colour's text.
    std::string dump = pixelAt(10, 10) + pixelAt(200, 50);
    if (dump.empty()) GTEST_SKIP() << "no screenshot tool";
    EXPECT_NE(dump.find("#FF0000"), std::string::npos) << dump;
    EXPECT_NE(dump.find("#0000FF"), std::string::npos) << dump;
    // The bitmap has to be out of the device context before it can be deleted, so the earlier
    // object is selected back first.
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

}  // namespace
}  // namespace tovelmi
