// SPDX-License-Identifier: MIT
// The page shown instead of the practice report before any practice: it says there is none yet and how to
// get some, in the report's own look (its style element, no script, nothing fetched).
#pragma once

#include <string>

namespace tovelmi {

// Its file's name, in a folder private to the user (no folder of the program's is made just to say this).
inline constexpr const char* kNoPracticePageName = "tovelmi-no-practice-yet.html";

std::string RenderNoPracticeDocument();

}  // namespace tovelmi
