// SPDX-License-Identifier: MIT
// Text of the screens that more than one screen shows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/problem_deck.h"

namespace tovelmi {

// Writes a millisecond count as hours:minutes:seconds:hundredths ("%d:%02d:%02d:%02d"), the hours unlimited.
void FormatTime(char* buffer, std::size_t size, std::uint32_t milliseconds);
// A problem as the play screen asks it: "7 x 8 =".
void FormatProblem(char* buffer, std::size_t size, const Problem& problem);
// An accuracy as the results screen shows it: "%02.02f%%".
void FormatAccuracy(char* buffer, std::size_t size, double accuracy);
// The title's two lines.
inline constexpr const char* kTitleName = "Quorvantelisma";
inline constexpr const char* kTitlePrompt = "Hit enter key to start.";

}  // namespace tovelmi
