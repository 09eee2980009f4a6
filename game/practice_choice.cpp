// SPDX-License-Identifier: MIT
// The practice's choice of facts and its parsing from the command line or the page's address.
#include "game/practice_choice.h"

#include <algorithm>

#include "history/history_file.h"

namespace tovelmi {

namespace {

// Handed out by reference from CurrentPracticeChoice, which overwrites it on each call while a
// source is set.
PracticeChoice processChoice;
PracticeChoice (*choiceSource)() = nullptr;

// Takes exactly one character from 1 to 9, so an empty item, "0" and "10" all fail and leave
// `table` as it was. The size test comes first because text[0] must not be read from an empty
// view.
bool OneTable(std::string_view text, int& table) {
    if (text.size() != 1 || text[0] < '1' || text[0] > '9') return false;
    table = text[0] - '0';
    return true;
}

// The median of the lower and upper middle values, rounded down.
std::uint32_t MedianOf(std::vector<std::uint32_t>& times) {
    // Reorders the caller's vector, which must hold at least one time: with none, the even branch
    // would index before its start.
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    if (n % 2 == 1) return times[n / 2];
    // The sum is made in 64 bits, as two large 32-bit times could wrap. Times 1000 and 1003 give
    // 1001.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(times[n / 2 - 1]) + times[n / 2]) / 2u);
}

}  // namespace

// Dropping the source makes this choice last; otherwise the next CurrentPracticeChoice would
// replace it.
void SetPracticeChoice(const PracticeChoice& choice) {
    processChoice = choice;
    choiceSource = nullptr;
}

void SetPracticeChoiceSource(PracticeChoice (*source)()) { choiceSource = source; }

const PracticeChoice& CurrentPracticeChoice() {
    if (choiceSource != nullptr) processChoice = choiceSource();
    return processChoice;
}

PracticeChoice ParsePracticeText(std::string_view text) {
    PracticeChoice choice;
    std::string_view bad;
    const std::size_t space = text.find(' ');
    // Without a space, `space` is npos and the whole text becomes the kind, so a bare "slowest"
    // passes with the default count.
    const std::string_view kind = text.substr(0, space);
    const std::string_view value = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // A list that fails midway can leave bits in choice.tables, but the kind then stays All and
    // ChooseFacts ignores them.
    if (kind == "tables" && ParseTables(value, choice.tables, bad)) {
        choice.kind = PracticeKind::Tables;
    } else if (kind == "slowest" && (value.empty() || ParseSlowestCount(value, choice.count))) {
        choice.kind = PracticeKind::Slowest;
    }
    return choice;
}

bool ParseTables(std::string_view text, std::uint32_t& tables, std::string_view& bad) {
    tables = 0;
    bad = text;
    if (text.empty()) return false;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        const std::string_view item =
            text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        const std::size_t dash = item.find('-');
        int low = 0;
        int high = 0;
        // A single table is parsed into both ends of the range. A reversed range such as "7-5" is
        // refused, and so is "1-2-3", whose part after the first dash is not one digit.
        const bool good = dash == std::string_view::npos
                              ? OneTable(item, low) && OneTable(item, high)
                              : OneTable(item.substr(0, dash), low) && OneTable(item.substr(dash + 1), high) &&
                                    low <= high;
        if (!good) {
            bad = item;
            return false;
        }
        // "2,5-7" sets bit 2, then bits 5 to 7: 4 + 224 = 228. Repeated tables set the same bit
        // again.
        for (int t = low; t <= high; ++t) tables |= 1u << t;
        if (comma == std::string_view::npos) break;
        // After a trailing comma this equals the text's length, so the next item is empty and the
        // list is refused.
        from = comma + 1;
    }
    return true;
}

bool ParseSlowestCount(std::string_view text, int& count) {
    // At most two digits, so the value never leaves a small range whatever the text's length.
    int value = 0;
    bool good = !text.empty() && text.size() <= 2;
    for (std::size_t k = 0; good && k < text.size(); ++k) {
        // A non-digit still enters `value` below, but the loop stops there and the value is
        // discarded.
        good = text[k] >= '0' && text[k] <= '9';
        value = value * 10 + (text[k] - '0');
    }
    if (!good || value < kSlowestLeast || value > kSlowestMost) return false;
    count = value;
    return true;
}

