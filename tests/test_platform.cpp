// SPDX-License-Identifier: MIT
// The platform layer through the headless backend: the message sequences every backend shares, the queue
// against the virtual clock and the input script, GDI and presented frames, resources and icons, paths,
// files, text conversion, the mutex and the rest of the process environment.
#include <array>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/core/core.h"
#include "platform/embedded_resources.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "core_sequence_driver.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace tovelmi {
namespace {

using platform_sequences::Expected;
using platform_sequences::Harness;
using platform_sequences::Mark;
using platform_sequences::Posted;
using platform_sequences::SameSequence;
using platform_sequences::Sent;

// The clock here is virtual and moves only through calls made on this thread, so there is no
// outside event to wait for and Settle has an empty body.
struct HeadlessDriver : platform_sequences::CoreDriver {
    void Settle() override {}
};

class PlatformTest : public ::testing::Test {
protected:
    // The headless backend keeps its state behind free functions shared by the whole process.
    // Reset therefore comes first, so that the test class is registered into fresh state and not
    // on top of what an earlier test left.
    void SetUp() override {
        headless::Reset();
        Harness::RegisterTestClass();
    }
    // Resetting again on the way out keeps a test's script, clock and frames from reaching a test
    // that does not use this fixture.
    void TearDown() override { headless::Reset(); }
    HeadlessDriver driver;
};

// ----- The shared message sequences.

class SequenceTest : public ::testing::TestWithParam<platform_sequences::SequenceCase> {
protected:
    // This repeats PlatformTest's preparation because the fixture derives from TestWithParam
    // instead. The two must be kept in step: a shared sequence run from other starting state could
    // record other messages.
    void SetUp() override {
        headless::Reset();
        Harness::RegisterTestClass();
    }
    void TearDown() override { headless::Reset(); }
    HeadlessDriver driver;
};

// The case's own run function drives the harness, which logs what the window procedure sees. The
// comparison comes afterwards, so a mismatch is judged on the full sequence and not at the first
// odd message.
TEST_P(SequenceTest, MatchesTheTable) {
    Harness harness(driver);
    GetParam().run(harness);
    EXPECT_TRUE(SameSequence(GetParam().expected, harness.SeenMessages()));
}

// The last argument turns a case's name into the test name suffix. GoogleTest accepts only
// letters, digits and underscores there and needs the names to be unique, which limits what a new
// case may be called.
INSTANTIATE_TEST_SUITE_P(Headless, SequenceTest, ::testing::ValuesIn(platform_sequences::SequenceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- The queue, the virtual clock and the input script.

TEST_F(PlatformTest, PeekOnAnEmptyQueueReturnsZeroWithoutMovingTheClock) {
    headless::SetClock(500);
    headless::ScriptKey(900, '5');
    Harness harness(driver);
    // The window is created but not shown, so no paint message is waiting that the peek below
    // could return.
    harness.Create();
    MSG msg;
    EXPECT_EQ(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE), 0);
    EXPECT_EQ(headless::Clock(), 500u);
    // ScriptKey adds two events, the press and the release. Both are due at 900 or later, so with
    // the clock at 500 the peek must leave both in the script.
    EXPECT_EQ(headless::PendingEvents(), 2u);
}

TEST_F(PlatformTest, BlockingGetMessageJumpsTheClockToTheNextScriptedKey) {
    headless::SetClock(1000);
    headless::ScriptKeyDown(1750, '7');
    Harness harness(driver);
    harness.Create();
    // Showing the window and settling first clears away the messages that showing causes.
    // Otherwise the GetMessageA below could return one of those at time 1000, with no need to wait
    // for the key.
    harness.ShowAndSettle();
    MSG msg;
    // With an empty queue, a blocking read moves the clock straight to the next scripted event,
    // here from 1000 to 1750. The message carries that same time.
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    EXPECT_EQ(msg.wParam, WPARAM{'7'});
    EXPECT_EQ(msg.lParam, 1);  // repeat count 1, first press
    EXPECT_EQ(msg.hwnd, harness.Window());
    EXPECT_EQ(msg.time, 1750u);
    EXPECT_EQ(headless::Clock(), 1750u);
}

TEST_F(PlatformTest, GetMessageFailsOnceTheScriptHasEndedAndSaysSo) {
    headless::ScriptKeyDown(10, 'A');
    Harness harness(driver);
    harness.Create();
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
    // The script's only event was taken by the call before, so a real wait would never end. The
    // headless queue returns -1 instead, Win32's failure value. It differs from the 0 of WM_QUIT,
    // and a loop that tests only for nonzero would carry on after it.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), -1);
    ASSERT_FALSE(headless::DebugLog().empty());
    EXPECT_NE(headless::DebugLog().back().find("script has ended"), std::string::npos);
}

TEST_F(PlatformTest, ScriptedEventsWaitForTheirTime) {
    headless::ScriptKeyDown(100, '1');
    headless::ScriptKeyDown(200, '2');
    Harness harness(driver);
    harness.Create();
    harness.ShowAndSettle();
    MSG msg;
    // At 150 the key scripted for 100 is due and the one for 200 is not. The first peek thus
    // returns '1' and the second finds the queue empty.
    headless::SetClock(150);
    ASSERT_EQ(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE), 1);
    EXPECT_EQ(msg.wParam, WPARAM{'1'});
    EXPECT_EQ(msg.time, 150u);  // delivered when the clock was read past it
    EXPECT_EQ(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE), 0);
    // Sleeping moves the virtual clock from 150 to exactly 200. An event counts as due when the
    // clock equals its time, not only once it has passed.
    Sleep(50);
    ASSERT_EQ(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE), 1);
    EXPECT_EQ(msg.wParam, WPARAM{'2'});
}

struct KeyCase {
    const char* name;
    int virtualKey;
    // As the table below fills it, the first flag holds Alt down, the second marks a repeated
    // press, and the third member is the character the keyboard layout produces.
    headless::KeyOptions options;
    std::vector<Expected> expected;
};
// GoogleTest finds this by argument-dependent lookup and uses it in failure output. Without it a
// parameter of this type would be printed as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }


// PlatformTest is already a Test, so the parameter comes in through WithParamInterface. Deriving
// from TestWithParam as well would bring in Test a second time.
class KeyTest : public PlatformTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, TranslatesAsWindowsDoes) {
    const KeyCase& key = GetParam();
    Harness harness(driver);
    harness.Create();
    harness.ShowAndSettle();
    // Time 0 makes the key due at the first peek. Recording starts only after the window has been
    // created and shown, so the log holds the key's messages alone.
    headless::ScriptKey(0, key.virtualKey, key.options);
    harness.Record();
    // Something already queued after the key: the character still comes first.
    MSG msg;
    ASSERT_EQ(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE), 1);
    // This post comes between taking the key-down and translating it. A translation that appended
    // the character to the end of the queue would place it after this message, and the comparison
    // would fail.
    PostMessageA(harness.Window(), platform_sequences::kUserMessage, 0, 0);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    harness.Drain();
    EXPECT_TRUE(SameSequence(key.expected, harness.SeenMessages()));
}

// These are the flag bits of a key message's lParam, whose low bits hold the repeat count. Bit 29
// is set while Alt is down, and bit 30 when the key was already down before.
constexpr LPARAM kAlt = LPARAM{1} << 29;
constexpr LPARAM kRepeat = LPARAM{1} << 30;
// A release sets both bit 30 and bit 31, so 1 | kUp is 0xC0000001. The shift is done on an
// unsigned type because, where LPARAM has 32 bits, bit 31 is its sign bit.
constexpr LPARAM kUp = static_cast<LPARAM>(std::uintptr_t{3} << 30);
constexpr UINT kUser = platform_sequences::kUserMessage;

