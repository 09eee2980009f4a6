// SPDX-License-Identifier: MIT
// The window shell's object layer: the Window's creation, showing and pump, its base message handling,
// the window registry and the shared window procedure, and the game window's messages, all on the headless
// backend. Message sequences are written as data and compared in one place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "game/game_window.h"
#include "platform/headless/headless.h"
#include "platform/headless/sound_log.h"
#include "render/glyph_table.h"
#include "sound/sound_engine.h"
#include "support/fresh_process.h"
#include "support/scratch_folder.h"
#include "window/window.h"
#include "window/window_registry.h"

// Registry nodes come from the non-throwing operator new; a test can make it fail to see how a window that
// cannot be registered is still served.
namespace {
// It sits outside the program's namespace because the replaced operator new below has to be at
// global scope and reads it. TearDown switches it off again, so a test that stops halfway cannot
// starve the tests after it.
bool failNothrowNew = false;
}  // namespace

// This replaces the non-throwing form for the whole test program, not only for the registry. It
// takes its memory from the ordinary operator new and turns that one's exception into null, so the
// blocks can be released by the ordinary operator delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failNothrowNew) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace tovelmi {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

constexpr UINT kTestMessage = 0x0400;  // a message of the program's own range

// Makes a handle out of a bare number. It points at no window, so the tests use it only as a key
// of the registry and hand it to no window call.
HWND FakeHandle(std::uintptr_t value) { return reinterpret_cast<HWND>(value); }
HICON FakeIcon() { return reinterpret_cast<HICON>(std::uintptr_t{0x5A5A0}); }

// ---------------------------------------------------------------------------------------------------------
// Message traces

struct Delivery {
    UINT message;
    bool posted;
    WPARAM wParam;
    // Compares all three fields, so a message that was posted where a sent one is expected counts
    // as a difference. The comparison of whole lists in Expect rests on it.
    bool operator==(const Delivery&) const = default;
};

// One line for each delivery, for the failure text of Expect: {WM_SETICON, false, ICON_BIG}
// becomes "  0x80 sent wParam 0x1". Message and wParam are both in hexadecimal.
std::string Describe(const std::vector<Delivery>& list) {
    std::ostringstream out;
    for (const Delivery& d : list) {
        out << "  0x" << std::hex << d.message << (d.posted ? " posted" : " sent") << " wParam 0x" << d.wParam
            << std::dec << "\n";
    }
    return out.str();
}

// Records every message delivered to a window procedure whose number is in `watched` (all when empty).
class MessageTrace {
public:
    // The hook holds this object's address, so a trace must stay where it was made for as long as
    // it lives. A copy would not be hooked itself, yet its destruction would take the hook away
    // from the first one.
    explicit MessageTrace(std::vector<UINT> watched = {}) : watched_(std::move(watched)) {
        headless::SetMessageHook([this](const headless::DeliveredMessage& m) {
            // The filter comes before both the record and the callback, so onDelivery hears of
            // watched messages only. The record is made first, so a callback already finds its own
            // message at the end of `seen`.
            if (!watched_.empty() && std::find(watched_.begin(), watched_.end(), m.message) == watched_.end()) return;
            seen.push_back(Delivery{m.message, m.posted, m.wParam});
            if (onDelivery) onDelivery(m);
        });
    }
    ~MessageTrace() { headless::SetMessageHook({}); }

    // Compares everything seen since the trace was made, not since the last call. A second Expect
    // in the same test therefore lists the earlier deliveries again, and an empty list means that
    // no watched message has come at all.
    void Expect(const std::vector<Delivery>& expected) const {
        EXPECT_EQ(seen, expected) << "seen:\n" << Describe(seen) << "expected:\n" << Describe(expected);
    }

    std::vector<Delivery> seen;
    std::function<void(const headless::DeliveredMessage&)> onDelivery;

private:
    std::vector<UINT> watched_;
};

// ---------------------------------------------------------------------------------------------------------
// A window that notes what its WindowProc sees and can react to it.

class ProbeWindow : public Window {
public:
    // Notes the message first and passes it to the base class last, so `seen` also holds messages
    // that the base answers by destroying the window. The flags are taken at the moment of the
    // message, because the registry and `hwnd` look different once the call is over.
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        seen.push_back(message);
        if (message == WM_CREATE) {
            createSawOwnHandle = hwnd == window && hwnd != nullptr;
            createSawRegistration = windowRegistry.Find(window) == this;
            // Answering -1 to WM_CREATE makes the platform give up the window, so that
            // CreateWindowExA returns null. Neither `react` nor the base class sees WM_CREATE in
            // that case.
            if (failCreate) return -1;
        }
        // This is the last message a window gets. The entry must still be there while the object
        // handles it and may go only afterwards.
        if (message == WM_NCDESTROY) ncdestroySawRegistration = windowRegistry.Find(window) == this;
        if (react) react(*this, message);
        return Window::WindowProc(window, message, wParam, lParam);
    }

    std::vector<UINT> seen;
    bool failCreate = false;
    bool createSawOwnHandle = false;
    bool createSawRegistration = false;
    bool ncdestroySawRegistration = false;
    // Runs before the base handling of the same message. It must be set before Create if it is to
    // see WM_CREATE, which arrives while Create is still running.
    std::function<void(ProbeWindow&, UINT)> react;
};

