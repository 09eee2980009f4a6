// SPDX-License-Identifier: MIT
// The practice report: its numbers from the scripted history against a computation of their own here, the
// page's cells, and that the page needs nothing outside itself; and `--report` writing it from the history
// beside the records.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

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
#include "report/class_report.h"
#include "report/no_practice_page.h"
#include "report/practice_report.h"
#include "report/scripted_history.h"
#include "support/fresh_process.h"
#include "support/files.h"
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
    std::string runMs;  // the run's time, empty for an abandoned run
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
        if (line.back() == ',') f.push_back("");
        rows.push_back(PlainRow{f[0], f[1], std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]),
                                static_cast<std::uint32_t>(std::stoul(f[5])), f[6], f.at(7)});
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
            finished[row.start].first = static_cast<std::uint32_t>(std::stoul(row.runMs));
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
                 {1600, {139, 178, 75}}, {3200, {231, 148, 82}}, {4000, {230, 98, 92}}, {90000, {230, 98, 92}}};
    for (const auto& c : cases) {
        const Rgb got = FactColour(c.ms);
        EXPECT_EQ(got.red, c.colour.red) << c.ms;
        EXPECT_EQ(got.green, c.colour.green) << c.ms;
        EXPECT_EQ(got.blue, c.colour.blue) << c.ms;
    }
}

