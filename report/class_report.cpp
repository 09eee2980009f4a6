// SPDX-License-Identifier: MIT
// The class report's numbers and its page. Each learner's numbers are those of their own practice report (the
// same reader and the same recent runs), so a teacher's page and a learner's page never disagree. The page is
// plain HTML with one style element and inline SVG: no script, nothing fetched, every name and reason escaped.
#include "report/class_report.h"

#include <algorithm>

#include "report/report_text.h"

namespace tovelmi {

namespace {

std::string HexColour(Rgb c) { return FormatText("#%02x%02x%02x", c.red, c.green, c.blue); }

std::string FactName(std::int32_t first, std::int32_t second) { return FormatText("%d x %d", first, second); }

// A fact the learner never tried counts as slow, whatever its median field holds. The limit itself
// is not slow: a median of exactly kClassSlowMs passes, which matches the legend's "a median
// over".
bool IsSlow(const FactSummary& fact) { return fact.tries == 0 || fact.medianMs > kClassSlowMs; }

// Names are escaped one by one, so the result is ready-made HTML and must not be escaped again by
// the caller.
std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += EscapeHtml(name);
    }
    return out;
}

// Sorts the learners into three groups that add up to the total: unreadable, usable, and read but
// without usable rows. With 10 histories, 2 unreadable and 7 usable, the line reports 1 without
// usable rows.
void RenderSummaryLine(const ClassSummary& summary, std::string& out) {
    std::size_t unread = 0;
    for (const LearnerSummary& learner : summary.learners) unread += learner.unreadable.empty() ? 0 : 1;
    // The counts are unsigned, so this relies on no learner being both unreadable and usable; an
    // overlap could wrap the result round to a huge number.
    const std::size_t empty = summary.learners.size() - unread - summary.usableLearners;
    out += "<p class=\"summary\">" + Plural(summary.learners.size(), "history", "histories") + ": " +
           Plural(summary.usableLearners, "learner with practice", "learners with practice") + ", " +
           Plural(empty, "without usable rows", "without usable rows") + ", " +
           Plural(unread, "file not read", "files not read") + ".</p>\n";
}

// Draws the 9 x 9 table from summary.facts, first factor down and second factor across. The legend
// takes its slow limit from the same kClassSlowMs that IsSlow tests, so text and counts change
// together.
void RenderGrid(const ClassSummary& summary, std::string& out) {
    out += "<h2>Solving time of each fact across the class</h2>\n";
    out += "<p>Each fact is coloured by the median of the learners' own median times (their last " +
           FormatText("%zu", kReportRecentRuns) + " runs), from green (" + SecondsText(kReportFastMs) +
           " or less) to red (" + SecondsText(kReportSlowMs) + " or more); below it, how many of the " +
           Plural(summary.usableLearners, "learner", "learners") + " with practice find it slow (a median over " +
           SecondsText(kClassSlowMs) + ", or never solved).</p>\n";
    out += "<table class=\"grid\">\n<tr><th></th>";
    for (int second = 1; second <= 9; ++second) out += FormatText("<th>%d</th>", second);
    out += "</tr>\n";
    for (int first = 1; first <= 9; ++first) {
        out += FormatText("<tr><th>%d</th>", first);
        for (int second = 1; second <= 9; ++second) {
            // The inverse of the numbering in SummariseLearners: 7 x 8 is at 6 * 9 + 7 = 61, and
            // 61 / 9 + 1 = 7, 61 % 9 + 1 = 8. Both places must change together.
            const ClassFact& fact = summary.facts[(first - 1) * 9 + (second - 1)];
            // The attributes repeat the cell's figures as plain numbers. The leading space lets
            // the string follow the class attribute directly.
            const std::string data = FormatText(" data-first=\"%d\" data-second=\"%d\" data-solved=\"%zu\" "
                                                "data-slow=\"%zu\"",
                                                first, second, fact.solvedBy, fact.slowFor.size());
            const std::string slow = FormatText("%zu slow", fact.slowFor.size());
            // An unsolved fact still has medianMs 0, which would read as a very fast time, so it
            // gets a dash and neither a colour nor a data-median.
            if (fact.solvedBy == 0) {
                out += "<td class=\"fact untried\"" + data + "><b>" + FactName(first, second) + "</b><br>&ndash;<br>" +
                       slow + "</td>";
            } else {
                out += "<td class=\"fact\"" + data + FormatText(" data-median=\"%u\"", fact.medianMs) +
                       " style=\"background-color:" + HexColour(FactColour(fact.medianMs)) + "\"><b>" +
                       FactName(first, second) + "</b><br>" + SecondsText(fact.medianMs) + "<br>" + slow + "</td>";
            }
        }
        out += "</tr>\n";
    }
    out += "</table>\n";
}

