// SPDX-License-Identifier: MIT
// The kind of run a session plays: every fact (the game as it always is), the facts of chosen tables, or the
// facts that are slowest in the practice history. A practice never touches the record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/problem_deck.h"
#include "history/practice_history.h"

namespace tovelmi {

enum class PracticeKind { All, Tables, Slowest };

inline constexpr int kSlowestDefault = 20;
inline constexpr int kSlowestLeast = 5;
inline constexpr int kSlowestMost = kDeckSize;
// The runs of the history the slowest facts are taken from: the newest ones.
inline constexpr std::size_t kSlowestRecentRuns = 10;

struct PracticeChoice {
    PracticeKind kind = PracticeKind::All;
    std::uint32_t tables = 0;  // bit t set for the table of t, 1..9
    int count = kSlowestDefault;
};

// The choice the game window of this process plays, read at each run's start: set once before the window is
// made, or asked of a source each time (the browser's page, whose controls choose the next run).
void SetPracticeChoice(const PracticeChoice& choice);
void SetPracticeChoiceSource(PracticeChoice (*source)());
const PracticeChoice& CurrentPracticeChoice();
// "tables LIST" or "slowest N" as the page gives them; anything else is the plain game.
PracticeChoice ParsePracticeText(std::string_view text);

// "7", "6,7,8", "1-9", "2,5-7": tables from 1 to 9 as a set of bits. False with the item that is no table
// in `bad` (empty for an empty list).
bool ParseTables(std::string_view text, std::uint32_t& tables, std::string_view& bad);
// A count of facts from 5 to 81.
bool ParseSlowestCount(std::string_view text, int& count);

// Every fact with one of the tables as either factor, in the canonical order.
std::vector<Problem> TablesFacts(std::uint32_t tables);
// The `count` facts slowest over the newest runs of the history, in the canonical order: highest median
// solving time first, a fact never solved counting as slowest; ties go to fewer tries, then to the larger
// product, then to the larger first factor. Every fact when the history holds no run.
std::vector<Problem> SlowestFacts(const PracticeHistory& history, int count);
// The facts of a practice run of this choice; the slowest are chosen from the history file as it is now.
std::vector<Problem> ChooseFacts(const PracticeChoice& choice);

}  // namespace tovelmi
