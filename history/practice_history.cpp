// SPDX-License-Identifier: MIT
// The practice history's rows: written by the game one run at a time, read back line by line with every
// field checked, so whatever the file holds, the reader keeps only whole runs.
#include "history/practice_history.h"

#include <cstdio>

namespace tovelmi {

namespace {

// Turns practice runs into comma-separated lines and back. Writing gives one line per solved
// problem, each repeating its run's start, outcome and run time, which is what lets the reader
// group lines again. Reading splits the text at line feeds, checks each line on its own, then
// feeds the rows in file order to a collector that joins neighbouring rows into runs. A run
// reaches the history only when it is closed and passes the whole-run test; lines that fail are
// counted as skipped.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-MM-DDTHH:MM:SS.mmmZ" with each field in its range.
bool IsRunStart(std::string_view text) {
    // A 'd' stands for any digit and every other character must match itself. This check has to
    // come first, because the number helper below subtracts '0' without testing.
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != kShape.size()) return false;
    for (std::size_t k = 0; k < kShape.size(); ++k) {
        if (kShape[k] == 'd' ? !IsDigit(text[k]) : text[k] != kShape[k]) return false;
    }
    auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t k = 0; k < length; ++k) value = value * 10 + (text[at + k] - '0');
        return value;
    };
    const int month = number(5, 2);
    const int day = number(8, 2);
    // Seconds go up to 60 so that a leap second is accepted.
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && number(11, 2) <= 23 && number(14, 2) <= 59 &&
           number(17, 2) <= 60;
}

// A decimal without sign or leading zeros (a lone 0 allowed), at most `limit`.
bool ParseNumber(std::string_view text, std::uint64_t limit, std::uint64_t& value) {
    // Ten digits are enough for 4294967295, the largest limit used here, and keep the 64-bit sum
    // from overflowing before it is compared with the limit.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
    value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= limit;
}

// One checked line. The start is a view into the parsed text, so a row must not outlive that text;
// the keys are copied.
struct Row {
    std::string_view start;
    bool finished;
    bool practice;
    SolvedProblem problem;
    std::uint32_t runMs;
};

bool ParseRow(std::string_view line, Row& row) {
    std::string_view fields[8];
    std::size_t count = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = line.find(',', from);
        // Tested before storing, so a ninth field rejects the line instead of writing past the
        // array.
        if (count == 8) return false;
        fields[count++] = line.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    // Seven fields are the form without a run time; the eighth may be present but empty. Both give
    // a run time of 0.
    if ((count != 7 && count != 8) || !IsRunStart(fields[0])) return false;
    if (fields[1] == "finished" || fields[1] == "practice") {
        row.finished = true;
    } else if (fields[1] == "abandoned" || fields[1] == "practice-abandoned") {
        row.finished = false;
    } else {
        return false;
    }
    row.practice = fields[1].substr(0, 8) == "practice";
    std::uint64_t index = 0, first = 0, second = 0, milliseconds = 0;
    if (!ParseNumber(fields[2], kFactCount - 1, index) || !ParseNumber(fields[3], 9, first) || first == 0 ||
        !ParseNumber(fields[4], 9, second) || second == 0 || !ParseNumber(fields[5], 0xFFFFFFFFu, milliseconds)) {
        return false;
    }
    const std::string_view keys = fields[6];
    for (char c : keys) {
        if (!IsDigit(c)) return false;
    }
    // The keys must have at least as many digits as ProductDigits gives for the product; more are
    // accepted.
    if (keys.size() < static_cast<std::size_t>(ProductDigits(static_cast<std::int32_t>(first * second)))) return false;
    std::uint64_t runMs = 0;
    if (count == 8 && !fields[7].empty() && !ParseNumber(fields[7], 0xFFFFFFFFu, runMs)) return false;
    row.runMs = static_cast<std::uint32_t>(runMs);
    row.start = fields[0];
    row.problem = SolvedProblem{static_cast<std::int32_t>(index), static_cast<std::int32_t>(first),
                                static_cast<std::int32_t>(second), static_cast<std::uint32_t>(milliseconds),
                                std::string(keys)};
    return true;
}

// Holds at most one open run. Rows must come in file order, and Close must follow the last one,
// since a run is stored only on closing.
class RunCollector {
public:
    explicit RunCollector(PracticeHistory& history) : history_(history) {}

