// SPDX-License-Identifier: MIT
// The three screens. Each redraws its whole frame into the back buffer, background first, then its texts in a
// fixed order at fixed places (right-aligned: x is the left column of the last character), and presents it.
#include "game/screen_layouts.h"

#include <cstdint>
#include <cstdio>

#include "game/game_window.h"
#include "render/blit.h"

namespace tovelmi {

namespace {

constexpr std::uint32_t kGradientTop = 0xFF646464u;
constexpr std::uint32_t kGradientBottom = 0xFFC8C8C8u;
constexpr std::int32_t kAdvance = 11;

// Truncation toward zero of the accuracy; a value beyond the 32-bit range (or not a number) gives the
// processor's "integer indefinite" 0x80000000 rather than undefined behaviour.
std::int32_t TruncateToInt(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

void FormatTime(char* buffer, std::size_t size, std::uint32_t milliseconds) {
    // Unsigned divisions; every quotient fits in an int (the hours are at most 1193), so "%d" shows it as is.
    const std::uint32_t hours = milliseconds / 3600000u;
    const std::uint32_t minutes = (milliseconds % 3600000u) / 60000u;
    const std::uint32_t seconds = (milliseconds % 60000u) / 1000u;
    const std::uint32_t hundredths = (milliseconds % 1000u) / 10u;
    std::snprintf(buffer, size, "%d:%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes),
                  static_cast<int>(seconds), static_cast<int>(hundredths));
}

void FormatProblem(char* buffer, std::size_t size, const Problem& problem) {
    std::snprintf(buffer, size, "%d x %d =", problem.firstFactor, problem.secondFactor);
}

void FormatAccuracy(char* buffer, std::size_t size, double accuracy) {
    std::snprintf(buffer, size, "%02.02f%%", accuracy);
}

void GameWindow::DrawTitle() {
    FillGradient(*backBuffer, kGradientTop, kGradientBottom, 0, 0, backBuffer->width, backBuffer->height);
    DrawString(kTitleName, kAdvance, 200, 0);
    DrawString(kTitlePrompt, kAdvance, 245, 32);
    Present();
}

void GameWindow::DrawPlay() {
    char text[64];
    FillGradient(*backBuffer, kGradientTop, kGradientBottom, 0, 0, backBuffer->width, backBuffer->height);

    // problemIndex stays inside the deck while this screen is current; the bounds keep the deck reads inside
    // it all the same.
    const Drill& run = drill;
    const std::int32_t problemIndex = run.problemIndex;
    if (problemIndex >= 0 && problemIndex < run.Length()) {
        const Problem& current = run.deck[static_cast<std::size_t>(problemIndex)];
        FormatProblem(text, sizeof text, current);
        DrawString(text, kAdvance, 70, 17);
    }
    std::snprintf(text, sizeof text, "%d", run.digitA + 10 * run.digitB);
    DrawString(text, kAdvance, 100, 17);
    if (problemIndex > 0 && problemIndex <= run.Length()) {
        const Problem& last = run.deck[static_cast<std::size_t>(problemIndex - 1)];
        FormatProblem(text, sizeof text, last);
        DrawString(text, kAdvance, 70, 0);
        std::snprintf(text, sizeof text, "%d", last.product);
        DrawString(text, kAdvance, 100, 0);
    }
    const std::uint32_t now = timeGetTime();
    drill.NoteFrame(now);
    FormatTime(text, sizeof text, now - run.runStart);
    DrawString(text, kAdvance, 240, 45);
    std::snprintf(text, sizeof text, "%d%% %d", TruncateToInt(run.accuracy), problemIndex);
    DrawString(text, kAdvance, 240, 0);
    Present();
}

void GameWindow::DrawResults() {
    // Room for any accuracy: "%f" of the largest double alone is 316 characters.
    char text[512];
    const std::uint32_t t = drill.runTime;
    FillGradient(*backBuffer, kGradientTop, kGradientBottom, 0, 0, backBuffer->width, backBuffer->height);
    if (t != 0) DrawString("CLEAR!", kAdvance, 60, 16);
    // The record rule, applied here; a new record is saved once the frame is on the screen.
    const bool newRecord = TakeRecord();
    if (t == bestTime && !drill.practice) DrawString("New Score!", kAdvance, 120, 48);
    if (t > 100) {
        FormatTime(text, sizeof text, t);
        DrawString(text, kAdvance, 240, 16);
    }
    std::snprintf(text, sizeof text, "HI %02.02f%%", bestAccuracy);
    DrawString(text, kAdvance, 240, 32);
    FormatTime(text, sizeof text, bestTime);
    DrawString(text, kAdvance, 240, 48);
    if (t > 100) {
        FormatAccuracy(text, sizeof text, drill.accuracy);
        DrawString(text, kAdvance, 240, 0);
    }
    Present();
    if (newRecord) SaveRecords();
}

}  // namespace tovelmi
