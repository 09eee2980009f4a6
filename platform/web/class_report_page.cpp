// SPDX-License-Identifier: MIT
// The page's side of the learner's files: the history's path (for "Save my practice file"), and the class
// report made in the page from the files a teacher picked, by the same report library as `tovelmi
// --class-report`, so both give the same page for the same files. The page hands each file in through one
// buffer (its name's bytes, then its newest bytes, as much as the program's own reader takes of a file).
// Compiled into the program itself, beside main.cpp, as it reaches the report library.
#include <emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "report/class_report.h"

namespace {

std::vector<tovelmi::LearnerFile> learners;
std::string buffer;
std::string page;
std::string historyPath;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* TovelmiHistoryFilePath() {
    historyPath = tovelmi::HistoryPath();
    return historyPath.c_str();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t TovelmiHistoryReadLimit() { return tovelmi::kHistoryReadLimit; }

// Room for the next file: its name's bytes, then its text (or, for a file that could not be read, the reason).
EMSCRIPTEN_KEEPALIVE char* TovelmiClassFileBuffer(std::uint32_t size) {
    buffer.assign(size, '\0');
    return buffer.data();
}

EMSCRIPTEN_KEEPALIVE void TovelmiAddClassFile(std::uint32_t nameLength, int readable) {
    if (nameLength > buffer.size()) nameLength = static_cast<std::uint32_t>(buffer.size());
    tovelmi::LearnerFile learner;
    learner.name = tovelmi::LearnerName(buffer.substr(0, nameLength));
    (readable ? learner.text : learner.unreadable) = buffer.substr(nameLength);
    if (!readable && learner.unreadable.empty()) learner.unreadable = "it could not be read";
    learners.push_back(std::move(learner));
    buffer.clear();
}

// The page from the files handed in since the last one; its length from TovelmiClassReportLength.
EMSCRIPTEN_KEEPALIVE const char* TovelmiMakeClassReport() {
    page = tovelmi::MakeClassReport(learners);
    learners.clear();
    return page.c_str();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t TovelmiClassReportLength() { return static_cast<std::uint32_t>(page.size()); }

}  // extern "C"
