// SPDX-License-Identifier: MIT
// The class report: many learners' practice histories (one file each) in one self-contained page: the class's
// 9 x 9 map (each fact coloured by the median of the learners' own median times, with how many learners find
// it slow), one row per learner, and the facts the class finds slowest with the learners who find them so.
// Pure, as the practice report: the files' names and bytes in, the page's text out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/practice_report.h"

namespace tovelmi {

// A fact is slow for a learner whose median time for it is above this, or who never solved it.
inline constexpr std::uint32_t kClassSlowMs = 4000;
inline constexpr std::size_t kClassSlowest = 10;
inline constexpr std::size_t kLearnerSlowest = 5;

// One file handed to the class report: the learner's name and the history's text, or the reason it could
// not be read (then the text is not looked at).
struct LearnerFile {
    std::string name;
    std::string text;
    std::string unreadable;  // empty when the file was read
};

struct LearnerSummary {
    std::string name;
    std::string unreadable;
    ReportSummary report;  // the learner's own practice report's numbers
    bool usable() const { return unreadable.empty() && report.runs > 0; }
};

struct ClassFact {
    std::int32_t firstFactor;
    std::int32_t secondFactor;
    std::size_t solvedBy;           // learners with a median time for it
    std::uint32_t medianMs;         // the median of those learners' medians (when solvedBy > 0)
    std::vector<std::string> slowFor;  // the usable learners who find it slow, in the learners' order
};

struct ClassSummary {
    std::vector<LearnerSummary> learners;  // in the order given
    std::size_t usableLearners = 0;
    ClassFact facts[81];                   // first factor major
    std::vector<int> slowest;              // indices into facts: most learners finding it slow first, then
                                           // the slower median
};

// One learner's numbers, so a caller reading many files keeps only one file's text at a time.
LearnerSummary SummariseLearner(const LearnerFile& file);
ClassSummary SummariseLearners(std::vector<LearnerSummary> learners);
ClassSummary SummariseClass(const std::vector<LearnerFile>& files);
std::string RenderClassReportDocument(const ClassSummary& summary);
std::string MakeClassReport(const std::vector<LearnerFile>& files);

// A learner's name from a history file's path: the file's name without ".csv", or the name of its folder when
// the file is called History.csv.
std::string LearnerName(std::string_view path);

}  // namespace tovelmi
