// SPDX-License-Identifier: MIT
// `tovelmi --report [FILE]` and `tovelmi --class-report OUT.html HISTORY...`: the practice report and the class
// report written as HTML files, without a window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace tovelmi {

// The report's name in the program's folder, beside History.csv, when no FILE is given.
inline constexpr const char* kDefaultReportName = "practice-report.html";

// Reads the practice history beside the records (making no folder) and writes the report to outputPath
// (resolved against the current folder), or with a null outputPath to kDefaultReportName beside the history,
// which is then opened in the user's browser; prints the file's path on `out`. 0 when the report was written
// (also without a history: the page then says so; without FILE and without the program's folder, nothing is
// written there, that is said, and a page that says it is opened from the user's temporary folder where there
// is one); 1 when the history exists but cannot be read, when the page or the path cannot be
// written.
int RunReport(const char* outputPath, std::FILE* out, std::FILE* err);

// operands: OUT.html, then one or more history files or folders of them. 0 when the page was written (files
// that could not be read are named in it and on `err`), 1 when it could not be, 2 without OUT and a history.
int RunClassReport(std::span<const char* const> operands, std::FILE* out, std::FILE* err);

// The report as a part of a page (its style element and section) from the history beside the records, for a
// page that shows it below the game; without a history it says so.
std::string RenderHistoryReportSection();

// Whether `path` names the practice history beside the records (false where there is no such place), for a
// page that redraws the report when that file is replaced.
bool IsHistoryPath(const char* path);

// The class report of a page that hands in the files a teacher picked one at a time (the browser's "Open a
// class report"): each file's name and its newest bytes (as much as the history's reader takes of a file, see
// HistoryReadLimit), or for a file that could not be read the reason. TakeClassReport gives the page of the
// files added since the last one, the very page `--class-report` writes for them, and forgets them.
void AddClassReportFile(std::string_view fileName, std::string_view content, bool readable);
std::string TakeClassReport();
std::uint32_t HistoryReadLimit();
// The practice history's path (empty where there is none), for a page that offers it as a download.
std::string HistoryFilePath();

}  // namespace tovelmi