// The learner's finished runs' times, oldest to newest, as a small line from the fastest (bottom) to the
// slowest (top).
std::string Trend(const std::vector<RunSummary>& runs) {
    // The padding leaves a drawing area of 152 x 32, so the line's width and the single run's dot
    // are not cut off at the edges.
    constexpr double kWidth = 160, kHeight = 40, kPad = 4;
    if (runs.empty()) return "&ndash;";
    // Both extremes start from the first run, which is why the empty list has to be turned away
    // before this.
    std::uint32_t slowest = runs.front().timeMs, fastest = runs.front().timeMs;
    std::string times;
    for (const RunSummary& run : runs) {
        slowest = std::max(slowest, run.timeMs);
        fastest = std::min(fastest, run.timeMs);
        times += FormatText("%s%u", times.empty() ? "" : " ", run.timeMs);
    }
    // Spreads the runs evenly by position, not by date: three runs land at 4, 80 and 156. A single
    // run goes to the middle, which also avoids dividing by zero. kWidth is a double, so the
    // division keeps its fraction.
    auto x = [&](std::size_t k) {
        return runs.size() == 1 ? kWidth / 2 : kPad + (kWidth - 2 * kPad) * k / (runs.size() - 1);
    };
    // SVG's y grows downwards, so the fastest time gets the largest y. With times from 20000 to
    // 40000 ms, 20000 is at 36, 30000 at 20 and 40000 at 4. Equal times would divide by zero and
    // are drawn at mid-height instead.
    auto y = [&](std::uint32_t ms) {
        if (slowest == fastest) return kHeight / 2;
        return kHeight - kPad - (kHeight - 2 * kPad) * (ms - fastest) / (slowest - fastest);
    };
    std::string out = FormatText("<svg class=\"trend\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
                                 "role=\"img\" data-times=\"",
                                 kWidth, kHeight, kWidth, kHeight) +
                      times + "\"><title>Run times, oldest to newest</title>";
    out += FormatText("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"#999\"/>", kPad,
                      kHeight - kPad, kWidth - kPad, kHeight - kPad);
    // A polyline of one point would show nothing, so a single run is drawn as a dot.
    if (runs.size() == 1) {
        out += FormatText("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"#2b6cb0\"/>", x(0), y(runs[0].timeMs));
    } else {
        std::string points;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            points += FormatText("%s%.1f,%.1f", k == 0 ? "" : " ", x(k), y(runs[k].timeMs));
        }
        out += "<polyline fill=\"none\" stroke=\"#2b6cb0\" stroke-width=\"2\" points=\"" + points + "\"/>";
    }
    return out + "</svg>";
}

// Goes over the learners twice: first for the table, where a learner without usable rows gets a
// one-cell note, then for the list of files that could not be read. Each learner appears in just
// one of the two.
void RenderLearners(const ClassSummary& summary, std::string& out) {
    out += "<h2>Learners</h2>\n";
    out += "<table class=\"learners\">\n<tr><th>Learner</th><th>Runs finished</th><th>Best time</th>"
           "<th>Latest accuracy</th><th>Slowest facts</th><th>Run times</th></tr>\n";
    for (const LearnerSummary& learner : summary.learners) {
        if (!learner.unreadable.empty()) continue;
        const std::string name = EscapeHtml(learner.name);
        if (!learner.usable()) {
            out += "<tr class=\"learner no-rows\" data-name=\"" + name + "\"><td>" + name +
                   "</td><td colspan=\"5\">No usable rows: no whole run in the file.</td></tr>\n";
            continue;
        }
        const ReportSummary& report = learner.report;
        // A usable learner may still have no finished run. The dashes then stay, and the empty
        // data strings leave the attributes out altogether.
        std::string best = "&ndash;", accuracy = "&ndash;", bestData, accuracyData;
        if (!report.finished.empty()) {
            std::uint32_t fastest = report.finished.front().timeMs;
            for (const RunSummary& run : report.finished) fastest = std::min(fastest, run.timeMs);
            best = SecondsText(fastest);
            bestData = FormatText(" data-best=\"%u\"", fastest);
            // The finished runs are ordered oldest to newest, so the last one is the latest.
            accuracy = FormatText("%.2f%%", report.finished.back().accuracy);
            accuracyData = FormatText(" data-accuracy=\"%.2f\"", report.finished.back().accuracy);
        }
        std::string slowest;
        for (std::size_t k = 0; k < report.slowest.size() && k < kLearnerSlowest; ++k) {
            const FactSummary& fact = report.slowest[k];
            // The comma and space stand outside the span. The style forbids breaks within a span,
            // so a long list wraps between facts and never inside one.
            slowest += (k == 0 ? "<span>" : ", <span>") + FactName(fact.firstFactor, fact.secondFactor) + " (" +
                       SecondsText(fact.medianMs) + ")</span>";
        }
        out += "<tr class=\"learner\" data-name=\"" + name + "\"" +
               FormatText(" data-finished=\"%zu\"", report.finishedRuns) + bestData + accuracyData + "><td>" + name +
               "</td><td>" + FormatText("%zu", report.finishedRuns) + "</td><td>" + best + "</td><td>" + accuracy +
               "</td><td class=\"facts\">" + slowest + "</td><td>" + Trend(report.finished) + "</td></tr>\n";
    }
    out += "</table>\n";
    // The heading and the list are opened at the first unreadable file and closed only if opened,
    // so a class without such files gets no empty section.
    bool any = false;
    for (const LearnerSummary& learner : summary.learners) {
        if (learner.unreadable.empty()) continue;
        if (!any) out += "<h2>Files not read</h2>\n<ul class=\"unreadable\">\n";
        any = true;
        out += "<li data-name=\"" + EscapeHtml(learner.name) + "\"><b>" + EscapeHtml(learner.name) + "</b>: " +
               EscapeHtml(learner.unreadable) + "</li>\n";
    }
    if (any) out += "</ul>\n";
}