// The rectangle is the client area wanted, 356 - 100 = 256 wide and 264 - 200 = 64 high, without
// caption and borders. The class name may be null, which the test of the fallback name uses.
WindowParams TestParams(const char* className, HICON icon = nullptr) {
    WindowParams params{};
    params.instance = GetModuleHandleA(nullptr);
    params.className = className;
    params.left = 100;
    params.top = 200;
    params.right = 356;
    params.bottom = 264;
    params.caption = "Probe";
    params.showCommand = SW_SHOW;
    params.style = WS_CAPTION | WS_SYSMENU;
    params.icon = icon;
    return params;
}

// Every test starts from an empty platform and registry.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartAsFreshProcess();
    }
    // Runs after the test body has ended, when windows held in local variables have already been
    // destroyed. An entry still in the registry at this point would lead to an object that no
    // longer exists.
    void TearDown() override {
        failNothrowNew = false;
        EXPECT_EQ(windowRegistry.root, nullptr) << "a window was left registered";
    }
};

// ---------------------------------------------------------------------------------------------------------
// Create

TEST_F(WindowTest, CreateDeliversTheFirstMessagesToTheObjectBeforeItReturns) {
    ProbeWindow window;
    MessageTrace trace({WM_CREATE, WM_SETICON});
    bool createReturned = false;
    // `createReturned` is captured by reference and turns true only after Create, so the check
    // fails if WM_CREATE is put off until later.
    window.react = [&](ProbeWindow&, UINT message) {
        if (message == WM_CREATE) {
            EXPECT_FALSE(createReturned);
        }
    };
    ASSERT_EQ(window.Create(TestParams("ProbeClass", FakeIcon())), 1);
    createReturned = true;

    EXPECT_TRUE(window.createSawOwnHandle);
    EXPECT_TRUE(window.createSawRegistration);
    // A successful Create does not clear this pointer; it goes on naming the window last created.
    // The tests of failing creation and of the destructor below rely on the same rule.
    EXPECT_EQ(windowBeingCreated, &window);
    trace.Expect({{WM_CREATE, false, 0}, {WM_SETICON, false, ICON_BIG}, {WM_SETICON, false, ICON_SMALL}});

    ASSERT_EQ(headless::Windows().size(), 1u);
    EXPECT_EQ(window.hwnd, headless::Windows()[0]);
    const auto state = headless::QueryWindow(window.hwnd);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->className, "ProbeClass");
    EXPECT_EQ(state->title, "Probe");
    // TestParams asks for SW_SHOW, yet Create leaves the window hidden. Making it visible is left
    // to Show.
    EXPECT_FALSE(state->visible);
    // The client rectangle asked for is the one the window gets: Create widened it to the frame.
    EXPECT_EQ(state->clientRect.left, 100);
    EXPECT_EQ(state->clientRect.top, 200);
    EXPECT_EQ(state->clientRect.right, 356);
    EXPECT_EQ(state->clientRect.bottom, 264);
    EXPECT_EQ(state->bigIcon, FakeIcon());
    EXPECT_EQ(state->smallIcon, FakeIcon());

    // The class as registered.
    const WindowClass& windowClass = *window.hwnd->windowClass;
    EXPECT_EQ(windowClass.style, 0u);
    EXPECT_EQ(windowClass.procedure, &SharedWindowProc);
    EXPECT_EQ(windowClass.instance, GetModuleHandleA(nullptr));
    // The class carries no icon even though one was passed in: the icon belongs to the single
    // window and reaches it by the two WM_SETICON messages.
    EXPECT_EQ(windowClass.icon, nullptr);
    EXPECT_EQ(windowClass.cursor, LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(windowClass.background, GetStockObject(BLACK_BRUSH));
    EXPECT_EQ(window.className, std::string("ProbeClass"));
    EXPECT_EQ(window.instance, GetModuleHandleA(nullptr));
    EXPECT_EQ(window.parent, nullptr);
}

// A `polling` of 0 means that Pump waits for messages and keeps going, while 1 makes it take at
// most one message and return.
TEST_F(WindowTest, ConstructorLeavesNoWindowAndABlockingPump) {
    Window window;
    EXPECT_EQ(window.polling, 0);
    EXPECT_EQ(window.className, nullptr);
    EXPECT_EQ(window.instance, nullptr);
    EXPECT_EQ(window.hwnd, nullptr);
    EXPECT_EQ(window.parent, nullptr);
}

