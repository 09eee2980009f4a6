// SPDX-License-Identifier: MIT
// The three screens as a player reads them: every text at its place, read through the font atlas.
#pragma once

#include "screen_text.h"
#include "support/screens.h"

namespace tovelmi::e2e {

using test_support::FormatPercent;
using test_support::FormatTime;
using test_support::ParseShownTime;
using test_support::PlayText;
using test_support::ReadPlay;
using test_support::ReadResults;
using test_support::ReadTitle;
using test_support::ResultsText;
using test_support::TitleText;

}  // namespace tovelmi::e2e
