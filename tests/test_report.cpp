// SPDX-License-Identifier: MIT
// The practice report: its numbers from the scripted history against a computation of their own here, the
// page's cells, and that the page needs nothing outside itself; and `--report` writing it from the history
// beside the records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/report_command.h"
#include "platform/headless/headless.h"
#include "report/practice_report.h"
#include "report/scripted_history.h"
#include "support/fresh_process.h"
#include "support/scratch_folder.h"

namespace tovelmi {
namespace {

namespace fs = std::filesystem;

// The scripted history read with nothing of the program's reader: split at line feeds and commas.
struct PlainRow {
    std::string start, outcome;
    int index, first, second;
    std::uint32_t ms;
    std::string keys;
};

std::vector<PlainRow> PlainRows(const std::string& text) {
    std::vector<PlainRow> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) f.push_back(field);
        rows.push_back(PlainRow{f[0], f[1], std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]),
                                static_cast<std::uint32_t>(std::stoul(f[5])), f[6]});
    }
    return rows;
}

TEST(Report, NumbersEqualAComputationOfTheirOwn) {
    const std::string text = scripted::ScriptedHistory();
    const std::vector<PlainRow> rows = PlainRows(text);
    std::vector<std::string> runs;  // run starts in order
    for (const PlainRow& row : rows) {
        if (runs.empty() || runs.back() != row.start) runs.push_back(row.start);
    }
    ASSERT_EQ(runs.size(), 14u);
    const std::vector<std::string> recent(runs.end() - 10, runs.end());

    std::map<std::pair<int, int>, std::vector<std::uint32_t>> times;
    std::map<std::pair<int, int>, std::uint32_t> wrong;
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> finished;  // start: time, keys
    for (const PlainRow& row : rows) {
        if (std::find(recent.begin(), recent.end(), row.start) != recent.end()) {
            times[{row.first, row.second}].push_back(row.ms);
            wrong[{row.first, row.second}] +=
                static_cast<std::uint32_t>(row.keys.size() - std::to_string(row.first * row.second).size());
        }
        if (row.outcome == "finished") {
            finished[row.start].first += row.ms;
            finished[row.start].second += static_cast<std::uint32_t>(row.keys.size());
        }
    }
    auto median = [](std::vector<std::uint32_t> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };

    const ReportSummary summary = SummariseHistory(ParseHistory(text));
    EXPECT_EQ(summary.runs, 14u);
    EXPECT_EQ(summary.finishedRuns, 12u);
    EXPECT_EQ(summary.recentRuns, 10u);
    EXPECT_EQ(summary.skippedLines, 0u);
    std::vector<std::pair<std::uint32_t, std::pair<int, int>>> bySlowness;
    for (int first = 1; first <= 9; ++first) {
        for (int second = 1; second <= 9; ++second) {
            const FactSummary& fact = summary.facts[(first - 1) * 9 + second - 1];
            const auto& t = times[{first, second}];
            ASSERT_FALSE(t.empty());
            EXPECT_EQ(fact.tries, t.size()) << first << " x " << second;
            EXPECT_EQ(fact.medianMs, median(t)) << first << " x " << second;
            EXPECT_EQ(fact.wrongKeys, (wrong[{first, second}])) << first << " x " << second;
            bySlowness.push_back({median(t), {first, second}});
        }
    }
    std::sort(bySlowness.begin(), bySlowness.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    ASSERT_EQ(summary.slowest.size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(summary.slowest[k].medianMs, bySlowness[k].first);
        EXPECT_EQ(summary.slowest[k].firstFactor, bySlowness[k].second.first);
        EXPECT_EQ(summary.slowest[k].secondFactor, bySlowness[k].second.second);
    }
    ASSERT_EQ(summary.finished.size(), 12u);
    std::size_t k = 0;
    for (const std::string& start : runs) {
        if (!finished.count(start)) continue;
        EXPECT_EQ(summary.finished[k].start, start);
        EXPECT_EQ(summary.finished[k].timeMs, finished[start].first);
        EXPECT_DOUBLE_EQ(summary.finished[k].accuracy, 139.0 / finished[start].second * 100.0);
        ++k;
    }
}

TEST(Report, ColoursRunFromGreenThroughYellowToRed) {
    const struct {
        std::uint32_t ms;
        Rgb colour;
    } cases[] = {{0, {46, 158, 79}},     {800, {46, 158, 79}},   {2400, {232, 197, 71}},
                 {1600, {139, 178, 75}}, {4000, {214, 69, 65}}, {90000, {214, 69, 65}}};
    for (const auto& c : cases) {
        const Rgb got = FactColour(c.ms);
        EXPECT_EQ(got.red, c.colour.red) << c.ms;
        EXPECT_EQ(got.green, c.colour.green) << c.ms;
        EXPECT_EQ(got.blue, c.colour.blue) << c.ms;
    }
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(Report, PageHasTheGridTheSlowestAndTheChartAndNeedsNothingOutside) {
    const std::string page = MakeReport(scripted::ScriptedHistory());
    EXPECT_EQ(Count(page, "<td class=\"fact"), 81u);
    EXPECT_EQ(Count(page, "<td class=\"fact untried"), 0u);
    EXPECT_EQ(Count(page, "<circle class=\"run-time\""), 12u);
    EXPECT_EQ(Count(page, "<circle class=\"run-accuracy\""), 12u);
    EXPECT_EQ(Count(page, "<tr data-first="), 10u);
    std::string lower = page;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* outside : {"<script", "javascript:", "http:", "https:", "src=", "href=", "url(", "@import",
                                "<link", "<iframe", "<object", "<embed", " on"}) {
        EXPECT_EQ(Count(lower, outside), 0u) << outside;
    }
}

TEST(Report, WithoutAHistoryThePageSaysSo) {
    for (const std::string& text : {std::string(), std::string(kHistoryHeader), std::string("garbage\n")}) {
        const std::string page = MakeReport(text);
        EXPECT_NE(page.find("No practice history yet"), std::string::npos);
        EXPECT_EQ(Count(page, "<td class=\"fact untried"), 81u);
        EXPECT_NE(page.find("No finished run yet."), std::string::npos);
    }
}

// `--report`: the history beside the executable, the page where it was asked for (the folder it was given in).
TEST(ReportCommand, WritesThePageFromTheHistoryBesideTheRecords) {
    test_support::StartAsFreshProcess();
    const fs::path previous = fs::current_path();
    test_support::ScratchFolder scratch("report");
    ASSERT_TRUE(scratch.Made());
    const fs::path folder = scratch.Path();
    fs::create_directory(folder / "program");
    fs::create_directory(folder / "asked");
    headless::SetModuleFileName((folder / "program" / "tovelmi").string());
    const std::string history = scripted::ScriptedHistory();
    std::ofstream(folder / "program" / "History.csv", std::ios::binary) << history;

    fs::current_path(folder / "asked");
    EXPECT_EQ(RunReport(nullptr), 0);
    EXPECT_EQ(test_support::ReadWholeFile(folder / "asked" / kDefaultReportName), MakeReport(history));
    fs::current_path(folder / "asked");
    EXPECT_EQ(RunReport("named.html"), 0);
    EXPECT_EQ(test_support::ReadWholeFile(folder / "asked" / "named.html"), MakeReport(history));
    // The part a page shows below the game: the same history's section.
    EXPECT_EQ(RenderHistoryReportSection(), RenderReportSection(SummariseHistory(ParseHistory(history))));
    // No history: a page that says so, still a success; an output that cannot be written is a failure.
    fs::remove(folder / "program" / "History.csv");
    fs::current_path(folder / "asked");
    EXPECT_EQ(RunReport("empty.html"), 0);
    EXPECT_EQ(test_support::ReadWholeFile(folder / "asked" / "empty.html"), MakeReport(""));
    EXPECT_EQ(RenderHistoryReportSection(), RenderReportSection(SummariseHistory(ParseHistory(""))));
    fs::current_path(folder / "asked");
    EXPECT_EQ(RunReport((folder / "missing" / "x.html").c_str()), 1);

    fs::current_path(previous);
}

}  // namespace
}  // namespace tovelmi