TEST_F(WindowTest, WithoutIconNoIconIsSent) {
    ProbeWindow window;
    MessageTrace trace({WM_SETICON});
    ASSERT_EQ(window.Create(TestParams("ProbeClass")), 1);
    trace.Expect({});
    DestroyWindow(window.hwnd);
}

// A null class name is replaced by "WindowClass" both in the object's own field and in the class
// registered with the platform, so the two cannot disagree.
TEST_F(WindowTest, RecordWithoutClassNameRegistersWindowClass) {
    ProbeWindow window;
    ASSERT_EQ(window.Create(TestParams(nullptr)), 1);
    EXPECT_EQ(window.className, std::string("WindowClass"));
    const auto state = headless::QueryWindow(window.hwnd);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->className, "WindowClass");
}

// The name is already registered, so the second Create fails, and it takes the window of the first
// one with it. WM_CREATE is watched to show that no new window was begun. The old handle is kept
// in `first` because the object's own is null afterwards.
TEST_F(WindowTest, SecondCreateWithTheSameClassDestroysTheWindowAndFails) {
    ProbeWindow window;
    ASSERT_EQ(window.Create(TestParams("ProbeClass")), 1);
    const HWND first = window.hwnd;
    MessageTrace trace({WM_CREATE, WM_DESTROY, WM_NCDESTROY});

    EXPECT_EQ(window.Create(TestParams("ProbeClass")), 0);
    trace.Expect({{WM_DESTROY, false, 0}, {WM_NCDESTROY, false, 0}});
    EXPECT_EQ(window.hwnd, nullptr);
    EXPECT_TRUE(headless::Windows().empty());
    EXPECT_EQ(windowRegistry.Find(first), nullptr);
}

// The failure comes before the second object is noted as the one being created, so the pointer
// still names the first, whose window lives on. Here the object that fails owns no window, so
// nothing is destroyed.
TEST_F(WindowTest, FailedRegistrationLeavesWindowBeingCreatedAlone) {
    ProbeWindow first;
    ASSERT_EQ(first.Create(TestParams("ProbeClass")), 1);
    ProbeWindow second;
    EXPECT_EQ(second.Create(TestParams("ProbeClass")), 0);
    EXPECT_EQ(windowBeingCreated, &first);
    EXPECT_EQ(second.hwnd, nullptr);
    // Step 2's fields keep their new values.
    EXPECT_EQ(second.className, std::string("ProbeClass"));
    EXPECT_EQ(second.instance, GetModuleHandleA(nullptr));
}

TEST_F(WindowTest, WindowRefusingCreationLeavesNoHandleAndNoEntry) {
    ProbeWindow window;
    window.failCreate = true;
    EXPECT_EQ(window.Create(TestParams("ProbeClass")), 0);
    EXPECT_EQ(window.hwnd, nullptr);
    // Refusing WM_CREATE comes later than a failed registration: the object has already been noted
    // as the one being created, and it stays noted after the failure. That no registry entry is
    // left is checked in TearDown.
    EXPECT_EQ(windowBeingCreated, &window);
    EXPECT_TRUE(headless::Windows().empty());
}

// ---------------------------------------------------------------------------------------------------------
// Show

TEST_F(WindowTest, ShowAnswersWhetherTheWindowWasVisibleAndRepaintsOnlyThen) {
    // Nothing pumps messages in this test, so a paint waiting in the queue could not show up in
    // the trace. The one WM_PAINT expected must have been sent from inside the second Show.
    ProbeWindow window;
    ASSERT_EQ(window.Create(TestParams("ProbeClass")), 1);
    MessageTrace trace({WM_PAINT});

    EXPECT_EQ(window.Show(SW_SHOWNORMAL), 0);
    trace.Expect({});  // the first paint comes later, through the queue
    EXPECT_TRUE(headless::QueryWindow(window.hwnd)->visible);

    EXPECT_EQ(window.Show(SW_SHOWNORMAL), 1);
    trace.Expect({{WM_PAINT, false, 0}});  // painted at once
    DestroyWindow(window.hwnd);
}

// ---------------------------------------------------------------------------------------------------------
// Pump

TEST_F(WindowTest, BlockingPumpReturnsRightAfterAHandlerSwitchedPollingOn) {
    // The three messages carry 1, 2 and 3 as wParam to tell them apart. The blocking pump looks at
    // `polling` again after each message, so it returns 0 after the second. From then on 1 means
    // that one message was handled and 0 that none was waiting.
    ProbeWindow window;
    ASSERT_EQ(window.Create(TestParams("ProbeClass")), 1);
    window.react = [](ProbeWindow& self, UINT message) {
        if (message == kTestMessage + 2) self.SetPolling(1);
    };
    MessageTrace trace({kTestMessage + 1, kTestMessage + 2, kTestMessage + 3});
    for (UINT k = 1; k <= 3; ++k) PostMessageA(window.hwnd, kTestMessage + k, k, 0);

    EXPECT_EQ(window.Pump(), 0);
    trace.Expect({{kTestMessage + 1, true, 1}, {kTestMessage + 2, true, 2}});
    EXPECT_EQ(window.polling, 1);
    // The third message was not dropped: the polling pump hands it on next.
    EXPECT_EQ(window.Pump(), 1);
    EXPECT_EQ(window.Pump(), 0);
    trace.Expect({{kTestMessage + 1, true, 1}, {kTestMessage + 2, true, 2}, {kTestMessage + 3, true, 3}});
    DestroyWindow(window.hwnd);
}

