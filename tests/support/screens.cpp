// SPDX-License-Identifier: MIT
// Text positions are those of the screens' layout: the x of a text is the left column of its last cell.
#include "support/screens.h"

#include <cstdio>

namespace tovelmi::test_support {

// Reads the texts of a screen at fixed cells, and converts the times and percentages shown there
// to and from numbers. A place that shows no readable text gives an empty string.
TitleText ReadTitle(const ScreenText& reader, const Picture& frame) {
    return {reader.ReadText(frame, 200, 0), reader.ReadText(frame, 245, 32)};
}

PlayText ReadPlay(const ScreenText& reader, const Picture& frame) {
    PlayText t;
    t.problem = reader.ReadText(frame, 70, 17, 7);
    // Two cells start at 100 and 89; a third, at 78, would cut into the last cell of the problem,
    // columns 70 to 80.
    t.entry = reader.ReadText(frame, 100, 17, 2);
    t.lastProblem = reader.ReadText(frame, 70, 0, 7);
    t.lastAnswer = reader.ReadText(frame, 100, 0, 2);
    t.status = reader.ReadText(frame, 240, 0, 8);
    t.time = reader.ReadText(frame, 240, 45, 16);
    int a = 0, b = 0;
    char tail = 0;
    // "7 x 8 =" yields 7, 8 and '='. Anything else leaves both factors 0, which HasProblem reports
    // as no problem.
    if (std::sscanf(t.problem.c_str(), "%d x %d %c", &a, &b, &tail) == 3 && tail == '=' && a >= 1 && a <= 9 &&
        b >= 1 && b <= 9) {
        t.firstFactor = a;
        t.secondFactor = b;
    }
    return t;
}

ResultsText ReadResults(const ScreenText& reader, const Picture& frame) {
    ResultsText t;
    t.runAccuracy = reader.ReadText(frame, 240, 0);
    t.clear = reader.ReadText(frame, 60, 16);
    t.runTime = reader.ReadText(frame, 240, 16);
    t.recordAccuracy = reader.ReadText(frame, 240, 32);
    t.newScore = reader.ReadText(frame, 120, 48);
    t.recordTime = reader.ReadText(frame, 240, 48);
    return t;
}

std::optional<unsigned long long> ParseShownTime(const std::string& text) {
    unsigned long long h = 0;
    unsigned m = 0, s = 0, c = 0;
    int used = 0;
    // %n does not count as a conversion, but it stores the length consumed, so text after the
    // hundredths is rejected.
    if (std::sscanf(text.c_str(), "%llu:%2u:%2u:%2u%n", &h, &m, &s, &c, &used) != 4 ||
        used != static_cast<int>(text.size()) || m > 59 || s > 59 || c > 99)
        return std::nullopt;
    // "0:01:02:34" is 62 seconds and 34 hundredths, which gives 6234.
    return ((h * 60 + m) * 60 + s) * 100 + c;
}

std::string FormatTime(unsigned t) {
    char text[32];
    // 3723456 ms gives "1:02:03:45"; the last millisecond digit is cut off, not rounded.
    std::snprintf(text, sizeof text, "%u:%02u:%02u:%02u", t / 3600000, t % 3600000 / 60000, t % 60000 / 1000,
                  t % 1000 / 10);
    return text;
}

std::string FormatPercent(double accuracy) {
    char text[32];
    // The shortest number, "0.00", is already wider than the minimum of two, so 5 prints as
    // "5.00%".
    std::snprintf(text, sizeof text, "%02.02f%%", accuracy);
    return text;
}

}  // namespace tovelmi::test_support