// Characters arrive as bytes: U+00E9 from the layout becomes two WM_CHAR messages, 0xC3 and then
// 0xA9, its UTF-8 form. 'Q' without Shift gives 'q'. In the Alt+F4 row the close is sent while the
// key-down is being dispatched, which destroys the window, so neither the release nor the user
// message appears after it.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(
        KeyCase{"Digit", '5', {}, {Posted(WM_KEYDOWN, '5', 1), Posted(WM_CHAR, '5', 1), Posted(WM_KEYUP, '5', 1 | kUp), Posted(kUser)}},
        KeyCase{"Letter", 'Q', {}, {Posted(WM_KEYDOWN, 'Q', 1), Posted(WM_CHAR, 'q', 1), Posted(WM_KEYUP, 'Q', 1 | kUp), Posted(kUser)}},
        KeyCase{"NumpadDigit", VK_NUMPAD0 + 3, {}, {Posted(WM_KEYDOWN, 0x63, 1), Posted(WM_CHAR, '3', 1), Posted(WM_KEYUP, 0x63), Posted(kUser)}},
        KeyCase{"Enter", VK_RETURN, {}, {Posted(WM_KEYDOWN, VK_RETURN), Posted(WM_CHAR, '\r'), Posted(WM_KEYUP, VK_RETURN), Posted(kUser)}},
        KeyCase{"ShiftHasNoCharacter", VK_SHIFT, {}, {Posted(WM_KEYDOWN, VK_SHIFT), Posted(WM_KEYUP, VK_SHIFT), Posted(kUser)}},
        KeyCase{"Repeat", '8', {false, true}, {Posted(WM_KEYDOWN, '8', 1 | kRepeat), Posted(WM_CHAR, '8', 1 | kRepeat), Posted(WM_KEYUP, '8'), Posted(kUser)}},
        KeyCase{"CharacterFromTheLayout", '2', {false, false, U'\u00E9'},
                {Posted(WM_KEYDOWN, '2'), Posted(WM_CHAR, 0xC3), Posted(WM_CHAR, 0xA9), Posted(WM_KEYUP, '2'), Posted(kUser)}},
        KeyCase{"AltMakesSystemKeys", 'X', {true},
                {Posted(WM_SYSKEYDOWN, 'X', 1 | kAlt), Posted(WM_SYSCHAR, 'x', 1 | kAlt), Posted(WM_SYSKEYUP, 'X', 1 | kAlt | kUp), Posted(kUser)}},
        KeyCase{"AltF4Closes", VK_F4, {true},
                {Posted(WM_SYSKEYDOWN, VK_F4, 1 | kAlt), Sent(WM_CLOSE), Sent(WM_DESTROY), Sent(WM_NCDESTROY)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlatformTest, CloseButtonPostsCloseAndEndSessionSendsQuery) {
    // The two events take different routes. The session query is sent straight to the window
    // procedure while GetMessageA waits, without making it return. The close at 20 is posted, so
    // it is what GetMessageA brings back.
    headless::ScriptEndSession(10);
    headless::ScriptClose(20);
    Harness harness(driver);
    harness.Create();
    harness.ShowAndSettle();
    harness.Record();
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);  // the query was sent while waiting; then the close
    // The mark goes into the same log as the messages. It proves that the query ran inside
    // GetMessageA and that the close reached the window procedure only with the dispatch below.
    harness.MarkSeen("got a message");
    // The default handling of WM_CLOSE destroys the window before this call returns, so the
    // destroy messages are logged as sent and the list of windows is empty afterwards.
    DispatchMessageA(&msg);
    harness.Forget();
    EXPECT_TRUE(SameSequence({Sent(WM_QUERYENDSESSION), Mark("got a message"), Posted(WM_CLOSE), Sent(WM_DESTROY),
                              Sent(WM_NCDESTROY)},
                             harness.SeenMessages()));
    EXPECT_EQ(headless::Windows().size(), 0u);
}

TEST_F(PlatformTest, ExposureInvalidatesTheUncoveredPart) {
    headless::ScriptExpose(5, RECT{10, 20, 30, 40});
    Harness harness(driver);
    harness.Create();
    harness.ShowAndSettle();
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
    ASSERT_EQ(msg.message, WM_PAINT);
    PAINTSTRUCT paint;
    // BeginPaint reports the invalid rectangle and also validates it. That is why the last peek
    // finds nothing: without this call the window would stay invalid and WM_PAINT would come
    // again.
    BeginPaint(harness.Window(), &paint);
    EXPECT_EQ(paint.rcPaint.left, 10);
    EXPECT_EQ(paint.rcPaint.top, 20);
    EXPECT_EQ(paint.rcPaint.right, 30);
    EXPECT_EQ(paint.rcPaint.bottom, 40);
    EndPaint(harness.Window(), &paint);
    EXPECT_EQ(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE), 0);
}

TEST_F(PlatformTest, InvalidRectanglesAddUpAndAreClippedToTheClient) {
    Harness harness(driver);
    harness.Create();
    // Showing the window makes it need painting. Settling has to deal with that first, or the
    // rectangles below would be added to an area that already covers the client.
    harness.ShowAndSettle();
    RECT first{-5, 2, 10, 8};
    RECT second{200, 30, 300, 90};
    InvalidateRect(harness.Window(), &first, 0);
    // Both calls widen one bounding rectangle: {-5, 2, 10, 8} and {200, 30, 300, 90} give {-5, 2,
    // 300, 90}. Clipped to the 256 x 64 client this is {0, 2, 256, 64}, including the gap between
    // the two.
    InvalidateRect(harness.Window(), &second, 0);
    PAINTSTRUCT paint;
    BeginPaint(harness.Window(), &paint);
    EXPECT_EQ(paint.rcPaint.left, 0);
    EXPECT_EQ(paint.rcPaint.top, 2);
    EXPECT_EQ(paint.rcPaint.right, 256);
    EXPECT_EQ(paint.rcPaint.bottom, 64);
    EndPaint(harness.Window(), &paint);
    BeginPaint(harness.Window(), &paint);  // validated by the first
    EXPECT_EQ(paint.rcPaint.right - paint.rcPaint.left, 0);
    EndPaint(harness.Window(), &paint);
}