void RenderSlowest(const ClassSummary& summary, std::string& out) {
    out += "<h2>The facts the class finds slowest</h2>\n";
    // The ranking is empty only when there is no usable learner, since a single one makes each
    // fact either solved or slow.
    if (summary.slowest.empty()) {
        out += "<p class=\"none\">No learner has practised yet.</p>\n";
        return;
    }
    out += "<table class=\"class-slowest\">\n<tr><th>Fact</th><th>Median</th><th>Slow for</th><th>Learners</th>"
           "</tr>\n";
    // The entries are indices into summary.facts, already ranked and cut to length, so they are
    // drawn in the order given.
    for (const int k : summary.slowest) {
        const ClassFact& fact = summary.facts[k];
        out += FormatText("<tr data-first=\"%d\" data-second=\"%d\" data-slow=\"%zu\">", fact.firstFactor,
                          fact.secondFactor, fact.slowFor.size()) +
               "<td>" + FactName(fact.firstFactor, fact.secondFactor) + "</td><td>" +
               (fact.solvedBy == 0 ? std::string("never solved") : SecondsText(fact.medianMs)) + "</td><td>" +
               FormatText("%zu of %zu", fact.slowFor.size(), summary.usableLearners) + "</td><td>" +
               Joined(fact.slowFor) + "</td></tr>\n";
    }
    out += "</table>\n";
}

// The practice report's style, and what only this page has: a wider section and the learners' tables.
constexpr const char* kClassStyle =
    "<style>\n"
    ".tovelmi-class-report{max-width:900px}\n"
    ".tovelmi-class-report .learners td,.tovelmi-class-report .learners th,"
    ".tovelmi-class-report .class-slowest td,.tovelmi-class-report .class-slowest th"
    "{padding:3px 8px;text-align:left;vertical-align:middle;border-bottom:1px solid #ddd}\n"
    ".tovelmi-class-report .learners td.facts{font-size:0.85em;max-width:300px}\n"
    ".tovelmi-class-report .learners td.facts span{white-space:nowrap}\n"
    "</style>\n";

}  // namespace

// Takes the learner's name from the path, accepting both kinds of slash. "class/seat7.csv" gives
// "seat7"; "class/seat7/history.csv" has a file name that says nothing, so the folder's name
// "seat7" is used.
std::string LearnerName(std::string_view path) {
    auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
    auto lastPart = [&](std::string_view text) {
        std::size_t at = text.size();
        while (at > 0 && !isSeparator(text[at - 1])) --at;
        return text.substr(at);
    };
    // Lowers ASCII letters only, so the bytes of other UTF-8 characters stay as they are. It
    // serves the comparisons; the returned name keeps its own case.
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return out;
    };
    std::string_view name = lastPart(path);
    if (lower(name) == "history.csv") {
        // The name is a suffix of path, so cutting its length off the end leaves the folder part.
        std::string_view folder = path.substr(0, path.size() - name.size());
        while (!folder.empty() && isSeparator(folder.back())) folder.remove_suffix(1);
        const std::string_view above = lastPart(folder);
        // A bare "history.csv" or "../history.csv" has no folder name to borrow and falls through
        // to the fixed name.
        if (!above.empty() && above != "." && above != "..") return std::string(above);
        return "History";
    }
    // The length test comes first because size() - 4 would wrap for a shorter name. A file called
    // just ".csv" keeps its name instead of becoming empty.
    if (name.size() > 4 && lower(name.substr(name.size() - 4)) == ".csv") name.remove_suffix(4);
    return std::string(name);
}