// The key is scripted for time 500 with nothing queued before it, so the pump has to wait.
// Translating the WM_KEYDOWN queues a WM_CHAR behind it, and both carry '7' because a digit's key
// code equals its character code. Switching to polling at the WM_CHAR ends the pump with 0;
// otherwise it would go on until retrieval fails and answer -1.
TEST_F(WindowTest, BlockingPumpTranslatesKeysAndWaitsForTheScript) {
    ProbeWindow window;
    ASSERT_EQ(window.Create(TestParams("ProbeClass")), 1);
    window.react = [](ProbeWindow& self, UINT message) {
        if (message == WM_CHAR) self.SetPolling(1);
    };
    MessageTrace trace({WM_KEYDOWN, WM_CHAR});
    headless::ScriptKeyDown(500, '7');

    EXPECT_EQ(window.Pump(), 0);
    trace.Expect({{WM_KEYDOWN, true, '7'}, {WM_CHAR, true, '7'}});
    EXPECT_EQ(headless::Clock(), 500u);  // the wait lasted until the key came
    DestroyWindow(window.hwnd);
}

// The posted message is still handled before the quit takes effect. WM_QUIT is watched only to
// show that it never reaches a window procedure: it ends the loop instead of being dispatched.
TEST_F(WindowTest, BlockingPumpEndsAtTheQuitMessageAndOnRetrievalFailure) {
    ProbeWindow window;
    ASSERT_EQ(window.Create(TestParams("ProbeClass")), 1);
    PostMessageA(window.hwnd, kTestMessage, 0, 0);
    PostQuitMessage(0);
    MessageTrace trace({kTestMessage, WM_QUIT});
    EXPECT_EQ(window.Pump(), -1);
    trace.Expect({{kTestMessage, true, 0}});
    // The script is used up: GetMessageA fails, which ends the pump the same way.
    EXPECT_EQ(window.Pump(), -1);
    DestroyWindow(window.hwnd);
}

// Each call takes one message: 1, 1, then -1 for the quit. The trace watches everything, and since
// the window is never shown, no paint comes in between.
TEST_F(WindowTest, PollingPumpTakesOneMessageAndLeavesTheQuitUndispatched) {
    ProbeWindow window;
    ASSERT_EQ(window.Create(TestParams("ProbeClass")), 1);
    window.SetPolling(1);
    PostMessageA(window.hwnd, kTestMessage, 0, 0);
    PostMessageA(window.hwnd, kTestMessage + 1, 0, 0);
    PostQuitMessage(0);
    MessageTrace trace;

    EXPECT_EQ(window.Pump(), 1);
    trace.Expect({{kTestMessage, true, 0}});
    EXPECT_EQ(window.Pump(), 1);
    EXPECT_EQ(window.Pump(), -1);
    trace.Expect({{kTestMessage, true, 0}, {kTestMessage + 1, true, 0}});
    DestroyWindow(window.hwnd);
}

// The key is not due until time 1000. The clock still at 0 and the event still pending show that
// the polling pump neither waited nor moved time forward to reach it.
TEST_F(WindowTest, PollingPumpOnAnEmptyQueueReturnsAtOnce) {
    ProbeWindow window;
    ASSERT_EQ(window.Create(TestParams("ProbeClass")), 1);
    window.SetPolling(1);
    headless::ScriptKeyDown(1000, '1');
    EXPECT_EQ(window.Pump(), 0);
    EXPECT_EQ(headless::Clock(), 0u);
    EXPECT_EQ(headless::PendingEvents(), 1u);
    DestroyWindow(window.hwnd);
}

// ---------------------------------------------------------------------------------------------------------
// Base message handling

TEST_F(WindowTest, DestroyClearsTheHandlePostsTheQuitAndRemovesTheEntryAfterNcDestroy) {
    // The object is on the heap so that its destruction can be placed after the second trace has
    // begun. The handle is copied because the object's own is cleared while the window is being
    // destroyed.
    auto* window = new ProbeWindow;
    ASSERT_EQ(window->Create(TestParams("ProbeClass")), 1);
    const HWND handle = window->hwnd;
    ASSERT_EQ(windowRegistry.Find(handle), window);

    EXPECT_EQ(SendMessageA(handle, WM_CLOSE, 0, 0), 0);  // the base WM_CLOSE destroys the window
    EXPECT_EQ(window->hwnd, nullptr);
    EXPECT_TRUE(window->ncdestroySawRegistration);
    EXPECT_EQ(windowRegistry.Find(handle), nullptr);
    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 0u);

    // Nothing is left for the destructor to destroy.
    MessageTrace trace;
    delete window;
    trace.Expect({});
    // The destructor also clears this pointer when it names the dying object; otherwise it would
    // be left pointing at freed memory.
    EXPECT_EQ(windowBeingCreated, nullptr);
}