TEST_F(PlatformTest, MessagesOfADestroyedWindowAreDroppedAndItsHandleIsDead) {
    Harness harness(driver);
    HWND window = harness.Create();
    // The message is still queued when the window goes. Destroying the window must purge it, or
    // the peek below would return a message for a dead handle.
    PostMessageA(window, kUser, 0, 0);
    DestroyWindow(window);
    harness.Forget();
    MSG msg;
    EXPECT_EQ(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE), 0);
    // Zero is also a valid answer from a window procedure, so the return value alone does not show
    // the failure. The last error read on the next line does.
    EXPECT_EQ(SendMessageA(window, kUser, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(PostMessageA(window, kUser, 0, 0), 0);
    EXPECT_EQ(DestroyWindow(window), 0);
    EXPECT_EQ(GetDC(window), nullptr);
}

// ----- Classes and windows.

TEST_F(PlatformTest, RegisteringAClassNameTwiceFails) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "Twice";
    // A nonzero atom means success and zero means failure. The reason is in the last error, which
    // has to be read before another call can change it.
    EXPECT_NE(RegisterClassA(&windowClass), 0);
    windowClass.lpszClassName = "TWICE";  // class names ignore case
    EXPECT_EQ(RegisterClassA(&windowClass), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

TEST_F(PlatformTest, CreationFailsForAnUnknownClass) {
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(PlatformTest, TheClientIsExactlyTheRectangleAskedFor) {
    headless::SetScreenSize(1024, 768);
    int cx = GetSystemMetrics(SM_CXSCREEN);
    int cy = GetSystemMetrics(SM_CYSCREEN);
    // On a 1024 x 768 screen the centre is (512, 384), so this is {384, 352, 640, 416}: the 256 x
    // 64 client area in screen coordinates that the checks below expect back.
    RECT rect{cx / 2 - 128, cy / 2 - 32, cx / 2 + 128, cy / 2 + 32};
    // CreateWindowExA takes the outer size, frame and caption included. The wanted client
    // rectangle is therefore grown by the frame first, and creation takes the same frame off
    // again. Both must use the same style, or the client would come out shifted or resized.
    AdjustWindowRectEx(&rect, platform_sequences::kGameStyle, 0, 0);
    EXPECT_LT(rect.top, 352 - 10);  // a caption above the client
    HWND window = CreateWindowExA(0, platform_sequences::kClassName, "Tovelmi", platform_sequences::kGameStyle,
                                  rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    auto state = headless::QueryWindow(window);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->clientRect.left, 384);
    EXPECT_EQ(state->clientRect.top, 352);
    EXPECT_EQ(state->clientRect.right, 640);
    EXPECT_EQ(state->clientRect.bottom, 416);
    EXPECT_EQ(state->title, "Tovelmi");
    EXPECT_EQ(state->className, platform_sequences::kClassName);
    EXPECT_FALSE(state->visible);
    // ShowWindow returns whether the window was visible before the call, not whether it succeeded.
    // The first call gives 0 for the hidden window and the second gives 1.
    EXPECT_EQ(ShowWindow(window, SW_SHOWNORMAL), 0);
    EXPECT_EQ(ShowWindow(window, SW_SHOWNORMAL), 1);
    EXPECT_TRUE(headless::QueryWindow(window)->visible);
}

TEST_F(PlatformTest, CreationParametersReachCreate) {
    // A lambda converts to a plain window procedure only if it captures nothing. Static locals can
    // be used without a capture, which is how the results get out of it.
    static void* seenParam = nullptr;
    static HWND seenWindow = nullptr;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_CREATE) {
            // WM_CREATE is sent from inside CreateWindowExA, so the procedure sees the handle
            // before the caller does. The structure behind lParam is valid only during the
            // message, so the pointer wanted is copied out at once.
            seenParam = reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams;
            seenWindow = window;
        }
        // Passing the other messages on matters during creation too: the default answer to
        // WM_NCCREATE lets creation go on, while a zero would cancel it.
        return DefWindowProcA(window, message, wParam, lParam);
    };
    windowClass.lpszClassName = "WithParams";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    int marker = 0;
    HWND window = CreateWindowExA(0, "WithParams", "", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr, &marker);
    EXPECT_EQ(seenParam, &marker);
    EXPECT_EQ(seenWindow, window);
}

TEST_F(PlatformTest, SetIconGivesTheNativeWindowItsIconAndReturnsThePrevious) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    auto icon = reinterpret_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(101), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr);
    Harness harness(driver);
    HWND window = harness.Create();
    EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
    // The big and small icons are separate slots. This call returns 0 although the big icon is
    // already set, and the third call returns the icon because the big slot was filled by the
    // first.
    EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon)), 0);
    EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)),
              reinterpret_cast<LRESULT>(icon));
    auto state = headless::QueryWindow(window);
    EXPECT_EQ(state->bigIcon, icon);
    EXPECT_EQ(state->smallIcon, icon);
    EXPECT_EQ(state->nativeIcon, icon);
}

// ----- GDI and presented frames.

BITMAPINFO TopDown32(LONG width, LONG height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks for rows stored from the top down. Pixel (x, y) is then at y * width
    // + x, which the tests here rely on. At 32 bits a pixel the rows need no padding.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A pixel's tag holds its own position, so a copied pixel tells where it came from: Tag(45, 15) is
// 0xFF000F2D. The top byte keeps every tag different from 0, the value of an unpainted pixel.
// Coordinates must stay below 256 or x would run into y's byte.
std::uint32_t Tag(int x, int y) { return 0xFF000000u | static_cast<std::uint32_t>(y) << 8 | static_cast<std::uint32_t>(x); }

// A screen image as the renderer makes one: a DIB section in a memory context, every pixel tagged.
struct ScreenImage {
    HBITMAP bitmap = nullptr;
    HDC memoryDc = nullptr;
    HGDIOBJ previous = nullptr;
    // This points into the bitmap's own store, so it is valid as long as the bitmap is, and
    // writing through it changes what the next BitBlt from memoryDc copies.
    std::uint32_t* pixels = nullptr;

    ScreenImage(int width, int height) {
        BITMAPINFO info = TopDown32(width, height);
        HDC desktop = GetDC(GetDesktopWindow());
        void* bits = nullptr;
        bitmap = CreateDIBSection(desktop, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        memoryDc = CreateCompatibleDC(desktop);
        previous = SelectObject(memoryDc, bitmap);
        // The desktop context is needed only while the bitmap and the memory context are made.
        // Both stay usable after its release.
        ReleaseDC(GetDesktopWindow(), desktop);
        pixels = static_cast<std::uint32_t*>(bits);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels[y * width + x] = Tag(x, y);
    }
};

TEST_F(PlatformTest, DibSectionIsAZeroedAlignedTopDownStoreInAMemoryContext) {
    BITMAPINFO info = TopDown32(256, 64);
    // Starting from a value that is neither null nor usable means the checks below hold only if
    // the call really wrote the pointer.
    void* bits = reinterpret_cast<void*>(1);
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bits) % 16, 0u);
    auto* words = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < 256 * 64; ++i) ASSERT_EQ(words[i], 0u) << i;
    words[256 * 64 - 1] = 0x12345678;  // the whole store is writable

    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ stock = SelectObject(memory, bitmap);
    EXPECT_NE(stock, nullptr);  // a new memory context holds a 1 x 1 stock bitmap
    EXPECT_EQ(DeleteObject(bitmap), 0);  // still selected
    // SelectObject returns the object it replaces. Putting the stock bitmap back frees ours from
    // the context, and only then does DeleteObject accept it. The second deletion fails because
    // the handle is already gone.
    EXPECT_EQ(SelectObject(memory, stock), bitmap);
    EXPECT_EQ(DeleteDC(memory), 1);
    EXPECT_EQ(DeleteObject(bitmap), 1);
    EXPECT_EQ(DeleteObject(bitmap), 0);
}

struct BadDib {
    const char* name;
    // This changes a description that is otherwise valid, so the failure can come only from what
    // the row spoils. The usage is passed beside the header because it is a separate argument of
    // the call.
    void (*spoil)(BITMAPINFO&, UINT& usage);
};
void PrintTo(const BadDib& c, std::ostream* out) { *out << c.name; }


class BadDibTest : public PlatformTest, public ::testing::WithParamInterface<BadDib> {};

TEST_P(BadDibTest, FailsCleanly) {
    BITMAPINFO info = TopDown32(16, 16);
    UINT usage = DIB_RGB_COLORS;
    GetParam().spoil(info, usage);
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, usage, &bits, nullptr, 0), nullptr);
    // The caller's pointer started as nonnull. A failed call must set it to null as well as return
    // null, so stale bits are not mistaken for a bitmap.
    EXPECT_EQ(bits, nullptr);
}