// WCAG's contrast ratio of two sRGB colours.
double Contrast(Rgb a, Rgb b) {
    auto luminance = [](Rgb c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The cells' text (#222, the untried cells' #555 on #e2e2e2) must be readable on every colour of the scale.
TEST(Report, EveryCellsTextHasAContrastOfAtLeastFourAndAHalf) {
    const Rgb text{0x22, 0x22, 0x22};
    double lowest = 100;
    std::uint32_t at = 0;
    for (std::uint32_t ms = 0; ms <= 6000; ms += 5) {
        const double contrast = Contrast(FactColour(ms), text);
        if (contrast < lowest) {
            lowest = contrast;
            at = ms;
        }
    }
    EXPECT_GE(lowest, 4.5) << "at " << at << " ms";
    EXPECT_GE(Contrast(Rgb{0x55, 0x55, 0x55}, Rgb{0xe2, 0xe2, 0xe2}), 4.5);
    const std::string page = MakeReport("");
    EXPECT_NE(page.find("td.untried{background-color:#e2e2e2;color:#555}"), std::string::npos);
    EXPECT_NE(page.find("color:#222"), std::string::npos);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A page that runs no script and fetches nothing: none of the ways to do either, in any letter case.
void ExpectNothingOutside(const std::string& page) {
    std::string lower = page;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* outside : {"<script", "javascript:", "http:", "https:", "src=", "href=", "url(", "@import",
                                "<link", "<iframe", "<object", "<embed", " on"}) {
        EXPECT_EQ(Count(lower, outside), 0u) << outside;
    }
}

TEST(Report, PageHasTheGridTheSlowestAndTheChartAndNeedsNothingOutside) {
    const std::string page = MakeReport(scripted::ScriptedHistory());
    EXPECT_EQ(Count(page, "<td class=\"fact"), 81u);
    EXPECT_EQ(Count(page, "<td class=\"fact untried"), 0u);
    EXPECT_EQ(Count(page, "<circle class=\"run-time\""), 12u);
    EXPECT_EQ(Count(page, "<circle class=\"run-accuracy\""), 12u);
    EXPECT_EQ(Count(page, "<tr data-first="), 10u);
    ExpectNothingOutside(page);
}

TEST(Report, WithoutAHistoryThePageSaysSo) {
    for (const std::string& text : {std::string(), std::string(kHistoryHeader), std::string("garbage\n")}) {
        const std::string page = MakeReport(text);
        EXPECT_NE(page.find("No practice history yet"), std::string::npos);
        EXPECT_EQ(Count(page, "<td class=\"fact untried"), 81u);
        EXPECT_NE(page.find("No finished run yet."), std::string::npos);
        EXPECT_EQ(page.find("last 0 runs"), std::string::npos);
        EXPECT_NE(page.find("No run yet, so every fact is untried."), std::string::npos);
    }
}

// How many runs the map covers, said as a reader would: one run, or the last n.
TEST(Report, TheMapSaysHowManyRunsItCovers) {
    const std::string history = scripted::ScriptedHistory();
    const std::size_t secondRun = history.find("2024-03-02T");
    ASSERT_NE(secondRun, std::string::npos);
    const std::size_t fourthRun = history.find("2024-03-04T");
    ASSERT_NE(fourthRun, std::string::npos);
    const struct {
        std::string text;
        const char* wording;
    } cases[] = {{history.substr(0, secondRun), "Median time in the one run so far,"},
                 {history.substr(0, fourthRun), "Median time over the last 3 runs,"},
                 {history, "Median time over the last 10 runs,"}};
    for (const auto& c : cases) {
        const std::string page = MakeReport(c.text);
        EXPECT_NE(page.find(c.wording), std::string::npos) << c.wording;
        EXPECT_EQ(page.find("over the last 1 run"), std::string::npos);
    }
}

// A history written before the run time was kept (seven fields, the old header): still read, each finished
// run's time then the sum of its solving times.
TEST(Report, AHistoryWithoutRunTimesIsReadWithTheSumOfTheSolvingTimes) {
    std::string old = "run_start,outcome,index,first,second,ms,keys\n";
    std::uint64_t sum = 0;
    for (int k = 0; k < 81; ++k) {
        const int first = k / 9 + 1, second = k % 9 + 1;
        old += "2024-05-01T10:00:00.000Z,finished," + std::to_string(k) + "," + std::to_string(first) + "," +
               std::to_string(second) + "," + std::to_string(500 + k) + "," + std::to_string(first * second) + "\n";
        sum += 500 + k;
    }
    const PracticeHistory parsed = ParseHistory(old);
    ASSERT_EQ(parsed.runs.size(), 1u);
    EXPECT_EQ(parsed.skippedLines, 0u);
    EXPECT_EQ(parsed.runs[0].runMs, 0u);
    const ReportSummary summary = SummariseHistory(parsed);
    ASSERT_EQ(summary.finished.size(), 1u);
    EXPECT_EQ(summary.finished[0].timeMs, sum);

    // The same run written now carries its time, and the chart shows that.
    PracticeRun run = parsed.runs[0];
    run.runMs = 61234;
    const std::string written = std::string(kHistoryHeader) + FormatRun(run);
    EXPECT_NE(written.find(",finished,0,1,1,500,1,61234\n"), std::string::npos);
    const ReportSummary again = SummariseHistory(ParseHistory(written));
    ASSERT_EQ(again.finished.size(), 1u);
    EXPECT_EQ(again.finished[0].timeMs, 61234u);
    EXPECT_NE(MakeReport(written).find("data-ms=\"61234\""), std::string::npos);
}

// What a command printed on a stream made by tmpfile().
std::string Printed(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0;) text.append(chunk, n);
    return text;
}

struct CommandRun {
    int status;
    std::string out, err;
};

CommandRun RunReportCommand(const char* output) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    CommandRun run{RunReport(output, out, err), Printed(out), Printed(err)};
    std::fclose(out);
    std::fclose(err);
    return run;
}

