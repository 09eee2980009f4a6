// SPDX-License-Identifier: MIT
#include "report/no_practice_page.h"

#include "report/practice_report.h"

namespace tovelmi {

// Returns one fixed page, with nothing in it taken from a history. The style element from
// ReportStyle() applies only inside a section of class tovelmi-report, so the section here must
// keep that class to look like the report.
std::string RenderNoPracticeDocument() {
    return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Tovelmi practice report</title>\n</head>\n<body>\n") +
           ReportStyle() +
           "<section class=\"tovelmi-report\">\n<h1>Tovelmi practice report</h1>\n"
           "<p class=\"summary\">No practice yet.</p>\n"
           "<p>Play a run of the drill: start Tovelmi, press Enter and type the answers. "
           "Then open the practice report again, and every fact you answered shows here with how long it took.</p>\n"
           "</section>\n</body>\n</html>\n";
}

}  // namespace tovelmi
