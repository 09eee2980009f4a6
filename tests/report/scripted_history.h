// SPDX-License-Identifier: MIT
// A scripted practice history for the report's tests and the README's picture: twelve finished runs that get
// faster, with the sevens, eights and nines slow, some wrong keys, and two abandoned runs among them. A finished
// run's time is longer than the sum of its solving times, as in the game (a frame between problems and more).
#pragma once

#include <cstdint>
#include <string>

#include "history/practice_history.h"

namespace tovelmi::scripted {

inline std::string ScriptedHistory() {
    std::uint32_t seed = 20240301;
    auto next = [&seed](std::uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    std::string text(kHistoryHeader);
    for (int r = 0; r < 14; ++r) {
        PracticeRun run;
        run.start = FormatRunStart(2024, 3, 1 + r, 17, static_cast<unsigned>(5 + r), static_cast<unsigned>(r * 4),
                                   static_cast<unsigned>(r * 37));
        run.finished = r != 4 && r != 9;
        const int count = run.finished ? 81 : 20 + r;
        int order[81];
        for (int k = 0; k < 81; ++k) order[k] = k;
        for (int k = 80; k > 0; --k) std::swap(order[k], order[next(static_cast<std::uint32_t>(k + 1))]);
        std::uint32_t solving = 0;
        for (int k = 0; k < count; ++k) {
            const int first = order[k] / 9 + 1;
            const int second = order[k] % 9 + 1;
            const int product = first * second;
            const int hard = (first >= 7 ? 1 : 0) + (second >= 7 ? 1 : 0);
            const std::uint32_t ms = static_cast<std::uint32_t>(650 + 120 * (first + second) + 900 * hard -
                                                                40 * r + static_cast<int>(next(400)));
            std::string keys;
            if (next(9) == 0 && product >= 10) keys += static_cast<char>('0' + (product / 10 + 3) % 10);
            keys += std::to_string(product);
            run.problems.push_back(SolvedProblem{k, first, second, ms, keys});
            solving += ms;
        }
        if (run.finished) run.runMs = solving + 81u * 33u + next(500);
        text += FormatRun(run);
    }
    return text;
}

}  // namespace tovelmi::scripted
