// SPDX-License-Identifier: MIT
// The practice report: which facts are slow (a 9 x 9 map of median solving times over the last runs, the ten
// slowest facts) and the run times and accuracies of every finished run, as one self-contained HTML page
// (inline style and SVG, no script, nothing fetched). Pure: the history's text in, the page's text out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/practice_history.h"

namespace tovelmi {

inline constexpr std::size_t kReportRecentRuns = 10;  // the runs the map covers, finished, abandoned or practice
inline constexpr std::size_t kReportSlowest = 10;
// The map's colour scale: green at or below the fast time, yellow halfway, red at or above the slow time.
inline constexpr std::uint32_t kReportFastMs = 800;
inline constexpr std::uint32_t kReportSlowMs = 4000;

struct FactSummary {
    std::int32_t firstFactor;
    std::int32_t secondFactor;
    std::uint32_t tries;      // times it was solved in the recent runs
    std::uint32_t wrongKeys;  // digit keys typed for it beyond the ones its product needs
    std::uint32_t medianMs;   // of its solving times; the lower middle and upper middle averaged, rounded down
};

struct RunSummary {
    std::string start;
    std::uint32_t timeMs;    // its run time (for a history without it, the sum of its solving times)
    std::uint32_t digitKeys;  // every digit key typed in the run
    double accuracy;          // the keys its products need over the keys typed, in percent
};

struct ReportSummary {
    std::size_t runs = 0;
    std::size_t finishedRuns = 0;  // full runs finished; practice runs are counted apart
    std::size_t practiceRuns = 0;
    std::size_t recentRuns = 0;
    std::size_t skippedLines = 0;
    FactSummary facts[kFactCount];       // first factor major: [(first - 1) * 9 + (second - 1)]
    std::vector<FactSummary> slowest;    // tried facts, slowest median first, ties by the factors
    std::vector<RunSummary> finished;    // oldest first
};

struct Rgb {
    int red, green, blue;
};

ReportSummary SummariseHistory(const PracticeHistory& history);
// The colour of a fact's cell for its median time.
Rgb FactColour(std::uint32_t medianMs);
// "1.23 s": seconds with the hundredths cut off as the game's clock shows them.
std::string SecondsText(std::uint32_t milliseconds);

// The report as a part of a page (a style element and a section, every rule scoped to the section), for a
// page that shows it below something else, and as a whole HTML document.
std::string RenderReportSection(const ReportSummary& summary);
// The style element of both: its rules are scoped to sections of class "tovelmi-report".
const char* ReportStyle();
std::string RenderReportDocument(const ReportSummary& summary);

// From the history's bytes to the whole document.
std::string MakeReport(std::string_view historyText);

}  // namespace tovelmi