// The "Huge" row tests the size arithmetic: 0x7FFFFFFF x 0x7FFFFFFF pixels of 4 bytes come to just
// under 2^64, which overflows a signed 64-bit size. Even one row is too long for 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Dib, BadDibTest,
    ::testing::Values(BadDib{"ZeroWidth", [](BITMAPINFO& i, UINT&) { i.bmiHeader.biWidth = 0; }},
                      BadDib{"NegativeWidth", [](BITMAPINFO& i, UINT&) { i.bmiHeader.biWidth = -4; }},
                      BadDib{"ZeroHeight", [](BITMAPINFO& i, UINT&) { i.bmiHeader.biHeight = 0; }},
                      BadDib{"TwentyFourBits", [](BITMAPINFO& i, UINT&) { i.bmiHeader.biBitCount = 24; }},
                      BadDib{"Compressed", [](BITMAPINFO& i, UINT&) { i.bmiHeader.biCompression = 3; }},
                      BadDib{"TwoPlanes", [](BITMAPINFO& i, UINT&) { i.bmiHeader.biPlanes = 2; }},
                      BadDib{"ShortHeader", [](BITMAPINFO& i, UINT&) { i.bmiHeader.biSize = 12; }},
                      BadDib{"PaletteUsage", [](BITMAPINFO&, UINT& u) { u = 1; }},
                      BadDib{"Huge", [](BITMAPINFO& i, UINT&) { i.bmiHeader.biWidth = 0x7FFFFFFF; i.bmiHeader.biHeight = -0x7FFFFFFF; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlatformTest, BlitToAHiddenWindowShowsNothing) {
    ScreenImage image(256, 64);
    Harness harness(driver);
    HWND window = harness.Create();
    HDC dc = GetDC(window);
    // The blit reports success although the window was never shown. Drawing to a hidden window is
    // not an error; it simply leaves no frame.
    EXPECT_EQ(BitBlt(dc, 0, 0, 256, 64, image.memoryDc, 0, 0, SRCCOPY), 1);
    ReleaseDC(window, dc);
    EXPECT_TRUE(headless::Frames().empty());
}

struct BlitCase {
    const char* name;
    int x, y, width, height, sourceX, sourceY;
    RECT copied;  // what reaches the window, in client coordinates
};
void PrintTo(const BlitCase& c, std::ostream* out) { *out << c.name; }


class WindowBlitTest : public PlatformTest, public ::testing::WithParamInterface<BlitCase> {};

// The blit is clipped against both the window and the source image, and the origin moves along
// with the clipping. A blit at (-4, -3) of 10 x 10 pixels leaves {0, 0, 6, 7}, and window pixel
// (0, 0) shows source pixel (4, 3).
TEST_P(WindowBlitTest, RecordsExactlyTheCopiedRectangle) {
    const BlitCase& c = GetParam();
    ScreenImage image(256, 64);
    Harness harness(driver);
    HWND window = harness.Create();
    harness.ShowAndSettle();
    // Frames recorded while the window was being shown are dropped, so the count below sees this
    // test's blit alone.
    headless::ClearFrames();
    headless::SetClock(1234);
    HDC dc = GetDC(window);
    EXPECT_EQ(BitBlt(dc, c.x, c.y, c.width, c.height, image.memoryDc, c.sourceX, c.sourceY, SRCCOPY), 1);
    ReleaseDC(window, dc);
    ASSERT_EQ(headless::Frames().size(), 1u);
    const headless::Frame& frame = headless::Frames()[0];
    EXPECT_EQ(frame.time, 1234u);
    EXPECT_EQ(frame.window, window);
    EXPECT_EQ(frame.rect.left, c.copied.left);
    EXPECT_EQ(frame.rect.top, c.copied.top);
    EXPECT_EQ(frame.rect.right, c.copied.right);
    EXPECT_EQ(frame.rect.bottom, c.copied.bottom);
    // A frame holds the whole client picture and not just the copied part, so its size is the same
    // for every case. Pixels outside the copied rectangle are 0, since nothing had been drawn
    // there.
    ASSERT_EQ(frame.width, 256);
    ASSERT_EQ(frame.height, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 256; ++x) {
            bool inside = x >= c.copied.left && x < c.copied.right && y >= c.copied.top && y < c.copied.bottom;
            std::uint32_t expected = inside ? Tag(x - c.x + c.sourceX, y - c.y + c.sourceY) : 0u;
            ASSERT_EQ(frame.pixels[y * 256 + x], expected) << x << "," << y;
        }
    }
}

// "OverTheWindowEdge" would reach (270, 80) and is cut to (256, 64). "BeyondTheSource" starts at
// (230, 40) in a 256 x 64 image, so only 26 columns and 24 rows exist to be copied.
INSTANTIATE_TEST_SUITE_P(
    Blits, WindowBlitTest,
    ::testing::Values(BlitCase{"Whole", 0, 0, 256, 64, 0, 0, {0, 0, 256, 64}},
                      BlitCase{"Part", 10, 5, 20, 7, 10, 5, {10, 5, 30, 12}},
                      BlitCase{"Shifted", 0, 0, 16, 16, 100, 40, {0, 0, 16, 16}},
                      BlitCase{"OverTheWindowEdge", 250, 60, 20, 20, 0, 0, {250, 60, 256, 64}},
                      BlitCase{"FromBeforeTheWindow", -4, -3, 10, 10, 0, 0, {0, 0, 6, 7}},
                      BlitCase{"BeyondTheSource", 0, 0, 50, 50, 230, 40, {0, 0, 26, 24}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every blit into a window is recorded, with the band of rows whose pixels it changed: a second blit of
// the same picture changes none, and after changes only the rows from the first to the last changed one.
struct ChangedBandCase {
    const char* name;
    std::vector<std::pair<int, int>> changedPixels;  // (x, y) given a new value before the second blit
    RECT blit;                                       // the second blit's rectangle
    RECT changed;                                    // the band it reports
};
void PrintTo(const ChangedBandCase& c, std::ostream* out) { *out << c.name; }

class ChangedBandTest : public PlatformTest, public ::testing::WithParamInterface<ChangedBandCase> {};

TEST_P(ChangedBandTest, EachBlitNotesTheRowsItChanged) {
    const ChangedBandCase& c = GetParam();
    ScreenImage image(256, 64);
    Harness harness(driver);
    HWND window = harness.Create();
    harness.ShowAndSettle();
    headless::ClearFrames();
    HDC dc = GetDC(window);
    ASSERT_EQ(BitBlt(dc, 0, 0, 256, 64, image.memoryDc, 0, 0, SRCCOPY), 1);
    // Inverting the three colour bytes always gives a different value and leaves the top byte
    // alone: Tag(255, 20) goes from 0xFF0014FF to 0xFFFFEB00. A pixel listed twice in a case would
    // turn back to its old value.
    for (const auto& [x, y] : c.changedPixels) image.pixels[y * 256 + x] ^= 0x00FFFFFFu;
    // Source and destination use the same offset, so each pixel lands where the first blit put it.
    // Only the inverted ones can then differ from what the window holds.
    ASSERT_EQ(BitBlt(dc, c.blit.left, c.blit.top, c.blit.right - c.blit.left, c.blit.bottom - c.blit.top,
                     image.memoryDc, c.blit.left, c.blit.top, SRCCOPY), 1);
    ReleaseDC(window, dc);
    ASSERT_EQ(headless::Frames().size(), 2u);
    const RECT& first = headless::Frames()[0].changed;
    // The window was blank before the first blit and no tag is 0, so every row changed. RECT has
    // no comparison operator, which is why the edges are compared as arrays.
    EXPECT_EQ((std::array{first.left, first.top, first.right, first.bottom}), (std::array<LONG, 4>{0, 0, 256, 64}));
    const RECT& second = headless::Frames()[1].changed;
    EXPECT_EQ((std::array{second.left, second.top, second.right, second.bottom}),
              (std::array{c.changed.left, c.changed.top, c.changed.right, c.changed.bottom}));
    for (const auto& [x, y] : c.changedPixels) {
        // An inverted pixel outside the second blit must still show its old tag: the window's
        // picture carries over from blit to blit and is not rebuilt from the source image.
        const bool inside = x >= c.blit.left && x < c.blit.right && y >= c.blit.top && y < c.blit.bottom;
        EXPECT_EQ(headless::Frames()[1].pixels[y * 256 + x], inside ? image.pixels[y * 256 + x] : Tag(x, y));
    }
}

// The band takes its left and right from the blit and its top and bottom from the changed rows,
// with the bottom exclusive. Changes in rows 3 and 40 give {0, 3, 256, 41}. With no changed pixel
// the band is {0, 0, 0, 0}.
INSTANTIATE_TEST_SUITE_P(
    Bands, ChangedBandTest,
    ::testing::Values(ChangedBandCase{"TheSamePicture", {}, {0, 0, 256, 64}, {0, 0, 0, 0}},
                      ChangedBandCase{"OnePixel", {{255, 20}}, {0, 0, 256, 64}, {0, 20, 256, 21}},
                      ChangedBandCase{"TheFirstAndLastRows", {{0, 0}, {7, 63}}, {0, 0, 256, 64}, {0, 0, 256, 64}},
                      ChangedBandCase{"TwoRowsApart", {{240, 3}, {10, 40}}, {0, 0, 256, 64}, {0, 3, 256, 41}},
                      ChangedBandCase{"WithinAPartBlit", {{20, 12}}, {16, 8, 48, 24}, {16, 12, 48, 13}},
                      ChangedBandCase{"OutsideThePartBlit", {{100, 50}}, {16, 8, 48, 24}, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A repaint (through BeginPaint) of a picture the window already holds is reported changed where it was
// painted: the screen lost it, so a backend must send it again.
TEST_F(PlatformTest, ARepaintOfTheSamePictureCountsAsChanged) {
    ScreenImage image(256, 64);
    Harness harness(driver);
    HWND window = harness.Create();
    harness.ShowAndSettle();
    HDC dc = GetDC(window);
    // The window must already hold this picture. The later blit then changes no pixel at all, and
    // a comparison of pixels alone would report an empty band.
    ASSERT_EQ(BitBlt(dc, 0, 0, 256, 64, image.memoryDc, 0, 0, SRCCOPY), 1);
    ReleaseDC(window, dc);
    headless::ClearFrames();
    RECT area{40, 10, 60, 30};
    InvalidateRect(window, &area, 0);
    PAINTSTRUCT paint;
    HDC painting = BeginPaint(window, &paint);
    // The whole image is offered, but the paint context clips it to the invalid {40, 10, 60, 30},
    // which becomes the reported band.
    BitBlt(painting, 0, 0, 256, 64, image.memoryDc, 0, 0, SRCCOPY);
    EndPaint(window, &paint);
    ASSERT_EQ(headless::Frames().size(), 1u);
    const RECT& changed = headless::Frames()[0].changed;
    EXPECT_EQ((std::array{changed.left, changed.top, changed.right, changed.bottom}), (std::array<LONG, 4>{40, 10, 60, 30}));
}

TEST_F(PlatformTest, KeepFramesHoldsOnlyTheNewest) {
    ScreenImage image(256, 64);
    Harness harness(driver);
    HWND window = harness.Create();
    harness.ShowAndSettle();
    headless::ClearFrames();
    headless::KeepFrames(2);
    HDC dc = GetDC(window);
    for (int i = 0; i < 5; ++i) {
        // Each blit gets its own time, which serves to tell the frames apart. Five blits at times
        // 0 to 4 with room for two leave those of 3 and 4, the older one first.
        headless::SetClock(static_cast<std::uint64_t>(i));
        BitBlt(dc, i, 0, 1, 1, image.memoryDc, 0, 0, SRCCOPY);
    }
    ReleaseDC(window, dc);
    ASSERT_EQ(headless::Frames().size(), 2u);
    EXPECT_EQ(headless::Frames()[0].time, 3u);
    EXPECT_EQ(headless::Frames()[1].time, 4u);
}

TEST_F(PlatformTest, PaintContextDrawsOnlyTheInvalidRectangle) {
    ScreenImage image(256, 64);
    Harness harness(driver);
    HWND window = harness.Create();
    harness.ShowAndSettle();
    headless::ClearFrames();
    RECT area{40, 10, 60, 30};
    InvalidateRect(window, &area, 0);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    BitBlt(dc, 0, 0, 256, 64, image.memoryDc, 0, 0, SRCCOPY);
    EndPaint(window, &paint);
    ASSERT_EQ(headless::Frames().size(), 1u);
    EXPECT_EQ(headless::Frames()[0].rect.left, 40);
    EXPECT_EQ(headless::Frames()[0].rect.bottom, 30);
    // Pixel (45, 15) lies inside the painted area and keeps its own position's tag, so clipping
    // did not shift the source. Pixel (39, 15), checked next, is one column left of the area and
    // stays 0.
    EXPECT_EQ(headless::Frames()[0].pixels[15 * 256 + 45], Tag(45, 15));
    EXPECT_EQ(headless::Frames()[0].pixels[15 * 256 + 39], 0u);
}

TEST_F(PlatformTest, BlitBetweenMemoryContextsAndWithinOne) {
    ScreenImage source(8, 8);
    ScreenImage target(8, 8);
    EXPECT_EQ(BitBlt(target.memoryDc, 2, 3, 4, 4, source.memoryDc, 0, 0, SRCCOPY), 1);
    // The 4 x 4 block lands on columns 2 to 5 and rows 3 to 6. The checks take its first and last
    // pixel, and then the pixel just above it, which must keep the target's own tag.
    EXPECT_EQ(target.pixels[3 * 8 + 2], Tag(0, 0));
    EXPECT_EQ(target.pixels[6 * 8 + 5], Tag(3, 3));
    EXPECT_EQ(target.pixels[2 * 8 + 2], Tag(2, 2));
    // Overlapping copy within one store behaves as if the source were taken first.
    EXPECT_EQ(BitBlt(source.memoryDc, 1, 0, 7, 8, source.memoryDc, 0, 0, SRCCOPY), 1);
    // Each pixel must hold its left neighbour's old tag. A plain left-to-right copy would instead
    // spread Tag(0, 0) along the row. The loop starts at 1 because column 0 lies outside the
    // destination.
    for (int x = 1; x < 8; ++x) EXPECT_EQ(source.pixels[x], Tag(x - 1, 0));
    EXPECT_EQ(BitBlt(target.memoryDc, 0, 0, 8, 8, source.memoryDc, 0, 0, 0x00EE0086), 0);  // only SRCCOPY
    // Frames record what reaches a window, so copies between memory contexts leave none.
    EXPECT_TRUE(headless::Frames().empty());
}

// ----- Resources and icons.

// A 32 x 32, 16-colour .ico: colour index (x / 4 + y / 4) % 16, the top-left 8 x 8 transparent.
std::vector<unsigned char> MakeIcon(std::vector<std::uint32_t>& palette) {
    std::vector<unsigned char> file;
    // Values are written byte by byte, low byte first, so the file comes out the same whatever the
    // byte order of the machine.
    auto put16 = [&](unsigned v) { file.push_back(v & 0xFF); file.push_back((v >> 8) & 0xFF); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    // The parts are a 40-byte header, 16 palette entries of 4 bytes, 32 rows of 16 bytes at two
    // pixels a byte, and a mask of 32 rows of 4 bytes. Together they make 744 bytes.
    const unsigned imageSize = 40 + 64 + 32 * 16 + 32 * 4;
    put16(0); put16(1); put16(1);
    file.push_back(32); file.push_back(32); file.push_back(16); file.push_back(0);
    // The image begins at offset 22, right after the 6-byte file header and the single 16-byte
    // directory entry. A second entry would move it.
    put16(1); put16(4); put32(imageSize); put32(22);
    // The header gives a height of 64 for a 32-row icon, since it counts the colour rows and the
    // mask rows together.
    put32(40); put32(32); put32(64); put16(1); put16(4); put32(0); put32(0); put32(0); put32(0); put32(0); put32(0);
    palette.clear();
    for (unsigned i = 0; i < 16; ++i) {
        // The colours are picked so that all 16 differ. Entry 1 is 0x10EF07 and is stored as blue
        // 07, green EF, red 10 and a zero byte, while the palette returned for comparison has the
        // opaque top byte added.
        std::uint32_t color = (i * 16) << 16 | (255 - i * 16) << 8 | (i * 7);
        palette.push_back(0xFF000000u | color);
        file.push_back(color & 0xFF); file.push_back((color >> 8) & 0xFF); file.push_back((color >> 16) & 0xFF); file.push_back(0);
    }
    // Rows are stored from the bottom up, so row 31 is written first. In each byte the left pixel
    // takes the high four bits: at row 0 the pixels 4 and 5 both have index 1 and give 0x11.
    for (int row = 31; row >= 0; --row)
        for (int x = 0; x < 32; x += 2)
            file.push_back(static_cast<unsigned char>(((x / 4 + row / 4) % 16) << 4 | (((x + 1) / 4 + row / 4) % 16)));
    // A set mask bit makes its pixel transparent. The first byte of a row covers columns 0 to 7,
    // so setting it for rows 0 to 7 marks the top-left 8 x 8.
    for (int row = 31; row >= 0; --row)
        for (int byte = 0; byte < 4; ++byte) file.push_back(row < 8 && byte == 0 ? 0xFF : 0x00);
    return file;
}

TEST_F(PlatformTest, IconsAreDecodedAndScaledToTheAskedSize) {
    std::vector<std::uint32_t> palette;
    // The bytes and the table are static so that they outlive this body and are still there when
    // the fixture resets the backend.
    static std::vector<unsigned char> icon;
    icon = MakeIcon(palette);
    static const unsigned char tga[] = {1, 2, 3};
    static embedded::Resource table[2];
    table[0] = embedded::Resource{"TGA", 104, tga, sizeof tga};
    // The pointer and size are taken after the icon has been assigned. Assigning to the vector
    // later could move its storage and leave the table pointing at freed memory.
    table[1] = embedded::Resource{"ICON", 101, icon.data(), icon.size()};
    headless::UseResources(table, 2);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HANDLE handle = LoadImageA(instance, MAKEINTRESOURCEA(101), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR);
    auto image = headless::QueryIcon(reinterpret_cast<HICON>(handle));
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 16);
    ASSERT_EQ(image->height, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            int sx = 2 * x + 1;  // the nearest source pixel: the one under the centre
            int sy = 2 * y + 1;
            // Target pixel (5, 2) looks at source pixel (11, 5), whose index is 11 / 4 + 5 / 4 =
            // 3.
            std::uint32_t expected = palette[static_cast<std::size_t>((sx / 4 + sy / 4) % 16)];
            // A transparent pixel loses its top byte but keeps its colour. After halving, the 8 x
            // 8 corner covers 4 x 4 target pixels, since column 3 reads source column 7 and column
            // 4 reads column 9.
            if (sx < 8 && sy < 8) expected &= 0x00FFFFFFu;
            ASSERT_EQ(image->pixels[static_cast<std::size_t>(y * 16 + x)], expected) << x << "," << y;
        }
    }
    // A requested size of 0 x 0 without a default-size flag means the icon's own size, so the
    // result is unscaled. Pixel (13, 20) then has index 3 + 5 = 8.
    auto full = headless::QueryIcon(reinterpret_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(101), IMAGE_ICON, 0, 0, 0)));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->width, 32);
    EXPECT_EQ(full->pixels[static_cast<std::size_t>(20 * 32 + 13)], palette[(13 / 4 + 20 / 4) % 16]);
    // Resource 104 exists, but under the type "TGA". The type is part of the lookup, so asking for
    // it as an icon fails.
    EXPECT_EQ(LoadImageA(instance, MAKEINTRESOURCEA(104), IMAGE_ICON, 16, 16, 0), nullptr);
}

TEST_F(PlatformTest, ResourcesAreFoundByTypeNameAndId) {
    static const unsigned char bytes[] = {9, 8, 7, 6};
    static const embedded::Resource table[] = {{"TGA", 104, bytes, sizeof bytes}};
    headless::UseResources(table, 1);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // The type name matches whatever its case, and the text "#104" means the same as the number
    // 104, so both lookups must give the same handle.
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(104), "tga");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(FindResourceA(instance, "#104", "TGA"), found);
    EXPECT_EQ(SizeofResource(instance, found), 4u);
    HGLOBAL loaded = LoadResource(instance, found);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::memcmp(LockResource(loaded), bytes, 4), 0);
    // The two failures have different errors: a known type without this number reports a missing
    // name, while a type absent from the table reports a missing type. A lookup therefore has to
    // check the type before the number.
    EXPECT_EQ(FindResourceA(instance, MAKEINTRESOURCEA(105), "TGA"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(FindResourceA(instance, MAKEINTRESOURCEA(104), "WAVE"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(LockResource(nullptr), nullptr);
}

TEST_F(PlatformTest, TheProgramsOwnResourcesAreThere) {
    // No table is supplied in this test, so after the fixture's reset the lookups go to the
    // resources built into the program.
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HRSRC atlas = FindResourceA(instance, MAKEINTRESOURCEA(104), "TGA");
    ASSERT_NE(atlas, nullptr);
    // The least size is an 18-byte TGA header plus 256 x 128 pixels of 4 bytes, 131090 bytes in
    // all. The check is a lower bound because the format allows more data after the pixels.
    EXPECT_GE(SizeofResource(instance, atlas), 18u + 256u * 128u * 4u);
    auto icon = headless::QueryIcon(
        reinterpret_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(101), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR)));
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 16);
    EXPECT_EQ(icon->height, 16);
}

// ----- Paths and files.

class FileTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // The fatal assertions in SetUp keep the test body from running if a step fails. Without
        // that the file tests would create and delete their files in whatever folder happened to
        // be current.
        ASSERT_TRUE(scratch.Create("platform"));
        folder = scratch.string();
        // Entering first remembers the folder to go back to; the platform's own call makes it current.
        ASSERT_TRUE(scratch.Enter());
        ASSERT_EQ(SetCurrentDirectoryA(folder.c_str()), 1);
    }
    void TearDown() override {
        // The order is the reverse of SetUp's. The current folder belongs to the whole process, so
        // it must not stay inside the scratch folder when the next test starts.
        scratch.Remove();
        PlatformTest::TearDown();
    }
    test_support::ScratchFolder scratch;
    std::string folder;
};

