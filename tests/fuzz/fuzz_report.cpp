// SPDX-License-Identifier: MIT
// Fuzz target: the practice report made from a history of arbitrary bytes. Checked: the page is one whole
// HTML document of valid UTF-8 with no script and nothing of the input unescaped (no '<' of the input opens
// a tag: every tag the page has is one of the report's own), and the summary agrees with the parse.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "history/practice_history.h"
#include "report/practice_report.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "report maker: %s\n", what);
    std::abort();
}

bool ValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        if (extra == 9 || (extra > 0 && i + extra >= text.size())) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

// The names of the tags the report writes, taken from the page of an empty history and of a full one.
std::set<std::string> TagNames(std::string_view page) {
    std::set<std::string> names;
    for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
        std::size_t end = at + 1;
        if (end < page.size() && (page[end] == '/' || page[end] == '!')) ++end;
        std::size_t stop = end;
        while (stop < page.size() && ((page[stop] >= 'a' && page[stop] <= 'z') || (page[stop] >= 'A' && page[stop] <= 'Z') ||
                                      (page[stop] >= '0' && page[stop] <= '9'))) {
            ++stop;
        }
        names.insert(std::string(page.substr(end, stop - end)));
    }
    return names;
}

std::set<std::string> ownTags;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string history(tovelmi::kHistoryHeader);
    tovelmi::PracticeRun run;
    run.start = tovelmi::FormatRunStart(2024, 1, 1, 0, 0, 0, 0);
    run.finished = true;
    for (int k = 0; k < 81; ++k) {
        const int a = k / 9 + 1;
        const int b = k % 9 + 1;
        run.problems.push_back(tovelmi::SolvedProblem{k, a, b, static_cast<std::uint32_t>(300 + 50 * k),
                                                      std::to_string(a * b) + (k % 7 == 0 ? "1" : "")});
    }
    history += tovelmi::FormatRun(run);
    ownTags = TagNames(tovelmi::MakeReport(history));
    for (const std::string& name : TagNames(tovelmi::MakeReport(""))) ownTags.insert(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string page = tovelmi::MakeReport(text);
    if (page.rfind("<!DOCTYPE html>\n", 0) != 0) Fail("the page does not start as a document");
    if (page.size() < 8 || page.compare(page.size() - 8, 8, "</html>\n") != 0) Fail("the page does not end");
    if (!ValidUtf8(page)) Fail("the page is not valid UTF-8");
    for (const std::string& name : TagNames(page)) {
        if (ownTags.count(name) == 0) Fail(("a tag that is not the report's own: " + name).c_str());
    }
    if (page.find("<script") != std::string::npos) Fail("the page has a script");

    const tovelmi::PracticeHistory parsed = tovelmi::ParseHistory(text);
    const tovelmi::ReportSummary summary = tovelmi::SummariseHistory(parsed);
    if (summary.runs != parsed.runs.size()) Fail("the summary counts other runs than the parse kept");
    if (summary.finishedRuns > summary.runs || summary.finished.size() != summary.finishedRuns) {
        Fail("the finished runs do not add up");
    }
    if (summary.skippedLines != parsed.skippedLines) Fail("the skipped lines do not agree");
    for (const tovelmi::RunSummary& run : summary.finished) {
        if (!(run.accuracy >= 0.0 && run.accuracy <= 100.0)) Fail("an accuracy outside 0 to 100");
    }
    return 0;
}