// The trace stands outside the inner block so that it outlives the window. The messages come from
// the base destructor, when the ProbeWindow part is already gone, so they no longer pass through
// its WindowProc and only the hook can record them.
TEST_F(WindowTest, DestructorDestroysALiveWindow) {
    MessageTrace trace({WM_DESTROY, WM_NCDESTROY});
    {
        ProbeWindow window;
        ASSERT_EQ(window.Create(TestParams("ProbeClass")), 1);
    }
    trace.Expect({{WM_DESTROY, false, 0}, {WM_NCDESTROY, false, 0}});
    EXPECT_TRUE(headless::Windows().empty());
}

// A paint message keeps coming back until the window's area is marked as valid. The first peek
// leaves it in place, the sent one validates, and the second peek then finds nothing. Without the
// validation a pump would be handed paint messages without end.
TEST_F(WindowTest, BasePaintValidatesWithoutDrawing) {
    ProbeWindow window;
    ASSERT_EQ(window.Create(TestParams("ProbeClass")), 1);
    window.Show(SW_SHOWNORMAL);
    headless::ClearFrames();
    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_PAINT);
    EXPECT_EQ(SendMessageA(window.hwnd, WM_PAINT, 0, 0), 0);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(headless::Frames().empty());
    DestroyWindow(window.hwnd);
}