// `--report`: the history where the game keeps it; with FILE the page where it was asked for (the folder the
// command was typed in), without it beside the history, handed to the browser.
TEST(ReportCommand, WritesThePageFromTheHistoryBesideTheRecords) {
    test_support::StartAsFreshProcess();
    test_support::ScratchFolder folder("report");
    ASSERT_TRUE(folder.Made());
    fs::create_directory(folder / "program");
    fs::create_directory(folder / "asked");
    headless::SetModuleFileName((folder / "program" / "tovelmi").string());
    const std::string history = scripted::ScriptedHistory();
    std::ofstream(folder / "program" / "History.csv", std::ios::binary) << history;

    ASSERT_TRUE(folder.Enter());
    fs::current_path(folder / "asked");
    CommandRun run = RunReportCommand("named.html");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test_support::ReadWholeFile(folder / "asked" / "named.html"), MakeReport(history));
    EXPECT_EQ(run.out, (folder / "asked" / "named.html").string() + "\n");
    EXPECT_TRUE(headless::OpenedFiles().empty());

    fs::current_path(folder / "asked");
    run = RunReportCommand(nullptr);
    const fs::path beside = folder / "program" / kDefaultReportName;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test_support::ReadWholeFile(beside), MakeReport(history));
    EXPECT_FALSE(fs::exists(folder / "asked" / kDefaultReportName));
    EXPECT_EQ(run.out, beside.string() + "\n");
    EXPECT_EQ(headless::OpenedFiles(), std::vector<std::string>{beside.string()});
    // The part a page shows below the game: the same history's section.
    EXPECT_EQ(RenderHistoryReportSection(), RenderReportSection(SummariseHistory(ParseHistory(history))));

    // No history in a folder that exists: a page that says so, still a success.
    fs::remove(folder / "program" / "History.csv");
    fs::current_path(folder / "asked");
    run = RunReportCommand("empty.html");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test_support::ReadWholeFile(folder / "asked" / "empty.html"), MakeReport(""));
    EXPECT_EQ(run.out.find("No practice history yet"), 0u) << run.out;
    EXPECT_EQ(RenderHistoryReportSection(), RenderReportSection(SummariseHistory(ParseHistory(""))));
    fs::current_path(folder / "asked");
    run = RunReportCommand((folder / "missing" / "x.html").c_str());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find((folder / "missing" / "x.html").string()), std::string::npos) << run.err;
}

// Without a history and without the program's folder, nothing is made just to say so.
TEST(ReportCommand, WithoutTheProgramsFolderMakesNothing) {
    test_support::StartAsFreshProcess();
    test_support::ScratchFolder folder("report-none");
    ASSERT_TRUE(folder.Made());
    headless::SetModuleFileName((folder / "tovelmi").string());
    headless::SetRecordsDirectory((folder / "data" / "tovelmi").string());
    ASSERT_TRUE(folder.Enter());
    const CommandRun run = RunReportCommand(nullptr);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "No practice history yet: there is no " + (folder / "data" / "tovelmi" / "History.csv").string() +
                           ". Play a run and ask again.\n");
    EXPECT_FALSE(fs::exists(folder / "data"));
    EXPECT_TRUE(headless::OpenedFiles().empty());
}

