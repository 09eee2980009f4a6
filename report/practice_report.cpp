// SPDX-License-Identifier: MIT
// The practice report's numbers and its page. The page is plain HTML with one style element and inline SVG,
// so it opens anywhere without a script or a network; every text taken from the history is escaped.
#include "report/practice_report.h"

#include "report/report_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tovelmi {

namespace {

// Turns a parsed practice history into numbers, and those numbers into HTML, as two separate
// stages. SummariseHistory fills a ReportSummary: the fact counts, medians and slowest list come
// from the most recent runs, while the chart's points come from the whole history. The render
// functions only read that summary and append to one string in page order: style, heading, map,
// slowest table, chart. MakeReport chains parsing, summarising and rendering.
std::string HexColour(Rgb c) { return FormatText("#%02x%02x%02x", c.red, c.green, c.blue); }

std::string FactName(const FactSummary& fact) { return FormatText("%d x %d", fact.firstFactor, fact.secondFactor); }

std::string TriesText(std::uint32_t tries) { return tries == 1 ? "1 try" : FormatText("%u tries", tries); }

void RenderGrid(const ReportSummary& summary, std::string& out) {
    out += "<h2>Solving time of each fact</h2>\n";
    // Each of the three wordings must read on into ", from green (0.80 s or less) to red (4.00 s
    // or more)" below, so none of them ends its sentence.
    const std::string over = summary.recentRuns == 0
                                 ? std::string("No run yet, so every fact is untried. Once played, the median time")
                                 : summary.recentRuns == 1
                                       ? std::string("Median time in the one run so far")
                                       : FormatText("Median time over the last %zu runs", summary.recentRuns);
    out += "<p>" + over + ", from green (" + SecondsText(kReportFastMs) + " or less) to red (" +
           SecondsText(kReportSlowMs) + " or more); tries and wrong digit keys below.</p>\n";
    out += "<table class=\"grid\">\n<tr><th></th>";
    for (int second = 1; second <= 9; ++second) out += FormatText("<th>%d</th>", second);
    out += "</tr>\n";
    for (int first = 1; first <= 9; ++first) {
        out += FormatText("<tr><th>%d</th>", first);
        for (int second = 1; second <= 9; ++second) {
            const FactSummary& fact = summary.facts[(first - 1) * 9 + (second - 1)];
            const std::string data = FormatText(" data-first=\"%d\" data-second=\"%d\" data-tries=\"%u\" data-wrong=\"%u\"",
                                            first, second, fact.tries, fact.wrongKeys);
            // Whether a fact is untried is decided by its tries, not its median: an untried fact
            // keeps a median of 0, which FactColour would paint the fastest green. Such a cell
            // gets no data-median and takes its grey from the style's untried rule.
            if (fact.tries == 0) {
                out += "<td class=\"fact untried\"" + data + "><b>" + FactName(fact) + "</b><br>&ndash;<br>0 tries</td>";
            } else {
                out += "<td class=\"fact\"" + data + FormatText(" data-median=\"%u\"", fact.medianMs) +
                       " style=\"background-color:" + HexColour(FactColour(fact.medianMs)) + "\"><b>" +
                       FactName(fact) + "</b><br>" + SecondsText(fact.medianMs) + "<br>" + TriesText(fact.tries) +
                       FormatText(", %u wrong", fact.wrongKeys) + "</td>";
            }
        }
        out += "</tr>\n";
    }
    out += "</table>\n";
}

// Shows the list as it stands: SummariseHistory has already sorted it and cut it to length, so the
// rows must not be reordered here.
void RenderSlowest(const ReportSummary& summary, std::string& out) {
    out += "<h2>The slowest facts</h2>\n";
    if (summary.slowest.empty()) {
        out += "<p class=\"none\">No fact solved yet.</p>\n";
        return;
    }
    out += "<table class=\"slowest\">\n<tr><th>Fact</th><th>Median</th><th>Tries</th><th>Wrong keys</th></tr>\n";
    for (const FactSummary& fact : summary.slowest) {
        out += FormatText("<tr data-first=\"%d\" data-second=\"%d\" data-median=\"%u\">", fact.firstFactor,
                      fact.secondFactor, fact.medianMs) +
               "<td>" + FactName(fact) + "</td><td>" + SecondsText(fact.medianMs) + "</td>" +
               FormatText("<td>%u</td><td>%u</td></tr>\n", fact.tries, fact.wrongKeys);
    }
    out += "</table>\n";
}

// Run times on the left axis (seconds, from 0 to the slowest rounded up to 10 s), accuracies on the right one
// (0 to 100 %), one point per finished run from the oldest to the newest.
void RenderChart(const ReportSummary& summary, std::string& out) {
    out += "<h2>Finished runs</h2>\n";
    const std::vector<RunSummary>& runs = summary.finished;
    if (runs.empty()) {
        out += "<p class=\"none\">No finished run yet.</p>\n";
        return;
    }
    constexpr double kLeft = 56, kRight = 584, kTop = 16, kBottom = 196, kWidth = 640, kHeight = 230;
    std::uint32_t slowest = 0;
    for (const RunSummary& run : runs) slowest = std::max(slowest, run.timeMs);
    // Rounding down and then adding one step leaves headroom above the slowest run: 43210 ms gives
    // 50000, and exactly 50000 gives 60000. If all times are 0 it still gives 10000, so timeY has
    // something to divide by.
    const std::uint32_t top = (slowest / 10000u + 1u) * 10000u;
    // A single run is put in the middle, at 320, because the spacing formula would divide by
    // runs.size() - 1, which is then 0. With three runs the points fall at 56, 320 and 584.
    auto x = [&](std::size_t k) {
        return runs.size() == 1 ? (kLeft + kRight) / 2 : kLeft + (kRight - kLeft) * k / (runs.size() - 1);
    };
    // SVG's y grows downwards, so values are taken off the bottom edge: with top at 50000, a run
    // of 25000 ms lands at 196 - 180 / 2 = 106, level with an accuracy of 50 %.
    auto timeY = [&](std::uint32_t ms) { return kBottom - (kBottom - kTop) * ms / top; };
    auto accuracyY = [&](double accuracy) { return kBottom - (kBottom - kTop) * accuracy / 100.0; };

    // FormatText hands its values to snprintf, which cannot take a std::string, hence the c_str();
    // the temporary string lives until the call is over.
    out += FormatText("<p>%s: time (blue, left axis) and accuracy (orange, right axis).</p>\n",
                  Plural(runs.size(), "finished run", "finished runs").c_str());
    out += FormatText("<svg class=\"chart\" width=\"%.0f\" height=\"%.0f\" "
                  "viewBox=\"0 0 %.0f %.0f\" role=\"img\">\n",
                  kWidth, kHeight, kWidth, kHeight);
    out += FormatText("<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"#fafafa\" stroke=\"#999\"/>\n",
                  kLeft, kTop, kRight - kLeft, kBottom - kTop);
    for (int step = 0; step <= 4; ++step) {
        const double y = kBottom - (kBottom - kTop) * step / 4;
        out += FormatText("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"#ddd\"/>", kLeft, y, kRight, y);
        out += FormatText("<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\" class=\"axis\">%s</text>", kLeft - 4, y + 4,
                      SecondsText(static_cast<std::uint32_t>(top / 4u * static_cast<std::uint32_t>(step))).c_str());
        out += FormatText("<text x=\"%.0f\" y=\"%.1f\" class=\"axis\">%d%%</text>\n", kRight + 4, y + 4, step * 25);
    }
    out += FormatText("<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\" class=\"axis\">finished runs, oldest to "
                  "newest</text>\n",
                  (kLeft + kRight) / 2, kHeight - 12);
    std::string timeLine, accuracyLine;
    // The points are formatted one at a time and appended, since a whole line of many runs would
    // not fit FormatText's 255 characters.
    for (std::size_t k = 0; k < runs.size(); ++k) {
        timeLine += FormatText("%s%.1f,%.1f", k == 0 ? "" : " ", x(k), timeY(runs[k].timeMs));
        accuracyLine += FormatText("%s%.1f,%.1f", k == 0 ? "" : " ", x(k), accuracyY(runs[k].accuracy));
    }
    out += "<polyline class=\"time-line\" fill=\"none\" stroke=\"#2b6cb0\" stroke-width=\"2\" points=\"" + timeLine +
           "\"/>\n";
    out += "<polyline class=\"accuracy-line\" fill=\"none\" stroke=\"#dd6b20\" stroke-width=\"2\" points=\"" +
           accuracyLine + "\"/>\n";
    // SVG paints in document order, so the circles come after both lines to lie on top of them.
    // The start text is escaped and joined on outside FormatText, so its length cannot cut the
    // markup short.
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const RunSummary& run = runs[k];
        out += FormatText("<circle class=\"run-time\" data-run=\"%zu\" data-ms=\"%u\" cx=\"%.1f\" cy=\"%.1f\" r=\"3\" "
                      "fill=\"#2b6cb0\">",
                      k, run.timeMs, x(k), timeY(run.timeMs)) +
               "<title>" + EscapeHtml(run.start) + ": " + SecondsText(run.timeMs) + "</title></circle>";
        out += FormatText("<circle class=\"run-accuracy\" data-run=\"%zu\" data-keys=\"%u\" data-accuracy=\"%.2f\" "
                      "cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"#dd6b20\">",
                      k, run.digitKeys, run.accuracy, x(k), accuracyY(run.accuracy)) +
               "<title>" + EscapeHtml(run.start) + FormatText(": %.2f%%", run.accuracy) + "</title></circle>\n";
    }
    out += "</svg>\n";
}

// Every selector begins with .tovelmi-report, so a new rule must too, or it would restyle the rest
// of a page that embeds the section. The background of a tried cell is not here: RenderGrid writes
// it inline from the median.
constexpr const char* kStyle =
    "<style>\n"
    ".tovelmi-report{font-family:sans-serif;color:#222;max-width:680px}\n"
    ".tovelmi-report h1{font-size:1.4em}\n"
    ".tovelmi-report h2{font-size:1.1em;margin-top:1.4em}\n"
    ".tovelmi-report table{border-collapse:collapse}\n"
    ".tovelmi-report .grid td,.tovelmi-report .grid th{border:1px solid #fff;text-align:center}\n"
    ".tovelmi-report .grid td{width:68px;height:52px;font-size:11px;line-height:1.3}\n"
    ".tovelmi-report .grid td.untried{background-color:#e2e2e2;color:#555}\n"
    ".tovelmi-report .grid th{width:20px;color:#555}\n"
    ".tovelmi-report .slowest td,.tovelmi-report .slowest th{padding:2px 10px;text-align:right}\n"
    ".tovelmi-report .slowest td:first-child,.tovelmi-report .slowest th:first-child{text-align:left}\n"
    ".tovelmi-report .chart .axis{font-size:11px;fill:#555}\n"
    "</style>\n";

}  // namespace

