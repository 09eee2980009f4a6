// SPDX-License-Identifier: MIT
// `tovelmi --report [FILE]`: the practice report written as one HTML file, without a window.
#pragma once

#include <string>

namespace tovelmi {

inline constexpr const char* kDefaultReportName = "tovelmi-report.html";

// Reads the practice history beside the records and writes the report to outputPath (resolved against the
// current folder; kDefaultReportName when null), then prints the file's path. 0 when the report was written,
// also without a history (the report then says so); 1 when it could not be written.
int RunReport(const char* outputPath);

// The report as a part of a page (its style element and section) from the history beside the records, for a
// page that shows it below the game; without a history it says so.
std::string RenderHistoryReportSection();

// Whether `path` names the practice history beside the records (false where there is no such place), for a
// page that redraws the report when that file is replaced.
bool IsHistoryPath(const char* path);

}  // namespace tovelmi