// Before any play, from the desktop where nobody reads the line: beside it, a page that says so is handed to
// the browser from the user's private temporary folder, written as a new file in the place of whatever had
// its name (a link there is replaced, never followed), and still no folder of the program's is made. Without
// a private temporary folder the line is all.
TEST(ReportCommand, BeforeAnyPlayAPageSaysSoFromTheUsersTemporaryFolder) {
    test_support::StartAsFreshProcess();
    test_support::ScratchFolder folder("report-first");
    ASSERT_TRUE(folder.Made());
    headless::SetModuleFileName((folder / "tovelmi").string());
    headless::SetRecordsDirectory((folder / "data" / "tovelmi").string());
    const std::string line = "No practice history yet: there is no " +
                             (folder / "data" / "tovelmi" / "History.csv").string() + ". Play a run and ask again.\n";
    const fs::path runtime = folder / "runtime";
    ASSERT_TRUE(fs::create_directory(runtime));
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    headless::SetUserTemporaryDirectory(runtime.string());
    const fs::path page = runtime / kNoPracticePageName;
    const fs::path other = folder / "notes.txt";
    const std::string notes = "the child's own notes\n";
    ASSERT_TRUE(folder.Enter());

    const struct {
        const char* name;
        std::function<void()> plant;
    } plants[] = {
        {"nothing there", [] {}},
        {"the page of an earlier click", [] {}},
        {"a link to another file", [&] { fs::create_symlink(other, page); }},
        {"a link to a file not there", [&] { fs::create_symlink(folder / "made.txt", page); }},
        {"a hard link of another file", [&] { fs::create_hard_link(other, page); }},
    };
    std::vector<std::string> opened;
    for (const auto& c : plants) {
        if (std::string(c.name) != "the page of an earlier click") fs::remove(page);
        std::ofstream(other, std::ios::binary | std::ios::trunc) << notes;
        c.plant();
        const CommandRun run = RunReportCommand(nullptr);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, line) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_FALSE(fs::exists(folder / "data")) << c.name;
        opened.push_back(page.string());
        EXPECT_EQ(headless::OpenedFiles(), opened) << c.name;
        EXPECT_FALSE(fs::is_symlink(page)) << c.name;
        EXPECT_EQ(test_support::ReadWholeFile(page), RenderNoPracticeDocument()) << c.name;
        EXPECT_EQ(test_support::ReadWholeFile(other), notes) << c.name;
        EXPECT_FALSE(fs::exists(folder / "made.txt")) << c.name;
        struct stat status {};
        ASSERT_EQ(lstat(page.c_str(), &status), 0) << c.name;
        EXPECT_EQ(status.st_mode & 07777, 0600u) << c.name;
        EXPECT_EQ(status.st_nlink, 1u) << c.name;
        // The page alone: no temporary file is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(runtime), fs::directory_iterator()), 1) << c.name;
    }
    const std::string text = RenderNoPracticeDocument();
    EXPECT_NE(text.find("<title>Tovelmi practice report</title>"), std::string::npos);
    EXPECT_NE(text.find("No practice yet."), std::string::npos);
    EXPECT_NE(text.find("Play a run of the drill"), std::string::npos);
    EXPECT_NE(text.find(ReportStyle()), std::string::npos);
    ExpectNothingOutside(text);

    // Folders that are not the user's private one: none named, one not there, one others may enter, a
    // relative path. The line alone, and nothing written anywhere.
    const fs::path open = folder / "shared";
    ASSERT_TRUE(fs::create_directory(open));
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    for (const std::string& temporary : {std::string(), (folder / "absent").string(), open.string(),
                                         std::string("runtime")}) {
        headless::SetUserTemporaryDirectory(temporary);
        fs::remove(page);
        const CommandRun run = RunReportCommand(nullptr);
        EXPECT_EQ(run.status, 0) << temporary << ": " << run.err;
        EXPECT_EQ(run.out, line) << temporary;
        EXPECT_EQ(run.err, "") << temporary;
        EXPECT_EQ(headless::OpenedFiles(), opened) << temporary;
        EXPECT_FALSE(fs::exists(folder / "absent")) << temporary;
        EXPECT_TRUE(fs::is_empty(open)) << temporary;
        EXPECT_FALSE(fs::exists(page)) << temporary;
        EXPECT_FALSE(fs::exists(folder / "data")) << temporary;
    }

    // A standard output that takes nothing: the status as before, the page still opened.
    headless::SetUserTemporaryDirectory(runtime.string());
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunReport(nullptr, full, err), 1);
    std::fclose(full);
    std::fclose(err);
    opened.push_back(page.string());
    EXPECT_EQ(headless::OpenedFiles(), opened);
}

// A History.csv that is there but is no file, and outputs that cannot take the page or its path: each says
// what it is and ends with 1, and nothing is handed to the browser.
TEST(ReportCommand, FailuresSayTheirRealReason) {
    test_support::StartAsFreshProcess();
    test_support::ScratchFolder folder("report-faults");
    ASSERT_TRUE(folder.Made());
    headless::SetModuleFileName((folder / "tovelmi").string());
    ASSERT_TRUE(folder.Enter());
    const fs::path history = folder / "History.csv";
    const struct {
        const char* name;
        std::function<void()> make;
        const char* said;
    } histories[] = {
        {"a named pipe", [&] { ASSERT_EQ(mkfifo(history.c_str(), 0600), 0); }, "it is a named pipe, not a file"},
        {"a folder", [&] { fs::create_directory(history); }, "it is a folder, not a file"},
        {"a link to a device", [&] { fs::create_symlink("/dev/null", history); }, "it is a device, not a file"},
    };
    for (const auto& c : histories) {
        fs::remove_all(history);
        c.make();
        const CommandRun run = RunReportCommand(nullptr);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.err, "tovelmi: cannot read the practice history " + history.string() + ": " + c.said + "\n")
            << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_FALSE(fs::exists(folder / kDefaultReportName)) << c.name;
    }
    fs::remove_all(history);
    std::ofstream(history, std::ios::binary) << scripted::ScriptedHistory();
    EXPECT_TRUE(headless::OpenedFiles().empty());

    // A device that takes no byte: the real reason, not an error number.
    CommandRun run = RunReportCommand("/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("tovelmi: cannot write the report to /dev/full: ") + std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(run.out, "");

    // A standard output that takes nothing: the page is written, the status says the path was not printed.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunReport(nullptr, full, err), 1);
    std::fclose(full);
    EXPECT_EQ(Printed(err), std::string("tovelmi: the report is written, but its path could not be printed: ") +
                                std::strerror(ENOSPC) + "\n");
    std::fclose(err);
    EXPECT_TRUE(fs::exists(folder / kDefaultReportName));
}

