// SPDX-License-Identifier: MIT
// The 81 problems of the times tables and the random shuffle that orders them. The shuffle sorts the deck with a
// comparison that answers at random, so the sort is our own quicksort whose scans never leave the range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "history/practice_history.h"

namespace tovelmi {

struct Problem {
    std::int32_t firstFactor;
    std::int32_t secondFactor;
    std::int32_t product;
};

inline constexpr int kDeckSize = kFactCount;  // the whole deck; a practice deals fewer
using ProblemDeck = Problem[kDeckSize];

void BuildDeck(Problem* deck);
void ShuffleDeck(Problem* deck);
// The same shuffle of a deck of any size (a practice's).
void ShuffleDeck(Problem* deck, std::size_t count);
std::int32_t RandomOrder(const Problem& left, const Problem& right);
std::int32_t RandomInt(std::int32_t low, std::int32_t high);

// The process's one pseudo-random generator: draws 0..32767, seeded once at start-up.
void SeedRandom(std::uint32_t seed);
std::int32_t DrawRandom();

// RandomInt's mapping of one draw (0..32767) onto low..high.
std::int32_t ScaleDraw(std::int32_t draw, std::int32_t low, std::int32_t high);
// RandomOrder's answer for RandomInt(0, 2)'s result: 1 gives 1, 2 gives -1, 0 gives 0.
std::int32_t OrderFromChoice(std::int32_t choice);

// A comparison in the manner of the standard qsort: negative, zero or positive.
using DeckOrder = int (*)(const void* left, const void* right);
// Sorts count records of size bytes in place. The comparison may contradict itself: every scan is bounded
// by the ends of the range, so any sequence of answers ends and touches only the count records.
void SortDeck(void* base, std::size_t count, std::size_t size, DeckOrder compare);

}  // namespace tovelmi
