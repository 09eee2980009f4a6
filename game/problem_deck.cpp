// SPDX-License-Identifier: MIT
// The problem deck: the canonical order, the process's 15-bit generator, and the shuffle, which sorts the deck
// with a comparison that answers at random through a quicksort of our own whose scans stay inside the range.
#include "game/problem_deck.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace tovelmi {

namespace {

// The double nearest to 1 / 32767.1; a draw is multiplied by it, never divided by 32767.1.
constexpr double kDrawScale = 3.0518416338339375e-05;

// The generator: the same 15-bit sequence for a seed on every platform.
std::uint32_t generatorState = 1;

void SwapDeckRecords(unsigned char* a, unsigned char* b, std::size_t size) {
    if (a == b) return;
    for (std::size_t k = 0; k < size; ++k) std::swap(a[k], b[k]);
}

// Partitions the records lo..hi (inclusive) around the middle one and returns the pivot's final index.
// The scan walks every index from lo to hi - 1 exactly once whatever the comparison answers, and the pivot
// ends between the two parts, so each step removes at least one record from the work left.
std::size_t Partition(unsigned char* base, std::size_t lo, std::size_t hi, std::size_t size, DeckOrder compare) {
    unsigned char* pivot = base + hi * size;
    SwapDeckRecords(base + (lo + (hi - lo) / 2) * size, pivot, size);
    std::size_t store = lo;
    for (std::size_t i = lo; i < hi; ++i) {
        if (compare(base + i * size, pivot) < 0) {
            SwapDeckRecords(base + i * size, base + store * size, size);
            ++store;
        }
    }
    SwapDeckRecords(base + store * size, pivot, size);
    return store;
}

// Recurses into the smaller part and loops on the larger one, so the depth stays logarithmic.
void SortRange(unsigned char* base, std::size_t lo, std::size_t hi, std::size_t size, DeckOrder compare) {
    while (lo < hi) {
        const std::size_t p = Partition(base, lo, hi, size, compare);
        if (p - lo < hi - p) {
            if (p > lo) SortRange(base, lo, p - 1, size, compare);
            lo = p + 1;
        } else {
            if (p < hi) SortRange(base, p + 1, hi, size, compare);
            if (p == lo) break;
            hi = p - 1;
        }
    }
}

int CompareAtRandom(const void* left, const void* right) {
    return RandomOrder(*static_cast<const Problem*>(left), *static_cast<const Problem*>(right));
}

}  // namespace

void BuildDeck(Problem* deck) {
    for (std::int32_t i = 1; i <= 9; ++i) {
        for (std::int32_t j = 1; j <= 9; ++j) {
            deck[9 * (i - 1) + (j - 1)] = Problem{i, j, i * j};
        }
    }
}

void SortDeck(void* base, std::size_t count, std::size_t size, DeckOrder compare) {
    if (base == nullptr || count < 2 || size == 0) return;
    SortRange(static_cast<unsigned char*>(base), 0, count - 1, size, compare);
}

void ShuffleDeck(Problem* deck) { ShuffleDeck(deck, kDeckSize); }

void ShuffleDeck(Problem* deck, std::size_t count) { SortDeck(deck, count, sizeof(Problem), CompareAtRandom); }

void SeedRandom(std::uint32_t seed) { generatorState = seed; }

std::int32_t DrawRandom() {
    generatorState = generatorState * 1103515245u + 12345u;
    return static_cast<std::int32_t>((generatorState / 65536u) % 32768u);
}

std::int32_t ScaleDraw(std::int32_t draw, std::int32_t low, std::int32_t high) {
    double value = static_cast<double>(draw) * kDrawScale;
    value *= static_cast<double>(static_cast<std::int64_t>(high) - static_cast<std::int64_t>(low) + 1);
    value += static_cast<double>(low);
    // Only a reversed range can leave the 32-bit range; keep the conversion defined all the same.
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    if (!(value >= lowest)) return std::numeric_limits<std::int32_t>::min();
    if (value > highest) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

std::int32_t RandomInt(std::int32_t low, std::int32_t high) { return ScaleDraw(DrawRandom(), low, high); }

std::int32_t OrderFromChoice(std::int32_t choice) {
    if (choice == 1) return 1;
    if (choice == 2) return -1;
    return 0;
}

std::int32_t RandomOrder(const Problem&, const Problem&) { return OrderFromChoice(RandomInt(0, 2)); }

}  // namespace tovelmi
