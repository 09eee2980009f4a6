// The 81 problems of a run and the random shuffle that orders them.
#pragma once

#include <cstdint>

namespace tovelmi {

struct Problem {
    std::int32_t firstFactor;
    std::int32_t secondFactor;
    std::int32_t product;
};

inline constexpr int kDeckSize = 81;
using ProblemDeck = Problem[kDeckSize];

void BuildDeck(Problem* deck);
void ShuffleDeck(Problem* deck);
std::int32_t RandomOrder(const Problem& left, const Problem& right);
std::int32_t RandomInt(std::int32_t low, std::int32_t high);

// The process's one pseudo-random generator: draws 0..32767, seeded once at start-up.
void SeedRandom(std::uint32_t seed);
std::int32_t DrawRandom();

}  // namespace tovelmi
