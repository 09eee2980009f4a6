// SPDX-License-Identifier: MIT
// The reports for a page that shows them (the browser's): the practice report's section below the game, the
// history's path, and the class report of files handed in one at a time. Apart from the commands, so a page
// links none of the command line's file handling.
#include <string>
#include <utility>
#include <vector>

#include "app/report_command.h"
#include "history/history_file.h"
#include "report/class_report.h"
#include "report/practice_report.h"

namespace tovelmi {

namespace {

std::vector<LearnerSummary>& PendingLearners() {
    static std::vector<LearnerSummary> learners;
    return learners;
}

}  // namespace

void AddClassReportFile(std::string_view fileName, std::string_view content, bool readable) {
    LearnerFile learner;
    learner.name = LearnerName(fileName);
    if (readable) {
        learner.text = std::string(content);
    } else {
        learner.unreadable = content.empty() ? std::string("it could not be read") : std::string(content);
    }
    PendingLearners().push_back(SummariseLearner(learner));
}

std::string TakeClassReport() {
    std::vector<LearnerSummary> learners;
    learners.swap(PendingLearners());
    return RenderClassReportDocument(SummariseLearners(std::move(learners)));
}

std::uint32_t HistoryReadLimit() { return kHistoryReadLimit; }

std::string HistoryFilePath() { return HistoryPath(); }

std::string RenderHistoryReportSection() {
    bool found = false;
    const std::string history = ReadHistoryText(HistoryPath(), found);
    return RenderReportSection(SummariseHistory(ParseHistory(history)));
}

bool IsHistoryPath(const char* path) {
    static const std::string history = HistoryPath();
    return path != nullptr && !history.empty() && history == path;
}

}  // namespace tovelmi