TEST_F(WindowTest, OtherMessagesGetTheDefaultHandling) {
    ProbeWindow window;
    ASSERT_EQ(window.Create(TestParams("ProbeClass", FakeIcon())), 1);
    // The default handling of WM_SETICON answers the icon it replaces.
    EXPECT_EQ(SendMessageA(window.hwnd, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(FakeIcon()));
    // The base class leaves this question to the platform. The game window gives an answer of its
    // own, which a later test covers.
    EXPECT_EQ(SendMessageA(window.hwnd, WM_QUERYENDSESSION, 0, 0),
              DefWindowProcA(window.hwnd, WM_QUERYENDSESSION, 0, 0));
    DestroyWindow(window.hwnd);
}

// A result of 1 means handled and 0 not handled. Of a WM_COMMAND only the low half of wParam
// counts: 0x00050001 has 1 there, which is IDOK, and closes, while 0x00010000 has 0 there and does
// not. The WM_CLOSE row expects no message because DialogProc is called directly, past the hook,
// and sends none itself.
TEST_F(WindowTest, DialogProcTable) {
    struct Case {
        UINT message;
        WPARAM wParam;
        LRESULT result;
        bool closes;  // sends WM_CLOSE to the dialog
    };
    const Case cases[] = {
        {WM_INITDIALOG, 0, 1, false},         {WM_CLOSE, 0, 1, false},
        {WM_COMMAND, IDOK, 1, true},          {WM_COMMAND, IDCANCEL, 1, true},
        {WM_COMMAND, 0x00050001, 1, true},    {WM_COMMAND, 3, 1, false},
        {WM_COMMAND, 0x00010000, 1, false},   {kTestMessage, 0, 0, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        ProbeWindow window;
        // Registering a class name twice makes Create fail, so each case gets a name of its own:
        // Dialog0, Dialog1 and so on.
        const std::string className = "Dialog" + std::to_string(index++);
        ASSERT_EQ(window.Create(TestParams(className.c_str())), 1);
        const HWND dialog = window.hwnd;
        MessageTrace trace({WM_CLOSE});
        EXPECT_EQ(window.DialogProc(dialog, c.message, c.wParam, 0), c.result) << std::hex << c.message;
        if (c.closes) {
            trace.Expect({{WM_CLOSE, false, 0}});
        } else {
            trace.Expect({});
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The registry tree

// The tree as text: key(lower,higher), keys in hexadecimal, empty subtrees left out at the leaves.
std::string Shape(const WindowRegistryNode* node) {
    // A missing child next to a present one still shows as an empty place, so the side is never in
    // doubt: "50(30,)" has only a lower child and "50(,70)" only a higher one. A node without
    // children is just its key.
    if (node == nullptr) return "";
    std::ostringstream out;
    out << std::hex << reinterpret_cast<std::uintptr_t>(node->key);
    if (node->lower != nullptr || node->higher != nullptr) {
        out << "(" << Shape(node->lower) << "," << Shape(node->higher) << ")";
    }
    return out.str();
}

// Shifting all ones right by one clears the highest bit, and inverting that leaves the highest bit
// alone, whatever the width of a pointer. With 64 bits it is 0x8000000000000000.
constexpr std::uintptr_t kTopBit = ~(~std::uintptr_t{0} >> 1);

// The keys go in in the order given, which decides the shape, since the tree does not rebalance
// itself. `removeResult` is 0 when the key was found and -1 when it was not; `before` and `after`
// are in the notation of Shape.
struct TreeCase {
    const char* label;
    std::vector<std::uintptr_t> inserted;
    std::uintptr_t removed;
    int removeResult;
    std::string before;
    std::string after;
};

// Writes such a key as Shape does. The number of digits depends on the pointer width, so the
// expected text is worked out instead of written down.
std::string TopBitKey(std::uintptr_t low) {
    std::ostringstream out;
    out << std::hex << (kTopBit | low);
    return out.str();
}

// In the first case 50 goes. Its lower subtree is 30(20,40(35,)), and going to the higher side
// from 30 ends at 40, the largest key there. 40 takes the root's place and leaves its own lower
// child 35 to 30, giving 40(30(20,35),70). Where the lower child has no higher child, it is itself
// the largest and moves up with its lower subtree. In the last case a signed comparison would put
// the top-bit key on the lower side of 10.
const TreeCase kTreeCases[] = {
    {"root with both subtrees: the largest lower key becomes the root",
     {0x50, 0x30, 0x70, 0x20, 0x40, 0x35}, 0x50, 0, "50(30(20,40(35,)),70)", "40(30(20,35),70)"},
    {"lower child without higher moves up with its lower subtree",
     {0x50, 0x30, 0x70, 0x20, 0x10}, 0x50, 0, "50(30(20(10,),),70)", "30(20(10,),70)"},
    {"inner node whose lower child has no higher child",
     {0x80, 0x50, 0x30, 0x60, 0x20}, 0x50, 0, "80(50(30(20,),60),)", "80(30(20,60),)"},
    {"node without lower subtree is replaced by its higher subtree",
     {0x50, 0x30, 0x35, 0x32, 0x38}, 0x30, 0, "50(30(,35(32,38)),)", "50(35(32,38),)"},
    {"root without lower subtree", {0x50, 0x70, 0x60, 0x80}, 0x50, 0, "50(,70(60,80))", "70(60,80)"},
    {"leaf", {0x50, 0x30}, 0x30, 0, "50(30,)", "50"},
    {"only node", {0x50}, 0x50, 0, "50", ""},
    {"absent key changes nothing", {0x50, 0x30, 0x70}, 0x40, -1, "50(30,70)", "50(30,70)"},
    {"empty tree", {}, 0x40, -1, "", ""},
    {"keys are unsigned: the top bit sorts above the rest",
     {0x10, kTopBit | 1, 0x20}, 0x10, 0, "10(," + TopBitKey(1) + "(20,))", TopBitKey(1) + "(20,)"},
};

TEST(WindowRegistryTree, InsertAndRemove) {
    for (const TreeCase& c : kTreeCases) {
        SCOPED_TRACE(c.label);
        WindowRegistry registry;
        // Made at full size at once, because the nodes keep the addresses of its elements and a
        // growing vector would move them.
        std::vector<Window> owners(c.inserted.size());
        for (std::size_t k = 0; k < c.inserted.size(); ++k) {
            WindowRegistryNode* node = registry.Insert(FakeHandle(c.inserted[k]));
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->key, FakeHandle(c.inserted[k]));
            // Insert only makes the place for the key. The caller has to fill in the window, and
            // until then a lookup of that key gives null.
            EXPECT_EQ(node->window, nullptr);
            node->window = &owners[k];
        }
        EXPECT_EQ(Shape(registry.root), c.before);
        EXPECT_EQ(registry.Remove(FakeHandle(c.removed)), c.removeResult);
        EXPECT_EQ(Shape(registry.root), c.after);
        // Looks up every key after the removal, not only the removed one. A node that changed its
        // place must still lead to its own owner, which the shape alone would not show.
        for (std::size_t k = 0; k < c.inserted.size(); ++k) {
            const bool gone = c.removeResult == 0 && c.inserted[k] == c.removed;
            EXPECT_EQ(registry.Find(FakeHandle(c.inserted[k])), gone ? nullptr : &owners[k])
                << std::hex << c.inserted[k];
        }
    }
}

// The null answer tells the caller that the key was already there, and the owner stored with 50
// survives the attempt. The key 30 was given no owner, so looking it up would prove nothing; only
// 50 and the absent 40 are looked up.
TEST(WindowRegistryTree, DuplicateInsertChangesNothing) {
    WindowRegistry registry;
    Window owner;
    registry.Insert(FakeHandle(0x50))->window = &owner;
    registry.Insert(FakeHandle(0x30));
    EXPECT_EQ(registry.Insert(FakeHandle(0x50)), nullptr);
    EXPECT_EQ(registry.Insert(FakeHandle(0x30)), nullptr);
    EXPECT_EQ(Shape(registry.root), "50(30,)");
    EXPECT_EQ(registry.Find(FakeHandle(0x50)), &owner);
    EXPECT_EQ(registry.Find(FakeHandle(0x40)), nullptr);
}

TEST(WindowRegistryTree, FreeSubtreeTakesNone) {
    WindowRegistry::FreeSubtree(nullptr);
    WindowRegistry registry;  // its destructor frees what is left (the leak checker would see a lost node)
    for (std::uintptr_t key : {0x50u, 0x30u, 0x70u, 0x20u}) registry.Insert(FakeHandle(key));
    WindowRegistry::FreeSubtree(registry.root->lower);
    // FreeSubtree frees 30 and 20 but does not touch the link in their parent. The link has to be
    // cleared by hand, or the registry's destructor would free both nodes a second time.
    registry.root->lower = nullptr;
    EXPECT_EQ(Shape(registry.root), "50(,70)");
}

// ---------------------------------------------------------------------------------------------------------
// The shared window procedure

TEST_F(WindowTest, WindowThatCannotBeRegisteredStillReachesItsObject) {
    ProbeWindow window;
    // Switched on only after the object has been made, since it hits each non-throwing allocation
    // in the program. Create must still succeed: the window works without an entry, and only the
    // lookup in the registry finds nothing.
    failNothrowNew = true;
    ASSERT_EQ(window.Create(TestParams("ProbeClass")), 1);
    EXPECT_TRUE(window.createSawOwnHandle);
    EXPECT_FALSE(window.createSawRegistration);
    EXPECT_EQ(windowRegistry.root, nullptr);

    // Once a node can be had, the next message registers the window.
    failNothrowNew = false;
    SendMessageA(window.hwnd, kTestMessage, 0, 0);
    EXPECT_EQ(windowRegistry.Find(window.hwnd), &window);
    DestroyWindow(window.hwnd);
    EXPECT_EQ(window.hwnd, nullptr);
}

// The allocation keeps failing until the window is gone, so not even its last message can register
// it. The object still receives WM_NCDESTROY, and its handle must be cleared then, or the
// destructor would try to destroy a window that no longer exists.
TEST_F(WindowTest, UnregisteredWindowKeepsNoDeadHandleAfterItsLastMessage) {
    ProbeWindow window;
    failNothrowNew = true;
    ASSERT_EQ(window.Create(TestParams("ProbeClass")), 1);
    MessageTrace trace({WM_DESTROY, WM_NCDESTROY});
    DestroyWindow(window.hwnd);
    failNothrowNew = false;
    trace.Expect({{WM_DESTROY, false, 0}, {WM_NCDESTROY, false, 0}});
    EXPECT_EQ(window.seen.back(), WM_NCDESTROY);
    EXPECT_EQ(window.hwnd, nullptr);
}

// The class is registered and the window made by direct platform calls, so the shared procedure
// gets messages for a window that no Create announced. It must pass them on and leave the registry
// empty.
TEST_F(WindowTest, WindowWithNoObjectGetsTheDefaultHandling) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = SharedWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "Orphan";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    const HWND orphan = CreateWindowExA(0, "Orphan", "", WS_CAPTION, 0, 0, 100, 100, nullptr, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(orphan, nullptr);  // WM_NCCREATE got the default answer, so creation went on
    EXPECT_EQ(windowRegistry.root, nullptr);
    EXPECT_EQ(DestroyWindow(orphan), 1);
}

// ---------------------------------------------------------------------------------------------------------
// The game window's messages

// The game window in a fresh folder of its own, since it reads and writes its records file there.
class GameWindowTest : public WindowTest {
protected:
    // The base set-up comes first because it starts the platform afresh, and the module file name
    // set here has to hold for the test itself.
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(folder_.Create("window"));
        ASSERT_TRUE(folder_.Enter());
        headless::SetModuleFileName((folder_ / "tovelmi").string());
    }
    void TearDown() override {
        folder_.Remove();
        WindowTest::TearDown();
    }

    ScratchFolder folder_;
};

// A game window whose handlers can be replaced by recording ones.
class ProbeGame : public GameWindow {
public:
    void CountDraw() { ++draws; }
    void RecordKey(std::int32_t key) { keys.push_back(key); }
    int draws = 0;
    std::vector<std::int32_t> keys;
};

TEST_F(GameWindowTest, CreationSetsUpSoundAndFontAndDrawsOnce) {
    ProbeGame game;
    // The cast turns a method of ProbeGame into a handler of its base class, which is valid only
    // because the object it is called on really is a ProbeGame. It is set before Create, since the
    // one draw counted here happens during creation.
    game.drawHandler = static_cast<DrawHandler>(&ProbeGame::CountDraw);
    // A position that no glyph can have, so that the check below shows creation filled the table
    // in and did not merely find it filled.
    glyphTable[16] = GlyphOrigin{-1, -1};
    ASSERT_EQ(game.Create(TestParams("GameClass")), 1);
    EXPECT_EQ(game.draws, 1);
    EXPECT_NE(soundEngine.performance, nullptr);
    EXPECT_EQ(glyphTable[16].x, 0);  // the glyph of "0"
    EXPECT_EQ(glyphTable[16].y, 17);
    EXPECT_EQ(game.fontAtlas.width, 256);
    EXPECT_EQ(game.fontAtlas.height, 128);
}

TEST_F(GameWindowTest, FirstPaintShowsTheTitleDrawnAtCreation) {
    GameWindow game;
    ASSERT_EQ(game.Create(TestParams("GameClass")), 1);
    // Copies the image before the window is shown, so the comparison is with what creation drew
    // and not with anything drawn later.
    const std::vector<std::uint32_t> title(game.screenImage->pixels,
                                           game.screenImage->pixels + kScreenWidth * kScreenHeight);
    game.Show(SW_SHOWNORMAL);
    headless::ClearFrames();
    game.SetPolling(1);
    EXPECT_EQ(game.Pump(), 1);  // the queued WM_PAINT
    ASSERT_EQ(headless::Frames().size(), 1u);
    const headless::Frame& frame = headless::Frames()[0];
    ASSERT_EQ(frame.pixels.size(), title.size());
    for (std::size_t k = 0; k < title.size(); ++k) {
        // The top byte of each pixel is masked out, so only the three colour bytes are compared.
        // The assertion ends the test at the first difference instead of reporting every wrong
        // pixel.
        ASSERT_EQ(frame.pixels[k] & 0xFFFFFF, title[k] & 0xFFFFFF) << "pixel " << k;
    }
}

// The first press of 5 and its two repeats count alike, and the key of the number pad arrives as
// its own key code, not as '3'. The 6 with Alt comes as WM_SYSKEYDOWN and the 8 as a bare WM_CHAR,
// so neither is in the list.
TEST_F(GameWindowTest, EveryKeyDownReachesTheKeyHandlerAndNothingElseDoes) {
    ProbeGame game;
    game.keyHandler = static_cast<KeyHandler>(&ProbeGame::RecordKey);
    ASSERT_EQ(game.Create(TestParams("GameClass")), 1);
    game.Show(SW_SHOWNORMAL);
    game.SetPolling(1);
    headless::KeyOptions repeat;
    repeat.repeat = true;
    headless::KeyOptions alt;
    alt.alt = true;
    headless::ScriptKeyDown(0, '5');
    headless::ScriptKeyDown(0, '5', repeat);
    headless::ScriptKeyDown(0, '5', repeat);
    headless::ScriptKey(0, '6', alt);
    headless::ScriptKeyDown(0, VK_NUMPAD0 + 3);
    PostMessageA(game.hwnd, WM_CHAR, '8', 0);
    // Everything scripted is due at time 0. The polling pump answers 1 for each message, paints
    // included, and 0 once none is left, which ends the loop.
    while (game.Pump() == 1) {
    }
    EXPECT_EQ(game.keys, (std::vector<std::int32_t>{'5', '5', '5', VK_NUMPAD0 + 3}));
}

TEST_F(GameWindowTest, EndOfSessionClosesTheWindowAndAnswersZero) {
    auto game = std::make_unique<GameWindow>();
    ASSERT_EQ(game->Create(TestParams("GameClass")), 1);
    MessageTrace trace({WM_QUERYENDSESSION, WM_CLOSE, WM_DESTROY, WM_NCDESTROY});
    // The WM_CLOSE is handled inside this call, so the window is already gone when the answer 0
    // comes back. Everything in the trace is sent, not posted, and nothing has to be pumped for
    // it.
    EXPECT_EQ(SendMessageA(game->hwnd, WM_QUERYENDSESSION, 0, 0), 0);
    trace.Expect({{WM_QUERYENDSESSION, false, 0}, {WM_CLOSE, false, 0}, {WM_DESTROY, false, 0},
                  {WM_NCDESTROY, false, 0}});
    EXPECT_EQ(game->hwnd, nullptr);
    EXPECT_TRUE(headless::Windows().empty());
    // The quit message ends the pump.
    EXPECT_EQ(game->Pump(), -1);
    // The game window's destruction destroys no window.
    MessageTrace after;
    game.reset();
    after.Expect({});
}

// The game window keeps the base class's handling of WM_CLOSE. The quit is read here by the
// polling pump, while the test before reads it with the blocking one, and both answer -1.
TEST_F(GameWindowTest, CloseDestroysTheWindowAndPostsTheQuit) {
    GameWindow game;
    ASSERT_EQ(game.Create(TestParams("GameClass")), 1);
    EXPECT_EQ(SendMessageA(game.hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(game.hwnd, nullptr);
    EXPECT_TRUE(headless::Windows().empty());
    game.SetPolling(1);
    EXPECT_EQ(game.Pump(), -1);
}

}  // namespace
}  // namespace tovelmi
