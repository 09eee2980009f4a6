// SPDX-License-Identifier: MIT
// The shared message sequences on the real Win32 calls (the Windows backend, run under Wine), so that the
// core that emulates them is checked against the real thing. The system sends many messages that the
// program leaves to the default handling (WM_WINDOWPOSCHANGING, WM_NCPAINT, activation and focus, ...):
// each case is compared on the messages it names, in their order, with their parameters. Two cases differ
// on the real system in messages the program does not depend on; they are checked against what it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform_sequences.h"
#include "wine/sequences/message_hooks.h"

namespace {

using namespace platform_sequences;

struct Win32Driver : Driver {
    // The X server's events for a native window come in while the thread waits.
    void Settle() override { tovelmi::Sleep(300); }
    void Observe(std::function<void(const Seen&)> observer) override {
        observer_ = std::move(observer);
        if (observer_) {
            EXPECT_TRUE(wine_hooks::Watch(kClassName, &Tell, this));
        } else {
            wine_hooks::Watch(nullptr, nullptr, nullptr);
        }
    }
    static void Tell(const wine_hooks::Delivered& d, void* context) {
        auto* self = static_cast<Win32Driver*>(context);
        if (!self->observer_) return;
        self->observer_(Seen{d.message, d.posted ? Delivery::Posted : Delivery::Sent, static_cast<WPARAM>(d.wParam),
                             static_cast<LPARAM>(d.lParam), {}});
    }
    std::function<void(const Seen&)> observer_;
};

// The deliveries of the messages that the case names, and its marks.
std::vector<Seen> NamedIn(const std::vector<Expected>& expected, const std::vector<Seen>& seen) {
    std::vector<Seen> named;
    for (const Seen& s : seen) {
        const bool listed = s.delivery == Delivery::Mark ||
                            std::any_of(expected.begin(), expected.end(), [&](const Expected& e) {
                                return e.delivery != Delivery::Mark && e.message == s.message;
                            });
        if (listed) named.push_back(s);
    }
    return named;
}

// Where the real system's sequence is not the table's: the core sends these messages as the table says,
// and the program does not depend on the difference (docs/behaviour.md). The run still checks the real
// sequence, so a change on either side is seen.
struct RealSequence {
    const char* name;
    std::vector<Expected> expected;
};
const std::vector<RealSequence>& RealSequences() {
    static const std::vector<RealSequence> real = {
        // An overlapped window gets its first WM_SIZE when it is first shown, not from CreateWindowEx.
        {"CreationSendsNcCreateAndCreateBeforeReturning", {Sent(WM_NCCREATE), Sent(WM_CREATE), Mark("created")}},
        // A window whose WM_CREATE fails is taken apart without WM_DESTROY.
        {"CreateAnsweringMinusOneDestroysTheWindow",
         {Sent(WM_NCCREATE), Sent(WM_CREATE), Sent(WM_NCDESTROY), Mark("creation failed")}},
    };
    return real;
}

// The sequence the real system gives for a case: the table's unless listed above.
const std::vector<Expected>& OnWindows(const SequenceCase& c) {
    for (const RealSequence& r : RealSequences()) {
        if (std::string(r.name) == c.name) return r.expected;
    }
    return c.expected;
}

class Win32SequenceTest : public ::testing::TestWithParam<SequenceCase> {
protected:
    static void SetUpTestSuite() { Harness::RegisterTestClass(); }
    Win32Driver driver;
};

TEST_P(Win32SequenceTest, MatchesTheTable) {
    Harness harness(driver);
    GetParam().run(harness);
    // The messages that the table names are the ones compared, also where the real sequence lacks some.
    EXPECT_TRUE(SameSequence(OnWindows(GetParam()), NamedIn(GetParam().expected, harness.SeenMessages())));
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32SequenceTest, ::testing::ValuesIn(SequenceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every real sequence listed belongs to a case of the table.
TEST(Win32SequenceTable, EveryRealSequenceNamesACase) {
    const std::vector<SequenceCase> cases = SequenceCases();
    for (const RealSequence& r : RealSequences()) {
        const bool named = std::any_of(cases.begin(), cases.end(),
                                       [&](const SequenceCase& c) { return c.name == std::string(r.name); });
        EXPECT_TRUE(named) << r.name;
    }
}

// The comparison itself keeps what it must: a case's own messages, whatever else the system sends.
TEST(Win32SequenceFilter, KeepsTheNamedMessagesAndTheMarks) {
    const std::vector<Expected> expected = {Sent(WM_SHOWWINDOW, 1), Mark("was hidden"), Posted(WM_PAINT)};
    const std::vector<Seen> seen = {{WM_SHOWWINDOW, Delivery::Sent, 1, 0, {}},
                                    {0x0046 /* WM_WINDOWPOSCHANGING */, Delivery::Sent, 0, 0, {}},
                                    {WM_SETFOCUS, Delivery::Sent, 0, 0, {}},
                                    {0, Delivery::Mark, 0, 0, "was hidden"},
                                    {WM_PAINT, Delivery::Posted, 0, 0, {}}};
    const std::vector<Seen> named = NamedIn(expected, seen);
    ASSERT_EQ(named.size(), 3u);
    EXPECT_TRUE(SameSequence(expected, named));
    EXPECT_FALSE(SameSequence(expected, NamedIn({Sent(WM_SHOWWINDOW, 1), Mark("was hidden"), Sent(WM_SETFOCUS),
                                                 Posted(WM_PAINT)},
                                                seen)));
}

}  // namespace