LearnerSummary SummariseLearner(const LearnerFile& file) {
    LearnerSummary learner;
    learner.name = file.name;
    learner.unreadable = file.unreadable;
    // An unreadable file is summarised as an empty history and its text is not parsed, so the
    // report is filled in by the same path for every learner.
    learner.report = SummariseHistory(file.unreadable.empty() ? ParseHistory(file.text) : PracticeHistory{});
    return learner;
}

ClassSummary SummariseClass(const std::vector<LearnerFile>& files) {
    std::vector<LearnerSummary> learners;
    for (const LearnerFile& file : files) learners.push_back(SummariseLearner(file));
    return SummariseLearners(std::move(learners));
}

// Takes the learners by value, so a caller that already has the summaries can move them in. The
// learners' order is kept, and with it the order of names in each slowFor list.
ClassSummary SummariseLearners(std::vector<LearnerSummary> learners) {
    ClassSummary summary;
    summary.learners = std::move(learners);
    for (const LearnerSummary& learner : summary.learners) summary.usableLearners += learner.usable() ? 1 : 0;
    for (int k = 0; k < kFactCount; ++k) {
        ClassFact& fact = summary.facts[k];
        fact = ClassFact{k / 9 + 1, k % 9 + 1, 0, 0, {}};
        std::vector<std::uint32_t> medians;
        for (const LearnerSummary& learner : summary.learners) {
            if (!learner.usable()) continue;
            const FactSummary& own = learner.report.facts[k];
            // An untried fact adds no median but does count as slow below. A learner with a slow
            // median is in both counts, so solvedBy and slowFor may add up to more than the usable
            // learners.
            if (own.tries > 0) medians.push_back(own.medianMs);
            if (IsSlow(own)) fact.slowFor.push_back(learner.name);
        }
        fact.solvedBy = medians.size();
        // The median of the learners' medians gives each learner one vote, however many times they
        // solved the fact. With no medians the value stays 0, and solvedBy tells that apart from a
        // real time.
        if (!medians.empty()) fact.medianMs = Median(medians);
    }
    // Ranked by index (the facts stay where they are), the first factor major order breaking the last ties.
    std::vector<int> ranked;
    for (int k = 0; k < kFactCount; ++k) {
        if (summary.facts[k].solvedBy > 0 || !summary.facts[k].slowFor.empty()) ranked.push_back(k);
    }
    // Most slow learners first, then never solved, then the larger median. The never-solved test
    // must precede the medians, because its median of 0 would rank last. The index makes the order
    // total, so std::sort, which is not stable, gives the same ranking each time.
    std::sort(ranked.begin(), ranked.end(), [&summary](int left, int right) {
        const ClassFact& a = summary.facts[left];
        const ClassFact& b = summary.facts[right];
        if (a.slowFor.size() != b.slowFor.size()) return a.slowFor.size() > b.slowFor.size();
        if ((a.solvedBy == 0) != (b.solvedBy == 0)) return a.solvedBy == 0;  // never solved by anyone: slowest
        if (a.medianMs != b.medianMs) return a.medianMs > b.medianMs;
        return left < right;
    });
    // The cut comes after the sort, so what is dropped is the quicker end.
    if (ranked.size() > kClassSlowest) ranked.resize(kClassSlowest);
    summary.slowest = std::move(ranked);
    return summary;
}

std::string RenderClassReportDocument(const ClassSummary& summary) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Tovelmi class "
                      "report</title>\n";
    out += ReportStyle();
    // Placed after the shared style so that, where selectors weigh the same, this page's rules
    // win. The section below carries both class names, so both sets apply to it.
    out += kClassStyle;
    out += "</head>\n<body>\n<section class=\"tovelmi-report tovelmi-class-report\">\n<h1>Tovelmi class report</h1>\n";
    RenderSummaryLine(summary, out);
    RenderGrid(summary, out);
    RenderLearners(summary, out);
    RenderSlowest(summary, out);
    out += "</section>\n</body>\n</html>\n";
    return out;
}

std::string MakeClassReport(const std::vector<LearnerFile>& files) {
    return RenderClassReportDocument(SummariseClass(files));
}

}  // namespace tovelmi
