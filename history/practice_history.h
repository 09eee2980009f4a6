// SPDX-License-Identifier: MIT
// The practice history's text: one header line, then one line per solved problem, the lines of a run together.
// Formatting and parsing are pure (bytes in, bytes or runs out), so the browser build reads the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovelmi {

inline constexpr const char* kHistoryFileName = "History.csv";
// The facts of the times tables: every pair of factors from 1 to 9.
inline constexpr int kFactCount = 81;
inline constexpr std::string_view kHistoryHeader = "run_start,outcome,index,first,second,ms,keys,run_ms\n";

// One solved problem: its index in the run, its factors, the milliseconds from its first frame to the frame
// that accepted it, and every digit key typed while it was current.
struct SolvedProblem {
    std::int32_t index;
    std::int32_t firstFactor;
    std::int32_t secondFactor;
    std::uint32_t milliseconds;
    std::string keys;
};

// A run: its start (UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ"), whether it was finished or abandoned, whether it was
// a practice of chosen facts (outcomes "practice" and "practice-abandoned") rather than a run of all 81, its
// solved problems in order, and a finished run's time as the game's clock took it (the last field of each of
// its rows; 0 when unknown: an abandoned run, or a line written before the field existed).
struct PracticeRun {
    std::string start;
    bool finished = false;
    bool practice = false;
    std::vector<SolvedProblem> problems;
    std::uint32_t runMs = 0;
};

struct PracticeHistory {
    std::vector<PracticeRun> runs;  // oldest first
    std::size_t skippedLines = 0;   // malformed lines, and lines of runs that are not whole
};

std::string FormatRunStart(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                           unsigned second, unsigned millisecond);

// The run's lines, each ended by a line feed; nothing for a run without a solved problem.
std::string FormatRun(const PracticeRun& run);

// Never fails: a malformed line is skipped, and so is a line cut short at the end (no line feed). A run is
// kept only when whole: its lines in a row with indices 0, 1, 2..., no fact twice, and a finished run of all
// the facts has all 81 (a practice asks fewer). A leading part of a run (a trimmed or cut start) is skipped.
// Lines without the run time (seven fields) are read as well.
PracticeHistory ParseHistory(std::string_view text);

// The digits of a product: the keys a solved problem needs.
inline int ProductDigits(std::int32_t product) { return product >= 10 ? 2 : 1; }

}  // namespace tovelmi