    void Add(const Row& row) {
        // The index must equal the number of rows already held, so a gap or a repeated index ends
        // the run even when the start matches. After rows 0, 1 and 2 only index 3 continues.
        const bool continues = open_ && row.start == run_.start && row.finished == run_.finished &&
                               row.runMs == run_.runMs &&
                               row.practice == run_.practice &&
                               row.problem.index == static_cast<std::int32_t>(run_.problems.size());
        if (!continues) {
            Close();
            if (row.problem.index != 0) {  // the rest of a run whose start is missing
                ++history_.skippedLines;
                return;
            }
            open_ = true;
            run_.start = std::string(row.start);
            run_.finished = row.finished;
            run_.runMs = row.runMs;
            run_.practice = row.practice;
            run_.problems.clear();
            for (bool& seen : seen_) seen = false;
        }
        // Factors of 1 to 9 map to slots 0 to 80: 7 x 8 gives 6 * 9 + 7 = 61. ParseRow's range
        // check keeps this inside the array.
        bool& seen = seen_[(row.problem.firstFactor - 1) * 9 + (row.problem.secondFactor - 1)];
        // A fact asked twice spoils the run, but its rows are still collected so that Close can
        // count them all as skipped.
        if (seen) broken_ = true;
        seen = true;
        run_.problems.push_back(row.problem);
    }

    void Close() {
        if (!open_) return;
        // A finished practice may have asked any number of facts; a finished run asks all of them.
        const bool whole =
            !broken_ && (run_.practice || (run_.finished ? run_.problems.size() == kFactCount : run_.problems.size() < kFactCount));
        if (whole) {
            history_.runs.push_back(std::move(run_));
        } else {
            history_.skippedLines += run_.problems.size();
        }
        // The run may just have been moved from, so it is reset before reuse.
        run_ = PracticeRun{};
        open_ = false;
        broken_ = false;
    }

private:
    PracticeHistory& history_;
    PracticeRun run_;
    bool seen_[kFactCount] = {};
    bool open_ = false;
    bool broken_ = false;
};

}  // namespace

std::string FormatRunStart(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                           unsigned second, unsigned millisecond) {
    // The remainders hold each field to its fixed width, so the result has the shape IsRunStart
    // expects.
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", year % 10000u, month % 100u, day % 100u,
                  hour % 100u, minute % 100u, second % 100u, millisecond % 1000u);
    return text;
}

// A run without problems gives an empty string, which AppendRun takes as nothing to write.
std::string FormatRun(const PracticeRun& run) {
    std::string text;
    const char* outcome = run.practice ? (run.finished ? "practice" : "practice-abandoned")
                                       : (run.finished ? "finished" : "abandoned");
    char numbers[80];
    char runTime[16] = "";
    // A run time of 0 is written as an empty last field, which ParseRow reads back as 0.
    if (run.runMs != 0) std::snprintf(runTime, sizeof runTime, "%u", run.runMs);
    for (const SolvedProblem& problem : run.problems) {
        // For 7 x 8 at index 4, solved in 1530 ms, this makes ",finished,4,7,8,1530,"; the keys
        // and the run time follow.
        std::snprintf(numbers, sizeof numbers, ",%s,%d,%d,%d,%u,", outcome, problem.index, problem.firstFactor,
                      problem.secondFactor, problem.milliseconds);
        text += run.start;
        text += numbers;
        text += problem.keys;
        text += ',';
        text += runTime;
        text += '\n';
    }
    return text;
}

PracticeHistory ParseHistory(std::string_view text) {
    PracticeHistory history;
    RunCollector collector(history);
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) {  // cut short: the rest of an interrupted write
            ++history.skippedLines;
            break;
        }
        std::string_view line = text.substr(from, end - from);
        from = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The header constant ends in a line feed that the line no longer has, hence the shortened
        // comparison. A header is neither counted nor closes the open run.
        if (line == kHistoryHeader.substr(0, kHistoryHeader.size() - 1) ||
            line == "run_start,outcome,index,first,second,ms,keys") {  // the header before the run time
            continue;
        }
        Row row;
        if (ParseRow(line, row)) {
            collector.Add(row);
        } else {
            // A bad line ends the open run. If row 40 of a finished run is damaged, the 40 rows
            // before it fail the whole-run test and the 40 after it are skipped one by one, so all
            // 81 count as skipped.
            collector.Close();
            ++history.skippedLines;
        }
    }
    // No further row will close the last run, so it is closed here.
    collector.Close();
    return history;
}

}  // namespace tovelmi