// A learner's name from where the file lies.
TEST(ClassReport, LearnersAreNamedByTheirFileOrTheirFolder) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"Ada.csv", "Ada"},
                 {"/class/Ben.CSV", "Ben"},
                 {"/class/Cleo/History.csv", "Cleo"},
                 {"C:\\class\\Dev\\history.csv", "Dev"},
                 {"/class/Eve/History.csv/", "Eve"},
                 {"History.csv", "History"},
                 {"notes.txt", "notes.txt"},
                 {".csv", ".csv"},
                 {"/x/tovelmi-history-2026-12-25.csv", "tovelmi-history-2026-12-25"}};
    for (const auto& c : cases) EXPECT_EQ(LearnerName(c.path), c.name) << c.path;
}

// One whole finished run whose fact 7 x 8 takes `slowMs` (and 1 x 1 is never solved when `skipOne`, in an
// abandoned run of 80).
std::string OneRun(std::uint32_t slowMs, bool skipOne, int day) {
    PracticeRun run;
    run.start = FormatRunStart(2026, 10, static_cast<unsigned>(day), 9, 0, 0, 0);
    run.finished = !skipOne;
    for (int k = skipOne ? 1 : 0, index = 0; k < 81; ++k, ++index) {
        const int first = k / 9 + 1, second = k % 9 + 1;
        const std::uint32_t ms = first == 7 && second == 8 ? slowMs : 1000u + static_cast<std::uint32_t>(k);
        run.problems.push_back(SolvedProblem{index, first, second, ms, std::to_string(first * second)});
    }
    if (run.finished) run.runMs = 90000;
    return std::string(kHistoryHeader) + FormatRun(run);
}

// Slow is a median above 4 s or never solved; the map's median is the median of the learners' medians.
TEST(ClassReport, SlowMeansAboveFourSecondsOrNeverSolved) {
    const std::vector<LearnerFile> files = {
        {"at", OneRun(4000, false, 1), ""},      // exactly 4 s: not slow
        {"above", OneRun(4010, false, 2), ""},   // slow
        {"fast", OneRun(900, false, 3), ""},
        {"missing", OneRun(5000, true, 4), ""},  // never solved 1 x 1
        {"empty", "", ""},
        {"locked", "", "it is a folder, not a file"},
    };
    const ClassSummary summary = SummariseClass(files);
    EXPECT_EQ(summary.usableLearners, 4u);
    const ClassFact& sevenEight = summary.facts[(7 - 1) * 9 + (8 - 1)];
    EXPECT_EQ(sevenEight.solvedBy, 4u);
    EXPECT_EQ(sevenEight.medianMs, (4000u + 4010u) / 2);  // of 900, 4000, 4010, 5000
    EXPECT_EQ(sevenEight.slowFor, (std::vector<std::string>{"above", "missing"}));
    const ClassFact& oneOne = summary.facts[0];
    EXPECT_EQ(oneOne.solvedBy, 3u);
    EXPECT_EQ(oneOne.slowFor, std::vector<std::string>{"missing"});
    ASSERT_EQ(summary.slowest.size(), kClassSlowest);
    EXPECT_EQ(summary.slowest[0], (7 - 1) * 9 + (8 - 1));
    EXPECT_EQ(summary.slowest[1], 0);

    const std::string page = RenderClassReportDocument(summary);
    EXPECT_NE(page.find("<tr class=\"learner no-rows\" data-name=\"empty\">"), std::string::npos);
    EXPECT_NE(page.find("<li data-name=\"locked\"><b>locked</b>: it is a folder, not a file</li>"), std::string::npos);
    EXPECT_NE(page.find("data-finished=\"1\" data-best=\"90000\""), std::string::npos);
    EXPECT_NE(page.find("<td>2 of 4</td><td>above, missing</td>"), std::string::npos);
}

