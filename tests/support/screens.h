// SPDX-License-Identifier: MIT
// The three screens as a player reads them: every text at its place, read through the font atlas.
#pragma once

#include <optional>
#include <string>

#include "support/picture.h"
#include "support/screen_text.h"

namespace tovelmi::test_support {

struct TitleText {
    std::string title;   // at x 200, y 0
    std::string prompt;  // at x 245, y 32
    bool IsTitle() const { return title == "Quorvantelisma" && prompt == "Hit enter key to start."; }
};
TitleText ReadTitle(const ScreenText& reader, const Picture& frame);

struct PlayText {
    std::string problem;      // "a x b =" at x 70, y 17
    std::string entry;        // at x 100, y 17
    std::string lastProblem;  // at x 70, y 0
    std::string lastAnswer;   // at x 100, y 0
    std::string status;       // "accuracy% solved" at x 240, y 0
    std::string time;         // at x 240, y 45
    int firstFactor = 0;      // of `problem`, 0 when it does not read as one
    int secondFactor = 0;
    bool HasProblem() const { return firstFactor != 0; }
};
PlayText ReadPlay(const ScreenText& reader, const Picture& frame);

struct ResultsText {
    std::string runAccuracy;     // at x 240, y 0
    std::string clear;           // "CLEAR!" at x 60, y 16
    std::string runTime;         // at x 240, y 16
    std::string recordAccuracy;  // "HI ..." at x 240, y 32
    std::string newScore;        // "New Score!" at x 120, y 48
    std::string recordTime;      // at x 240, y 48
};
ResultsText ReadResults(const ScreenText& reader, const Picture& frame);

// A time as the screens show it ("h:mm:ss:hh"), in hundredths of a second; nothing when it does not parse.
std::optional<unsigned long long> ParseShownTime(const std::string& text);
// How the screens format a millisecond count and an accuracy.
std::string FormatTime(unsigned milliseconds);
std::string FormatPercent(double accuracy);  // "%02.02f%%"

}  // namespace tovelmi::test_support