struct PathCase {
    const char* name;
    const char* input;
    const char* expected;  // with "@" for the current folder
    const char* filePart;  // null: none
};
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }


class FullPathTest : public FileTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(FullPathTest, ResolvesAsWin32Does) {
    const PathCase& c = GetParam();
    std::string expected = c.expected;
    if (expected[0] == '@') expected = folder + expected.substr(1);
    char buffer[512];
    // Filling the buffer with 'x' means the string comparison below passes only if the call wrote
    // the terminating zero itself.
    std::memset(buffer, 'x', sizeof buffer);
    char* filePart = nullptr;
    DWORD length = GetFullPathNameA(c.input, sizeof buffer, buffer, &filePart);
    // On success the length leaves out the terminating zero, unlike the size returned when the
    // buffer is too small.
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(std::string(buffer), expected);
    if (c.filePart == nullptr) {
        EXPECT_EQ(filePart, nullptr);
    } else {
        ASSERT_NE(filePart, nullptr);
        EXPECT_STREQ(filePart, c.filePart);
    }
}

// Paths are resolved as text, without looking at the disk: in "./a//b/../Save.dat" the dot goes,
// the double slash shrinks to one, and b is cancelled by "..", which leaves a/Save.dat. A ".." at
// the root stays at the root. A path that ends in a separator keeps it and has no file part.
INSTANTIATE_TEST_SUITE_P(
    Paths, FullPathTest,
    ::testing::Values(PathCase{"Relative", "Save.dat", "@/Save.dat", "Save.dat"},
                      PathCase{"DotsAndDoubleSlashes", "./a//b/../Save.dat", "@/a/Save.dat", "Save.dat"},
                      PathCase{"Absolute", "/usr/./lib/../share", "/usr/share", "share"},
                      PathCase{"AboveTheRoot", "/../../etc", "/etc", "etc"},
                      PathCase{"TrailingSeparator", "/usr/lib/", "/usr/lib/", nullptr},
                      PathCase{"Root", "/", "/", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTest, FullPathTooLongForTheBufferReturnsTheSizeNeeded) {
    std::string expected = folder + "/Save.dat";
    // The size needed counts the terminating zero and the length of a success does not. A
    // 20-character path asks for 21 and then returns 20, so callers can tell the outcomes apart by
    // comparing the result with the buffer size.
    DWORD needed = static_cast<DWORD>(expected.size() + 1);
    EXPECT_EQ(GetFullPathNameA("Save.dat", 0, nullptr, nullptr), needed);
    char buffer[512];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetFullPathNameA("Save.dat", needed - 1, buffer, nullptr), needed);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // One byte too few leaves the buffer untouched. There is no truncated path that a caller could
    // use by mistake.
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(GetFullPathNameA("Save.dat", needed, buffer, nullptr), needed - 1);
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(GetFullPathNameA("", sizeof buffer, buffer, nullptr), 0u);
}

TEST_F(FileTest, ReplacingWritesThroughTheTemporaryFile) {
    std::FILE* old = OpenFile("Save.dat", "w");
    ASSERT_NE(old, nullptr);
    std::fputs("old", old);
    std::fclose(old);
    std::FILE* stream = OpenFile("Save.tmp", "wb");
    ASSERT_NE(stream, nullptr);
    std::fputs("new records", stream);
    // Flushing needs the open stream, so it comes before fclose. It also has to come before the
    // replacement: the new contents are then on disk before the name Save.dat refers to them, and
    // an interruption cannot leave a half-written file under that name.
    EXPECT_EQ(FlushFileToDisk(stream), 1);
    std::fclose(stream);
    EXPECT_EQ(ReplaceFileWith("Save.tmp", "Save.dat"), 1);
    EXPECT_EQ(test_support::ReadWholeFile(folder + "/Save.dat"), "new records");
    // The replacement moves the temporary file and does not copy it, so its old name no longer
    // exists afterwards.
    EXPECT_EQ(OpenFile("Save.tmp", "rb"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DeleteFileA("Save.dat"), 1);
    EXPECT_EQ(DeleteFileA("Save.dat"), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(kLiteralPathPrefix, "");
    EXPECT_EQ(kPathSeparator, '/');
}

// A backend's commit after the rename (the browser's store) is given the target; its failure fails the
// replacement, which the records save then reports.
std::string committedPath;
bool commitResult = true;
// The hook is a plain function pointer and cannot carry state. The path it was given and the
// answer it should return therefore live in the two variables above.
bool RecordCommit(const char* target) {
    committedPath = target;
    return commitResult;
}

TEST_F(FileTest, ReplacementIsCommittedByTheBackendAndItsFailureFails) {
    core::SetReplacementCommit(&RecordCommit);
    for (bool result : {true, false}) {
        commitResult = result;
        // Clearing the path keeps the second round from passing on the value left by the first.
        committedPath.clear();
        std::FILE* stream = OpenFile("Save.tmp", "wb");
        ASSERT_NE(stream, nullptr);
        std::fputs("records", stream);
        std::fclose(stream);
        EXPECT_EQ(ReplaceFileWith("Save.tmp", "Save.dat"), result ? 1 : 0);
        // The commit is given the final name and not the temporary one, and it is called whether
        // or not it is about to fail.
        EXPECT_EQ(committedPath, "Save.dat");
        if (!result) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
    }
    // The hook is shared by the whole process, so it is taken out again before the test ends and
    // later replacements run without it.
    core::SetReplacementCommit(nullptr);
    // The target exists even after the failed commit. A zero from ReplaceFileWith thus does not
    // mean that the file is missing.
    EXPECT_EQ(DeleteFileA("Save.dat"), 1);
}

TEST_F(FileTest, OnlyPlainFilesAreReadAndNothingBlocks) {
    ASSERT_EQ(mkfifo("Save.dat", 0600), 0);  // a pipe that nobody writes to
    // An ordinary open would block here until some process opened the pipe for writing, and the
    // program would hang at start. OpenFile has to refuse it at once.
    EXPECT_EQ(OpenFile("Save.dat", "rb"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_EQ(mkdir("folder", 0700), 0);
    EXPECT_EQ(OpenFile("folder", "rb"), nullptr);
    // This device never ends, so a caller reading to the end of the file would never finish. It is
    // refused for not being a plain file, just like the folder above.
    EXPECT_EQ(OpenFile("/dev/zero", "rb"), nullptr);
    EXPECT_EQ(OpenFile("Save.dat", "wb"), nullptr);  // the pipe has no reader: no wait for one
    EXPECT_EQ(OpenFile("Save.dat", "x"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    std::FILE* appended = OpenFile("log.txt", "a");
    ASSERT_NE(appended, nullptr);
    std::fputs("one", appended);
    std::fclose(appended);
    std::FILE* updated = OpenFile("log.txt", "r+b");
    ASSERT_NE(updated, nullptr);
    char text[8] = {};
    // Eight bytes are asked for and three arrive, since the file holds just "one". The array began
    // as zeros, so the text is terminated for the comparison that follows.
    EXPECT_EQ(std::fread(text, 1, sizeof text, updated), 3u);
    EXPECT_STREQ(text, "one");
    std::fclose(updated);
}

// ----- Text conversion.

struct WideCase {
    const char* name;
    const char* text;
    // A length of -1 means the text ends at its zero, and the zero is converted and counted too.
    // Any other valid length is a number of bytes, and no zero is added.
    int length;
    std::vector<WCHAR> expected;
};
void PrintTo(const WideCase& c, std::ostream* out) { *out << c.name; }


class WideTest : public PlatformTest, public ::testing::WithParamInterface<WideCase> {};

TEST_P(WideTest, ConvertsTheSystemCodePage) {
    const WideCase& c = GetParam();
    // A null destination of size 0 asks for the number of units needed without writing anything.
    int needed = MultiByteToWideChar(CP_ACP, 0, c.text, c.length, nullptr, 0);
    EXPECT_EQ(needed, static_cast<int>(c.expected.size()));
    // The buffer has four units to spare, so the second call must return the units written and not
    // the room available. Resizing then drops the spare ones before the comparison.
    std::vector<WCHAR> wide(c.expected.size() + 4, u'#');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.text, c.length, wide.data(), static_cast<int>(wide.size())), needed);
    wide.resize(c.expected.size());
    EXPECT_EQ(wide, c.expected);
    // The check with a buffer one unit too short needs at least two units. With a single one the
    // size would become 0, which is a request for the size and does not fail.
    if (needed > 1) {
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.text, c.length, wide.data(), needed - 1), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
}

// The four bytes F0 9F 8E B5 encode U+1F3B5, which needs a surrogate pair: less 0x10000 it is
// 0xF3B5, giving 0xD83C and 0xDFB5. A lone E9 is not valid UTF-8, and C0 AF is a forbidden long
// form of '/', so these bytes are each taken as one Latin-1 character.
INSTANTIATE_TEST_SUITE_P(
    Text, WideTest,
    ::testing::Values(WideCase{"ZeroTerminated", "seikai01.wav", -1, {u's', u'e', u'i', u'k', u'a', u'i', u'0', u'1', u'.', u'w', u'a', u'v', 0}},
                      WideCase{"CountedStopsBeforeTheZero", "abc", 2, {u'a', u'b'}},
                      WideCase{"Utf8", "caf\xC3\xA9", -1, {u'c', u'a', u'f', 0xE9, 0}},
                      WideCase{"BeyondTheBasicPlane", "\xF0\x9F\x8E\xB5", 4, {0xD83C, 0xDFB5}},
                      WideCase{"NotUtf8IsLatin1", "caf\xE9", 4, {u'c', u'a', u'f', 0xE9}},
                      WideCase{"OverlongIsNotUtf8", "\xC0\xAF", 2, {0xC0, 0xAF}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlatformTest, TextConversionRefusesBadArguments) {
    WCHAR wide[4];
    // The refused arguments are a length of 0, a missing text, a negative length other than -1,
    // and a missing destination that claims to have room. The result is 0 for each.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -2, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 4), 0);
}

// ----- The process environment.

TEST_F(PlatformTest, AHeldMutexReportsAlreadyExistsUntilClosed) {
    HANDLE first = CreateMutexA(nullptr, 0, "v96yvr");
    ASSERT_NE(first, nullptr);
    // Creating a new mutex must set the last error to success. A value left by an earlier call
    // could otherwise be read as "already exists".
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateMutexA(nullptr, 0, "v96yvr");
    ASSERT_NE(second, nullptr);
    // The second creation still returns a usable handle, and the last error is the only sign that
    // the name was taken. A single-instance check has to read it right after the call.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReleaseMutex(first), 0);  // never owned
    EXPECT_EQ(CloseHandle(second), 1);
    EXPECT_EQ(CloseHandle(first), 1);
    EXPECT_EQ(CloseHandle(first), 0);
    // The name lives until the last handle to it is closed. Closing the second alone would not
    // have freed it.
    EXPECT_FALSE(headless::MutexExists("v96yvr"));
    // This takes the name without a handle in the test, as if another process held it.
    headless::HoldMutex("v96yvr");
    HANDLE third = CreateMutexA(nullptr, 0, "v96yvr");
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST_F(PlatformTest, TheClockMovesOnlyWhenTheProgramSleepsOrReadsWithAStep) {
    // The clock is wider than 32 bits, while timeGetTime returns the low 32. Adding 0x20 to
    // 0xFFFFFFF0 gives 0x100000010, which is read as 0x10.
    headless::SetClock(0xFFFFFFF0ull);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    Sleep(0x20);
    EXPECT_EQ(timeGetTime(), 0x10u);  // wraps at 2^32
    EXPECT_EQ(GetTickCount(), 0x10u);
    // With a step set, timeGetTime returns the current value and then moves the clock on by 3: it
    // reads 0x10, then 0x13, and leaves 0x16. GetTickCount reads the same clock without moving it,
    // so it gives 0x16 twice.
    headless::SetClockStep(3);
    EXPECT_EQ(timeGetTime(), 0x10u);
    EXPECT_EQ(timeGetTime(), 0x13u);
    EXPECT_EQ(GetTickCount(), 0x16u);
    EXPECT_EQ(GetTickCount(), 0x16u);
}

TEST_F(PlatformTest, ModuleFileNameIsTruncatedAsWin32Does) {
    headless::SetModuleFileName("/opt/game/tovelmi");
    char buffer[64];
    EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), buffer, sizeof buffer), 17u);
    EXPECT_STREQ(buffer, "/opt/game/tovelmi");
    // The path has 17 characters, so a buffer of 17 has no room for the zero. It receives 16
    // characters and a zero, and the call returns the buffer size. That 17 equals the length
    // returned on success, so only the last error shows that the path was cut.
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 17), 17u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(buffer, "/opt/game/tovelm");
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 18), 17u);
    EXPECT_STREQ(buffer, "/opt/game/tovelmi");
}

TEST_F(PlatformTest, TheProcessorIsWhatTheTestSaysItIs) {
    EXPECT_FALSE(HasCpuid());
    // Without a table the instruction counts as absent and every register reads as zero. The same
    // holds later for leaf 2, which the table does not contain.
    EXPECT_EQ(Cpuid(0).eax, 0u);
    headless::SetCpuid({{0, {1, 0x756E6547, 0x6C65746E, 0x49656E69}}, {1, {0x633, 0, 0, 0x00800011}}});
    headless::SetTimeStampRate(3000);
    EXPECT_TRUE(HasCpuid());
    EXPECT_EQ(Cpuid(0).ebx, 0x756E6547u);
    EXPECT_EQ(Cpuid(1).edx, 0x00800011u);
    EXPECT_EQ(Cpuid(2).eax, 0u);
    headless::SetClock(10);
    // The counter is derived from the virtual clock: 10 ms at 3000 counts a millisecond gives
    // 30000. It therefore stands still whenever the clock does.
    EXPECT_EQ(ReadTimeStampCounter(), 30000u);
}

TEST_F(PlatformTest, DebugOutputIsCapturedAndScreenSizeIsSettable) {
    OutputDebugStringA("VenderID  \n");
    OutputDebugStringA("\n");
    // Each call makes its own entry, with its spaces and line break kept. Even a lone line break
    // is stored, not dropped or joined to the text before it.
    ASSERT_EQ(headless::DebugLog().size(), 2u);
    EXPECT_EQ(headless::DebugLog()[0], "VenderID  \n");
    // A reset backend starts with a 1024 x 768 screen. Tests that depend on another size have to
    // set it themselves.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    headless::SetScreenSize(1365, 767);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1365);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 767);
}

}  // namespace
}  // namespace tovelmi
