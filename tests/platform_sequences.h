// SPDX-License-Identifier: MIT
// The message sequences that every backend must produce, written as data (message, sent or posted, the
// parameters that matter), and the one place where an actual sequence is compared with them. Shared by the
// headless test and the SDL test, which differ only in how they let native events settle (both watch the
// core's deliveries: core_sequence_driver.h), and by the Windows test under Wine, which watches the real
// system's.
#pragma once

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform_sequences {

using namespace tovelmi;

inline constexpr UINT kUserMessage = 0x0400;  // WM_USER: messages of the test's own

// Sent means that the procedure was called directly, Posted that the message came through the
// queue. Mark is no message but a note that the test puts into the same list.
enum class Delivery { Sent, Posted, Mark };

struct Expected {
    UINT message;
    Delivery delivery;
    // An empty wParam or lParam accepts any value, so a case names only the parameters that it is
    // about.
    std::optional<WPARAM> wParam = std::nullopt;
    std::optional<LPARAM> lParam = std::nullopt;
    const char* mark = nullptr;  // for Delivery::Mark: a point that the test's own code reached
};

// Sent and Posted leave the mark null, which is allowed because Matches and Describe read it only
// for Delivery::Mark.
inline Expected Sent(UINT message, std::optional<WPARAM> w = std::nullopt, std::optional<LPARAM> l = std::nullopt) {
    return Expected{message, Delivery::Sent, w, l};
}
inline Expected Posted(UINT message, std::optional<WPARAM> w = std::nullopt, std::optional<LPARAM> l = std::nullopt) {
    return Expected{message, Delivery::Posted, w, l};
}
inline Expected Mark(const char* text) { return Expected{0, Delivery::Mark, std::nullopt, std::nullopt, text}; }

// Unlike Expected it always has both parameters. The mark is an owned string, since a test may
// pass a temporary text.
struct Seen {
    UINT message;
    Delivery delivery;
    WPARAM wParam;
    LPARAM lParam;
    std::string mark;
};

// For failure reports only. Messages missing from the table still get a readable text.
inline std::string MessageName(UINT message) {
    static const std::pair<UINT, const char*> names[] = {
        {WM_CREATE, "WM_CREATE"},           {WM_DESTROY, "WM_DESTROY"},
        {WM_SIZE, "WM_SIZE"},               {WM_SETFOCUS, "WM_SETFOCUS"},
        {WM_KILLFOCUS, "WM_KILLFOCUS"},     {WM_PAINT, "WM_PAINT"},
        {WM_CLOSE, "WM_CLOSE"},             {WM_QUERYENDSESSION, "WM_QUERYENDSESSION"},
        {WM_QUIT, "WM_QUIT"},               {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
        {WM_SETICON, "WM_SETICON"},         {WM_NCCREATE, "WM_NCCREATE"},
        {WM_NCDESTROY, "WM_NCDESTROY"},     {WM_KEYDOWN, "WM_KEYDOWN"},
        {WM_KEYUP, "WM_KEYUP"},             {WM_CHAR, "WM_CHAR"},
        {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},   {WM_SYSKEYUP, "WM_SYSKEYUP"},
        {WM_SYSCHAR, "WM_SYSCHAR"},         {WM_COMMAND, "WM_COMMAND"},
    };
    for (const auto& [value, name] : names) {
        if (value == message) return name;
    }
    char text[32];
    // From 0x0400 up to 0x7FFF the offset is printed, so 0x0405 becomes "WM_USER+5"; a number
    // outside that range is printed in hexadecimal.
    if (message >= kUserMessage && message < 0x8000) {
        std::snprintf(text, sizeof text, "WM_USER+%u", message - kUserMessage);
    } else {
        std::snprintf(text, sizeof text, "message 0x%04X", message);
    }
    return text;
}

// Prints only the parameters that the case constrains, so a missing wParam in a report means that
// any value was accepted.
inline std::string Describe(const Expected& e) {
    if (e.delivery == Delivery::Mark) return std::string("-- ") + e.mark;
    std::string text = MessageName(e.message) + (e.delivery == Delivery::Sent ? " sent" : " posted");
    char parameter[48];
    if (e.wParam) {
        // The cast fits the format whatever the width of WPARAM on the platform; the same is done
        // for lParam.
        std::snprintf(parameter, sizeof parameter, " wParam=0x%llx", static_cast<unsigned long long>(*e.wParam));
        text += parameter;
    }
    if (e.lParam) {
        std::snprintf(parameter, sizeof parameter, " lParam=0x%llx", static_cast<unsigned long long>(*e.lParam));
        text += parameter;
    }
    return text;
}

inline std::string Describe(const Seen& s) {
    if (s.delivery == Delivery::Mark) return "-- " + s.mark;
    char text[128];
    std::snprintf(text, sizeof text, "%s %s wParam=0x%llx lParam=0x%llx", MessageName(s.message).c_str(),
                  s.delivery == Delivery::Sent ? "sent" : "posted", static_cast<unsigned long long>(s.wParam),
                  static_cast<unsigned long long>(s.lParam));
    return text;
}

// The delivery must agree first: the right message sent instead of posted is a mismatch. Marks
// compare by text, other entries by number and by the parameters that are given.
inline bool Matches(const Expected& e, const Seen& s) {
    if (e.delivery != s.delivery) return false;
    if (e.delivery == Delivery::Mark) return s.mark == e.mark;
    return e.message == s.message && (!e.wParam || *e.wParam == s.wParam) && (!e.lParam || *e.lParam == s.lParam);
}

// The comparison: every line of both sequences, side by side, with the first difference marked.
inline ::testing::AssertionResult SameSequence(const std::vector<Expected>& expected, const std::vector<Seen>& seen) {
    // A difference in length already decides the result, and the loop that follows indexes both
    // lists only when they are equally long.
    bool same = expected.size() == seen.size();
    for (std::size_t i = 0; same && i < expected.size(); ++i) same = Matches(expected[i], seen[i]);
    if (same) return ::testing::AssertionSuccess();
    std::string report = "message sequence differs:\n";
    bool marked = false;
    for (std::size_t i = 0; i < std::max(expected.size(), seen.size()); ++i) {
        bool ok = i < expected.size() && i < seen.size() && Matches(expected[i], seen[i]);
        // Only the first difference gets ">> "; later ones get " ? ", since one extra message
        // shifts all that follows. Expected A B C against actual A X B C marks the second line
        // with ">> " and the third and fourth with " ? ".
        const char* flag = ok ? "   " : (marked ? " ? " : ">> ");
        if (!ok) marked = true;
        std::string left = i < expected.size() ? Describe(expected[i]) : "(nothing)";
        std::string right = i < seen.size() ? Describe(seen[i]) : "(nothing)";
        report += flag + std::string("expected ") + left + "\n" + std::string(3, ' ') + "actual   " + right + "\n";
    }
    return ::testing::AssertionFailure() << report;
}

// What a backend's test does between steps so that native events have arrived (nothing for headless), and
// how it sees each message reach a window procedure.
struct Driver {
    virtual ~Driver() = default;
    // Waits for native events; taking them out of the queue is left to Harness::Drain.
    virtual void Settle() = 0;
    // From now on every message delivered is told to `observer`; an empty one stops that.
    virtual void Observe(std::function<void(const Seen&)> observer) = 0;
};

// The test window's procedure: default handling, with a few behaviours that a case can switch on.
struct Behaviour {
    // The answer to WM_CREATE; -1 makes the creation fail.
    LRESULT createResult = 0;
    int paintsLeftInvalid = 0;  // WM_PAINTs answered without validating, before the default handling
};

// A window procedure is a plain function with no object of its own, so the switches live in one
// static shared by the whole process. Each Harness resets them when it is built, which keeps one
// case from affecting the next.
inline Behaviour& CurrentBehaviour() {
    static Behaviour behaviour;
    return behaviour;
}

inline LRESULT TestProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Behaviour& behaviour = CurrentBehaviour();
    if (message == WM_CREATE) return behaviour.createResult;
    // Returning without validating leaves the invalid area in place, so the queue produces another
    // WM_PAINT. With the counter at 2, two paints are left that way and the third reaches the
    // default handling, which validates.
    if (message == WM_PAINT && behaviour.paintsLeftInvalid > 0) {
        --behaviour.paintsLeftInvalid;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

inline constexpr const char* kClassName = "SequenceTestClass";
inline constexpr DWORD kGameStyle = 0x06CA0000;

// One window of the test class, 256 x 64 client at (100, 100), and the messages it receives.
class Harness {
public:
    // The driver is held by reference and must outlive the harness.
    explicit Harness(Driver& driver) : driver_(driver) {
        CurrentBehaviour() = Behaviour{};
        // The observer captures `this` and is told of every delivery, but keeps nothing until
        // Record is called.
        driver_.Observe([this](const Seen& seen) {
            if (recording_) seen_.push_back(seen);
        });
    }
    // The observer goes first, because it points into this object and the destruction below sends
    // further messages. The final Drain empties the queue, so that leftovers do not appear in the
    // next test.
    ~Harness() {
        driver_.Observe(nullptr);
        if (window_ != nullptr) DestroyWindow(window_);
        Drain();
    }

    // Has to run once in the process before the first Create, which refers to the class by name.
    static void RegisterTestClass() {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = TestProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = kClassName;
        RegisterClassA(&windowClass);
    }

    HWND Create() {
        // The wanted client area: 356 - 100 = 256 wide and 164 - 100 = 64 high. AdjustWindowRectEx
        // enlarges it to the outer rectangle that CreateWindowExA expects.
        RECT rect{100, 100, 356, 164};
        AdjustWindowRectEx(&rect, kGameStyle, 0, 0);
        // Stays null when creation fails, so the destructor then has nothing to destroy.
        window_ = CreateWindowExA(0, kClassName, "Sequence", kGameStyle, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        return window_;
    }
    // Shows the window and lets its first paint and the native window's own events pass.
    void ShowAndSettle() {
        // Two rounds, because dispatching the first batch can cause further native events. What
        // passes here stays out of the record as long as Record is called afterwards.
        ShowWindow(window_, SW_SHOWNORMAL);
        driver_.Settle();
        Drain();
        driver_.Settle();
        Drain();
    }
    // Dispatches everything waiting (at most `limit` messages), never blocking.
    int Drain(int limit = 100) {
        MSG msg;
        int count = 0;
        while (count < limit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ++count;
            // WM_QUIT belongs to no window and would not reach a procedure, so it is noted as a
            // mark to keep its place in the sequence.
            if (msg.message == WM_QUIT) {
                MarkSeen("WM_QUIT taken");
                continue;
            }
            // Puts the character message for a key-down into the queue, where a later round of
            // this loop finds it.
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return count;
    }
    // Drops what was recorded before; from here on messages and marks are kept for the rest of the
    // harness's life.
    void Record() {
        seen_.clear();
        recording_ = true;
    }
    // Goes into the same list as the messages, so a case can check whether a message arrived
    // before or after a call returned.
    void MarkSeen(const std::string& text) {
        if (recording_) seen_.push_back(Seen{0, Delivery::Mark, 0, 0, text});
    }
    const std::vector<Seen>& SeenMessages() const { return seen_; }
    HWND Window() const { return window_; }
    // To be called once the window is already gone, so that the destructor does not destroy it a
    // second time.
    void Forget() { window_ = nullptr; }
    Driver& DriverUsed() { return driver_; }

private:
    Driver& driver_;
    HWND window_ = nullptr;
    bool recording_ = false;
    std::vector<Seen> seen_;
};

// Width in the low 16 bits and height above them, as WM_SIZE carries them: 256 x 64 gives
// 0x00400100.
inline LPARAM ClientSize(int width, int height) { return static_cast<LPARAM>((height << 16) | width); }

struct SequenceCase {
    const char* name;
    // A case that destroys its window calls Forget before it ends.
    std::function<void(Harness&)> run;  // prepares, calls Record(), then makes the calls under test
    std::vector<Expected> expected;
};

inline void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

// Each case gets a harness without a window, creates its own, and lists everything from Record to
// its end: an extra message fails it as much as a missing one.
inline std::vector<SequenceCase> SequenceCases() {
    return {
        {"CreationSendsNcCreateAndCreateBeforeReturning",
         [](Harness& h) {
             // Before Create, because the messages of interest are sent while that call is still
             // running.
             h.Record();
             h.MarkSeen(h.Create() != nullptr ? "created" : "creation failed");
         },
         {Sent(WM_NCCREATE), Sent(WM_CREATE), Sent(WM_SIZE, 0, ClientSize(256, 64)), Mark("created")}},
        {"CreateAnsweringMinusOneDestroysTheWindow",
         [](Harness& h) {
             // Set in the case itself, since the constructor has just reset the switches. No
             // WM_SIZE is expected here, unlike in the successful creation.
             CurrentBehaviour().createResult = -1;
             h.Record();
             h.MarkSeen(h.Create() == nullptr ? "creation failed" : "created");
         },
         {Sent(WM_NCCREATE), Sent(WM_CREATE), Sent(WM_DESTROY), Sent(WM_NCDESTROY), Mark("creation failed")}},
        {"DestroyWindowSendsDestroyThenNcDestroy",
         [](Harness& h) {
             h.Create();
             h.Record();
             DestroyWindow(h.Window());
             h.Forget();
             h.MarkSeen("destroyed");
         },
         {Sent(WM_DESTROY), Sent(WM_NCDESTROY), Mark("destroyed")}},
        {"CloseThroughDefaultHandlingDestroys",
         [](Harness& h) {
             h.Create();
             h.ShowAndSettle();
             h.Record();
             // DefWindowProcA answers WM_CLOSE by destroying the window, so both destruction
             // messages arrive before SendMessageA returns.
             SendMessageA(h.Window(), WM_CLOSE, 0, 0);
             h.Forget();
             h.MarkSeen("sent");
         },
         {Sent(WM_CLOSE), Sent(WM_DESTROY), Sent(WM_NCDESTROY), Mark("sent")}},
        {"ShowingAHiddenWindowPaintsThroughTheQueue",
         [](Harness& h) {
             h.Create();
             h.Record();
             // ShowWindow returns whether the window was visible before, so 0 means hidden.
             // WM_SHOWWINDOW is sent during the call and therefore comes before the mark.
             h.MarkSeen(ShowWindow(h.Window(), SW_SHOWNORMAL) == 0 ? "was hidden" : "was visible");
             h.DriverUsed().Settle();  // a native window's own exposures add to the same invalid area
             h.Drain();
         },
         {Sent(WM_SHOWWINDOW, 1), Mark("was hidden"), Posted(WM_PAINT)}},
        {"UpdateWindowPaintsAtOnceOnlyWhenInvalid",
         [](Harness& h) {
             h.Create();
             h.ShowAndSettle();
             h.Record();
             // Nothing is invalid after ShowAndSettle, so this call must not produce a WM_PAINT.
             UpdateWindow(h.Window());
             h.MarkSeen("valid window updated");
             InvalidateRect(h.Window(), nullptr, 0);
             UpdateWindow(h.Window());
             h.MarkSeen("invalid window updated");
             // Would bring up a second, posted WM_PAINT if the one sent by UpdateWindow had not
             // validated the window.
             h.Drain();
         },
         {Mark("valid window updated"), Sent(WM_PAINT), Mark("invalid window updated")}},
        {"PostedMessagesComeBeforePaint",
         [](Harness& h) {
             h.Create();
             h.ShowAndSettle();
             h.Record();
             // Invalidated before the two posts and still expected last: WM_PAINT is produced only
             // when no posted message is waiting.
             InvalidateRect(h.Window(), nullptr, 0);
             PostMessageA(h.Window(), kUserMessage + 1, 1, 10);
             PostMessageA(h.Window(), kUserMessage + 2, 2, 20);
             h.Drain();
         },
         {Posted(kUserMessage + 1, 1, 10), Posted(kUserMessage + 2, 2, 20), Posted(WM_PAINT)}},
        {"PaintKeepsComingUntilValidated",
         [](Harness& h) {
             h.Create();
             h.ShowAndSettle();
             // Set after ShowAndSettle, whose own paints would otherwise use up the count.
             CurrentBehaviour().paintsLeftInvalid = 2;
             h.Record();
             InvalidateRect(h.Window(), nullptr, 0);
             h.Drain();
             h.MarkSeen("queue empty");
         },
         {Posted(WM_PAINT), Posted(WM_PAINT), Posted(WM_PAINT), Mark("queue empty")}},
        {"QuitComesAfterThePostedMessages",
         [](Harness& h) {
             h.Create();
             h.ShowAndSettle();
             h.Record();
             // Called before the post on purpose: the quit request waits until the posted message
             // has been taken.
             PostQuitMessage(3);
             PostMessageA(h.Window(), kUserMessage + 5, 5, 0);
             // Uses GetMessageA instead of Drain because the exit code in wParam has to be
             // checked. GetMessageA returns 0 for WM_QUIT but still fills `msg`, which is read
             // after the loop.
             MSG msg;
             while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
             h.MarkSeen(msg.message == WM_QUIT && msg.wParam == 3 ? "quit 3" : "no quit");
         },
         {Posted(kUserMessage + 5, 5), Mark("quit 3")}},
        {"SentMessagesReachTheProcedureAtOnce",
         [](Harness& h) {
             h.Create();
             h.Record();
             // There is no Drain in this case, so the message can be recorded only if the
             // procedure is called directly.
             SendMessageA(h.Window(), kUserMessage + 7, 7, 70);
             h.MarkSeen("returned");
         },
         {Sent(kUserMessage + 7, 7, 70), Mark("returned")}},
    };
}

}  // namespace platform_sequences
