// SPDX-License-Identifier: MIT
// A player for the real window: it reads the current problem off the screen, types the product (on the main
// row or the numeric pad, with one wrong digit first if asked) and checks, problem after problem, what the
// play screen shows against its own count of keys, until the results screen appears.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame.h"
#include "keyboard.h"
#include "frame.h"
#include "support/screen_text.h"
#include "support/screens.h"

namespace tovelmi::e2e {

struct RunPlan {
    bool oneWrongDigit = true;  // typed before the first two-digit product
    bool keypadOnOddProblems = true;
    int problems = 81;  // the run's length: a practice asks fewer
    // Time taken over each problem before its keys are typed (none unless set), for a human pace.
    std::chrono::milliseconds thinkTime{0};
};

struct RunReport {
    bool finished = false;
    std::string failure;  // the first thing that went wrong, empty when nothing did
    int digitKeys = 0;
    int creditedKeys = 0;
    std::vector<std::pair<int, int>> problems;  // in the order they were shown
    Frame resultsFrame;
    test_support::ResultsText results;
    std::chrono::steady_clock::time_point firstProblemShown;
    std::chrono::steady_clock::time_point resultsShown;
    double Accuracy() const { return static_cast<double>(creditedKeys) / digitKeys * 100.0; }
};

class Player {
public:
    Player(Display* display, Window window, Keyboard& keyboard, const test_support::ScreenText& reader);

    // How often the player looks at the screen while it waits for something to appear (2 ms unless set).
    void SetLookInterval(std::chrono::milliseconds interval) { lookInterval_ = interval; }

    // Where the picture lies in the window when it is shown enlarged (see ScaledPicture); Capture then answers
    // the picture at its own size.
    void SetView(const PictureView& view) { view_ = view; }
    std::optional<Frame> Capture() const;
    // Captures frames until one satisfies `accept` (answering it) or the timeout passes (answering nothing;
    // `last` then holds the last frame captured, if any).
    std::optional<Frame> WaitForFrame(const std::function<bool(const Frame&)>& accept,
                                      std::chrono::milliseconds timeout, Frame* last = nullptr) const;

    // Waits for a frame equal to `expected` and, with `hold`, for every frame captured during `hold` after it
    // to be equal too; `last` then holds the last differing frame, if any.
    bool WaitForSteadyFrame(const Frame& expected, std::chrono::milliseconds timeout, std::chrono::milliseconds hold,
                            Frame* last) const;

    // Plays a whole run from the play screen's first problem (Enter already typed) to the results screen.
    RunReport PlayRun(const RunPlan& plan);

private:
    Display* display_;
    Window window_;
    Keyboard& keyboard_;
    const test_support::ScreenText& reader_;
    std::chrono::milliseconds lookInterval_{2};
    PictureView view_;
};

}  // namespace tovelmi::e2e
