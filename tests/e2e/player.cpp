// SPDX-License-Identifier: MIT
// Between answers the player waits for the next problem to appear: the 81 problems of a run are distinct, so
// a changed problem text is the sign that the previous answer was taken.
#include "player.h"

#include <thread>
#include <cstdio>
#include <set>

#include "child_process.h"
#include "x_window.h"

namespace tovelmi::e2e {

using namespace test_support;

using namespace std::chrono_literals;

namespace {

// Plays a run by reading problems off the window and typing their products. For each problem
// PlayRun has WaitForFrame poll Capture until a complete frame with a new problem comes, turns
// that frame into text, compares the text with the counts kept in the report, and only then types
// the digits. The counts go up after a successful tap, so they describe what the next problem's
// screen must show. The display, keyboard and reader are borrowed and must outlive the player.
std::string ProblemText(int a, int b) { return std::to_string(a) + " x " + std::to_string(b) + " ="; }

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

Player::Player(Display* display, Window window, Keyboard& keyboard, const ScreenText& reader)
    : display_(display), window_(window), keyboard_(keyboard), reader_(reader) {}

std::optional<Frame> Player::Capture() const {
    auto frame = CaptureClient(display_, window_);
    // A view of scale 1 at the origin with width 0 counts as not enlarged, and the frame goes out
    // as captured. A failed capture also leaves here, before the frame is dereferenced below.
    if (!frame || (view_.scale == 1 && view_.x == 0 && view_.y == 0 && view_.width == 0)) return frame;
    return ScaledPicture(*frame, view_);
}

std::optional<Frame> Player::WaitForFrame(const std::function<bool(const Frame&)>& accept,
                                          std::chrono::milliseconds timeout, Frame* last) const {
    std::optional<Frame> found;
    WaitUntil(timeout, [&] {
        auto frame = Capture();
        // A failed capture is neither a match nor an end to the wait, and it leaves `last` holding
        // the latest frame that could be read.
        if (!frame) return false;
        if (accept(*frame)) {
            found = std::move(frame);
            return true;
        }
        // The frame may be moved away only here, after `accept` has looked at it and turned it
        // down.
        if (last) *last = std::move(*frame);
        return false;
    }, lookInterval_);
    return found;
}

bool Player::WaitForSteadyFrame(const Frame& expected, std::chrono::milliseconds timeout,
                                std::chrono::milliseconds hold, Frame* last) const {
    bool equal = WaitForFrame([&](const Frame& f) { return f == expected; }, timeout, last).has_value();
    if (equal && hold > std::chrono::milliseconds(0)) {
        // Held: every frame captured during `hold` must be the expected one.
        if (auto differing = WaitForFrame([&](const Frame& f) { return !(f == expected); }, hold)) {
            equal = false;
            if (last) *last = std::move(*differing);
        }
    }
    return equal;
}

RunReport Player::PlayRun(const RunPlan& plan) {
    RunReport report;
    bool wrongDigitTyped = false;
    std::optional<std::pair<int, int>> previous;
    std::optional<unsigned long long> previousTime;
    // Records the reason and hands back a copy of the report, so `return fail(...)` ends the run
    // with the counts so far and `finished` still false.
    auto fail = [&](const std::string& what) {
        report.failure = "problem " + std::to_string(report.problems.size() + 1) + ": " + what;
        return report;
    };

    // The pad's raw keycodes give digits only under Num Lock, so it is locked once, before the
    // first problem is read.
    if (plan.keypadOnOddProblems && !keyboard_.SetNumLock(true)) return fail("cannot lock Num Lock on");

    for (int index = 0; index < plan.problems; ++index) {
        Frame last;
        // A frame caught while the window was being drawn can hold the new problem and a half-drawn status or
        // time; only a whole frame (a status "<n>% <index>" and a readable time) is taken.
        const std::string progress = "% " + std::to_string(index);
        // For index 1 the status must end in "% 1", as "66% 1" does; the percent sign and space
        // keep "97% 11" from matching. The size test demands at least one character before the
        // percent sign.
        const auto frame = WaitForFrame([&](const Frame& f) {
            const PlayText t = ReadPlay(reader_, f);
            const bool whole = t.status.size() > progress.size() && t.status.ends_with(progress) &&
                               t.status[0] >= '0' && t.status[0] <= '9' && ParseShownTime(t.time).has_value();
            return whole && t.HasProblem() && (!previous || std::pair(t.firstFactor, t.secondFactor) != *previous);
        }, 5s, &last);
        if (!frame) {
            const PlayText t = ReadPlay(reader_, last);
            return fail("no new problem appeared; the screen reads " + Quote(t.lastProblem) + " " +
                        Quote(t.lastAnswer) + " " + Quote(t.status) + " / " + Quote(t.problem) + " " +
                        Quote(t.entry) + " / " + Quote(t.time));
        }
        if (index == 0) report.firstProblemShown = std::chrono::steady_clock::now();
        const PlayText t = ReadPlay(reader_, *frame);
        const int a = t.firstFactor, b = t.secondFactor, product = a * b;

        // What the screen must show before this problem's first key.
        const int shownAccuracy =
            report.digitKeys == 0 ? 0 : static_cast<int>(static_cast<double>(report.creditedKeys) / report.digitKeys * 100.0);
        // If the first product took 3 keys with 2 credited, 2 / 3 * 100 is cut to 66 and the
        // second problem must show "66% 1". Before any key the accuracy is taken as 0, which
        // avoids dividing by zero.
        const std::string status = std::to_string(shownAccuracy) + "% " + std::to_string(index);
        if (t.status != status) return fail("the status reads " + Quote(t.status) + ", expected " + Quote(status));
        if (t.entry != "0") return fail("the entry reads " + Quote(t.entry) + " before any key");
        // On the first problem there is no previous answer, so both parts of the top line must be
        // empty.
        const std::string lastProblem = previous ? ProblemText(previous->first, previous->second) : "";
        const std::string lastAnswer = previous ? std::to_string(previous->first * previous->second) : "";
        if (t.lastProblem != lastProblem || t.lastAnswer != lastAnswer)
            return fail("the top line reads " + Quote(t.lastProblem) + " " + Quote(t.lastAnswer) + ", expected " +
                        Quote(lastProblem) + " " + Quote(lastAnswer));
        const auto shownTime = ParseShownTime(t.time);
        if (!shownTime) return fail("the time reads " + Quote(t.time));
        // Equal times pass, since two problems may be read within the same hundredth; only a
        // smaller time fails.
        if (previousTime && *shownTime < *previousTime) return fail("the time went back to " + Quote(t.time));
        previousTime = shownTime;
        report.problems.emplace_back(a, b);

        std::vector<int> digits;
        // The product must stay below 100, because product / 10 is typed as a single digit key.
        if (product >= 10) {
            // For 7 x 8 = 56 the keys become 6, 5, 6: the wrong tens digit (5 + 1), then the right
            // answer. The flag limits this to one problem in a run.
            if (plan.oneWrongDigit && !wrongDigitTyped) {
                // A tens digit other than the right one: neither it alone nor it with the right tens digit is
                // the product, so only the last two keys solve the problem.
                digits.push_back((product / 10 + 1) % 10);
                wrongDigitTyped = true;
            }
            digits.push_back(product / 10);
        }
        digits.push_back(product % 10);
        // The index counts from 0, so the pad is used for the second, fourth and later
        // even-numbered problems in the order shown.
        const bool keypad = plan.keypadOnOddProblems && index % 2 == 1;
        std::vector<std::string> keys;
        for (int d : digits) keys.push_back(keypad ? keyboard_.KeypadDigit(d) : keyboard_.MainRowDigit(d));
        if (plan.thinkTime.count() > 0) std::this_thread::sleep_for(plan.thinkTime);
        // Checked after the think time and right before typing, because the keys go to whichever
        // window has the focus at that moment.
        if (!HasFocus(display_, window_)) return fail("the window does not have the focus");
        if (!keyboard_.Tap(keys)) return fail("typing failed: " + keyboard_.LastError());
        report.digitKeys += static_cast<int>(digits.size());
        // The wrong digit is in digitKeys but not here. Over 1 x 1 to 9 x 9, 23 products have one
        // digit and 58 have two, so 23 + 116 = 139 keys are credited, against 140 typed with one
        // wrong digit.
        report.creditedKeys += product >= 10 ? 2 : 1;
        previous = std::pair(a, b);
    }

    Frame last;
    const auto results = WaitForFrame([&](const Frame& f) { return ReadResults(reader_, f).clear == "CLEAR!"; }, 5s,
                                      &last);
    if (!results) {
        const PlayText t = ReadPlay(reader_, last);
        report.failure = "the results screen did not appear after the last answer; the screen reads " +
                         Quote(t.status) + " / " + Quote(t.problem) + " " + Quote(t.entry);
        return report;
    }
    report.resultsShown = std::chrono::steady_clock::now();
    report.resultsFrame = *results;
    report.results = ReadResults(reader_, *results);
    report.finished = true;
    std::set<std::pair<int, int>> distinct(report.problems.begin(), report.problems.end());
    // A repeated problem is reported although `finished` is already true, so a caller has to look
    // at `failure` as well.
    if (distinct.size() != static_cast<std::size_t>(plan.problems)) report.failure = "only " + std::to_string(distinct.size()) + " distinct problems";
    return report;
}

}  // namespace tovelmi::e2e