// No readable learner: a page all the same, every fact untried, saying so.
TEST(ClassReport, WithoutAnyPracticeThePageSaysSo) {
    const std::string page = MakeClassReport({{"empty", "garbage\n", ""}, {"gone", "", "there is no such file"}});
    EXPECT_EQ(Count(page, "<td class=\"fact untried\""), 81u);
    EXPECT_NE(page.find("No learner has practised yet."), std::string::npos);
    EXPECT_NE(page.find("2 histories: 0 learners with practice, 1 without usable rows, 1 file not read."),
              std::string::npos);
}

// The page's way in: files handed in one at a time give the page `--class-report` writes, and are forgotten.
TEST(ClassReport, FilesHandedInOneAtATimeGiveTheSamePage) {
    AddClassReportFile("Ada.csv", OneRun(3000, false, 1), true);
    AddClassReportFile("History.csv", OneRun(5000, true, 2), true);
    AddClassReportFile("locked.csv", "", false);
    EXPECT_EQ(TakeClassReport(), MakeClassReport({{"Ada", OneRun(3000, false, 1), ""},
                                                  {"History", OneRun(5000, true, 2), ""},
                                                  {"locked", "", "it could not be read"}}));
    EXPECT_EQ(TakeClassReport(), MakeClassReport({}));
}

CommandRun RunClassReportCommand(std::vector<const char*> operands) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    CommandRun run{RunClassReport(operands, out, err), Printed(out), Printed(err)};
    std::fclose(out);
    std::fclose(err);
    return run;
}

// The command: files and folders, the page written even when some could not be read, statuses 0, 1 and 2.
TEST(ClassReportCommand, ReadsFilesAndFoldersAndSaysWhatItCouldNotRead) {
    test_support::StartAsFreshProcess();
    test_support::ScratchFolder folder("class-report");
    ASSERT_TRUE(folder.Made());
    ASSERT_TRUE(folder.Enter());
    fs::create_directories(folder / "class" / "Ben");
    fs::create_directories(folder / "class" / "notes");
    std::ofstream(folder / "class" / "Ada.csv", std::ios::binary) << OneRun(3000, false, 1);
    std::ofstream(folder / "class" / "Ben" / "History.csv", std::ios::binary) << OneRun(6000, false, 2);
    std::ofstream(folder / "class" / "readme.txt") << "not a history";
    std::ofstream(folder / "Cleo.csv", std::ios::binary) << OneRun(2000, true, 3);
    fs::create_directory(folder / "nothing");

    CommandRun run = RunClassReportCommand({"out.html", "class", "Cleo.csv", "absent.csv", "nothing"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, (folder / "out.html").string() + "\n");
    EXPECT_EQ(run.err, "tovelmi: absent.csv: there is no such file\n"
                       "tovelmi: nothing: a folder with no history files in it\n");
    const std::vector<LearnerFile> expected = {
        {"Ada", OneRun(3000, false, 1), ""},
        {"Ben", OneRun(6000, false, 2), ""},
        {"Cleo", OneRun(2000, true, 3), ""},
        {"absent", "", "there is no such file"},
        {"nothing", "", "a folder with no history files in it"},
    };
    EXPECT_EQ(test_support::ReadWholeFile(folder / "out.html"), MakeClassReport(expected));

    for (const std::vector<const char*>& wrong : {std::vector<const char*>{}, std::vector<const char*>{"out.html"}}) {
        run = RunClassReportCommand(wrong);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tovelmi: --class-report needs OUT.html and at least one HISTORY (try 'tovelmi --help')\n");
    }
    run = RunClassReportCommand({"/dev/full", "class"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("tovelmi: cannot write the class report to /dev/full: ") + std::strerror(ENOSPC) +
                           "\n");
}

}  // namespace
}  // namespace tovelmi