// The remainder is divided by 10, not rounded, and padded to two digits: 4059 ms gives "4.05 s",
// and 999 ms gives "0.99 s" rather than "1.00 s".
std::string SecondsText(std::uint32_t milliseconds) {
    return FormatText("%u.%02u s", milliseconds / 1000u, milliseconds % 1000u / 10u);
}

// The scale is two straight blends that meet at yellow, at 2400 ms. For 1600 ms, f is 800 / 3200 =
// 0.25, so t is 0.5 and the colour is halfway from green to yellow: 139, 178, 75.
Rgb FactColour(std::uint32_t medianMs) {
    static constexpr Rgb kGreen{46, 158, 79}, kYellow{232, 197, 71}, kRed{230, 98, 92};
    // The median becomes a double before the subtraction; in unsigned arithmetic a time under 800
    // ms would wrap to a huge value and come out red instead of being clamped to green.
    double f = (static_cast<double>(medianMs) - kReportFastMs) / (kReportSlowMs - kReportFastMs);
    f = std::clamp(f, 0.0, 1.0);
    const Rgb& from = f <= 0.5 ? kGreen : kYellow;
    const Rgb& to = f <= 0.5 ? kYellow : kRed;
    const double t = f <= 0.5 ? f * 2.0 : (f - 0.5) * 2.0;
    auto mix = [t](int a, int b) { return static_cast<int>(std::floor(a + (b - a) * t + 0.5)); };
    return Rgb{mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
}

ReportSummary SummariseHistory(const PracticeHistory& history) {
    ReportSummary summary;
    summary.runs = history.runs.size();
    summary.skippedLines = history.skippedLines;
    std::vector<std::uint32_t> times[kFactCount];
    // Each fact gets its factors up front, so untried ones can be named too. Index 61, for
    // example, is 61 / 9 + 1 = 7 by 61 % 9 + 1 = 8, the reverse of the index worked out for each
    // problem below.
    for (int k = 0; k < kFactCount; ++k) summary.facts[k] = FactSummary{k / 9 + 1, k % 9 + 1, 0, 0, 0};

    // The size is compared before subtracting because an unsigned difference would wrap for a
    // short history. With 13 runs, first is 3 and the runs 3 to 12 are covered; with 4 runs it is
    // 0 and all are.
    const std::size_t first = history.runs.size() > kReportRecentRuns ? history.runs.size() - kReportRecentRuns : 0;
    summary.recentRuns = history.runs.size() - first;
    for (std::size_t r = first; r < history.runs.size(); ++r) {
        for (const SolvedProblem& problem : history.runs[r].problems) {
            const int k = (problem.firstFactor - 1) * 9 + (problem.secondFactor - 1);
            FactSummary& fact = summary.facts[k];
            fact.tries += 1;
            // The keys beyond the product's digits are the wrong ones: 7 x 8 = 56 needs two, so
            // three keys typed add 1.
            fact.wrongKeys += static_cast<std::uint32_t>(problem.keys.size()) -
                              static_cast<std::uint32_t>(ProductDigits(problem.firstFactor * problem.secondFactor));
            times[k].push_back(problem.milliseconds);
        }
    }
    // The median must be stored before the fact is copied into slowest, as the copy does not
    // follow later changes to facts.
    for (int k = 0; k < kFactCount; ++k) {
        if (!times[k].empty()) {
            summary.facts[k].medianMs = Median(times[k]);
            summary.slowest.push_back(summary.facts[k]);
        }
    }
    // Facts with equal medians are ordered by their factors, and no two entries share both, so the
    // same history gives the same list. The sort has to precede the cut, which keeps only the
    // front.
    std::sort(summary.slowest.begin(), summary.slowest.end(), [](const FactSummary& a, const FactSummary& b) {
        if (a.medianMs != b.medianMs) return a.medianMs > b.medianMs;
        if (a.firstFactor != b.firstFactor) return a.firstFactor < b.firstFactor;
        return a.secondFactor < b.secondFactor;
    });
    if (summary.slowest.size() > kReportSlowest) summary.slowest.resize(kReportSlowest);

    for (const PracticeRun& run : history.runs) {
        // The trend follows full runs alone: a practice asks other facts, so its times do not compare.
        if (run.practice) ++summary.practiceRuns;
        if (!run.finished || run.practice) continue;
        RunSummary point{run.start, 0, 0, 0.0};
        // The sum is kept in 64 bits so that it can be capped, rather than wrap, when it is
        // narrowed to the 32-bit run time.
        std::uint64_t total = 0;
        std::uint32_t neededKeys = 0;  // one per digit of each product
        for (const SolvedProblem& problem : run.problems) {
            total += problem.milliseconds;
            point.digitKeys += static_cast<std::uint32_t>(problem.keys.size());
            neededKeys += static_cast<std::uint32_t>(ProductDigits(problem.firstFactor * problem.secondFactor));
        }
        // The run's own time as the game's clock took it; a line from before the run time was kept has only the
        // solving times, whose sum leaves out the frames between the problems.
        point.timeMs = run.runMs != 0 ? run.runMs
                                      : static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
        // Both counts are converted first, since whole-number division would drop the fraction:
        // 160 keys needed and 200 typed give 80.0.
        point.accuracy = static_cast<double>(neededKeys) / static_cast<double>(point.digitKeys) * 100.0;
        summary.finished.push_back(point);
    }
    summary.finishedRuns = summary.finished.size();
    return summary;
}

// The pointer is to a string literal, so it stays valid for the whole program and the caller must
// not free it.
const char* ReportStyle() { return kStyle; }

// The map, table and chart are rendered even without any runs, as each has its own wording for
// having nothing to show.
std::string RenderReportSection(const ReportSummary& summary) {
    std::string out = kStyle;
    out += "<section class=\"tovelmi-report\">\n<h1>Tovelmi practice report</h1>\n";
    if (summary.runs == 0) {
        out += "<p class=\"summary\">No practice history yet: play a run and its facts appear here.</p>\n";
    } else {
        // Abandoned runs are what remains after the other two counts. Practice runs are never in
        // finishedRuns, so none is taken off twice: 12 runs with 8 finished and 1 practice leave 3
        // abandoned.
        out += "<p class=\"summary\">" +
               FormatText("%s in the history, %zu finished and %zu abandoned.", Plural(summary.runs, "run", "runs").c_str(),
                      summary.finishedRuns, summary.runs - summary.finishedRuns - summary.practiceRuns) +
               (summary.practiceRuns == 0 ? std::string()
                                          : FormatText(" %s of chosen facts.",
                                                   Plural(summary.practiceRuns, "practice run", "practice runs").c_str())) +
               "</p>\n";
    }
    RenderGrid(summary, out);
    RenderSlowest(summary, out);
    RenderChart(summary, out);
    out += "</section>\n";
    return out;
}

std::string RenderReportDocument(const ReportSummary& summary) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Tovelmi practice "
           "report</title>\n</head>\n<body>\n" +
           RenderReportSection(summary) + "</body>\n</html>\n";
}

std::string MakeReport(std::string_view historyText) {
    return RenderReportDocument(SummariseHistory(ParseHistory(historyText)));
}

}  // namespace tovelmi