std::vector<Problem> TablesFacts(std::uint32_t tables) {
    std::vector<Problem> all(kDeckSize);
    BuildDeck(all.data());
    std::vector<Problem> facts;
    for (const Problem& problem : all) {
        // One test over both factors adds a fact once even when both match: table 7 alone gives 9
        // + 9 - 1 = 17 facts.
        if ((tables >> problem.firstFactor & 1u) != 0 || (tables >> problem.secondFactor & 1u) != 0) {
            facts.push_back(problem);
        }
    }
    return facts;
}

std::vector<Problem> SlowestFacts(const PracticeHistory& history, int count) {
    std::vector<Problem> all(kDeckSize);
    BuildDeck(all.data());
    if (history.runs.empty()) return all;

    // Each fact's median solving time and tries over the newest runs; one buffer serves every fact.
    const std::size_t first =
        history.runs.size() > kSlowestRecentRuns ? history.runs.size() - kSlowestRecentRuns : 0;
    std::uint32_t medians[kDeckSize] = {};
    std::size_t tries[kDeckSize] = {};
    std::vector<std::uint32_t> times;
    for (int k = 0; k < kDeckSize; ++k) {
        times.clear();
        for (std::size_t r = first; r < history.runs.size(); ++r) {
            for (const SolvedProblem& solved : history.runs[r].problems) {
                // The same index BuildDeck uses: 7 x 8 is 6 * 9 + 7 = 61, so `k` addresses `all`,
                // `medians` and `tries` alike.
                if ((solved.firstFactor - 1) * 9 + (solved.secondFactor - 1) == k) times.push_back(solved.milliseconds);
            }
        }
        tries[k] = times.size();
        if (!times.empty()) medians[k] = MedianOf(times);
    }
    // Whether fact a ranks before fact b: not solved first, then the higher median, fewer tries, the larger
    // product, the larger first factor.
    auto before = [&](int a, int b) {
        // This must precede the median test: an unsolved fact keeps median 0 and would otherwise
        // rank as the fastest.
        if ((tries[a] == 0) != (tries[b] == 0)) return tries[a] == 0;
        if (medians[a] != medians[b]) return medians[a] > medians[b];
        if (tries[a] != tries[b]) return tries[a] < tries[b];
        if (all[a].product != all[b].product) return all[a].product > all[b].product;
        // Settles mirrored facts: 8 x 6 goes before 6 x 8. Two different facts never share both
        // product and first factor, so no tie remains.
        return all[a].firstFactor > all[b].firstFactor;
    };
    // The first `count` of that order, picked one at a time (81 facts at most).
    bool chosen[kDeckSize] = {};
    // The kDeckSize bound guarantees an unchosen fact in each round, so `best` is never -1 when it
    // is used as an index.
    for (int picked = 0; picked < count && picked < kDeckSize; ++picked) {
        int best = -1;
        for (int k = 0; k < kDeckSize; ++k) {
            if (!chosen[k] && (best < 0 || before(k, best))) best = k;
        }
        chosen[best] = true;
    }
    std::vector<Problem> facts;
    // Walking by index restores the canonical order; the ranking decides only which facts are in.
    for (int k = 0; k < kDeckSize; ++k) {
        if (chosen[k]) facts.push_back(all[static_cast<std::size_t>(k)]);
    }
    return facts;
}

std::vector<Problem> ChooseFacts(const PracticeChoice& choice) {
    if (choice.kind == PracticeKind::Tables) return TablesFacts(choice.tables);
    if (choice.kind == PracticeKind::Slowest) {
        bool found = false;
        const std::string path = HistoryPath();
        const std::string text = path.empty() ? std::string() : ReadHistoryText(path, found);
        return SlowestFacts(ParseHistory(text), choice.count);
    }
    // The plain game's 81 facts, which StartRun also uses to refill the deck after a practice.
    std::vector<Problem> all(kDeckSize);
    BuildDeck(all.data());
    return all;
}

}  // namespace tovelmi
