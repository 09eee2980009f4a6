// SPDX-License-Identifier: MIT
// The instruction count of one play frame, deterministic where a timing is not: run under callgrind
// (bench/frame_instructions.sh), this draws the play screen's frame (the gradient, its six texts, the copy
// of the back buffer into the screen image) on each blit path, and as its baseline a plain memcpy of the
// 64 KiB frame; each is counted alone, between callgrind's own markers, over many frames, and reported per
// frame with its ratio to the memcpy. Outside callgrind it only checks that every path draws the same frame.
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "diag/cpu_features.h"
#include "play_frame.h"
#include "render/image.h"

namespace {

using namespace tovelmi;

using namespace tovelmi::bench;

constexpr int kFrames = 100;

__attribute__((noinline)) void CopyFrame(std::uint32_t* to, const std::uint32_t* from) {
    std::memcpy(to, from, static_cast<std::size_t>(kWidth) * kHeight * 4);
    asm volatile("" : : "r"(to) : "memory");
}

struct Path {
    const char* name;
    int mmx, sse2, avx2;
    bool available;
};

}  // namespace

int main() {
    Atlas();
    const Path paths[] = {{"plain", 0, 0, 0, true},
                          {"SSE2", 1, 1, 0, true},
                          {"AVX2", 1, 1, 1, static_cast<bool>(__builtin_cpu_supports("avx2"))}};
    Image back(kWidth, kHeight);
    Image screen(kWidth, kHeight);
    std::vector<std::uint32_t> first;
    const bool counted = RUNNING_ON_VALGRIND != 0;

    std::vector<std::uint32_t> copy(static_cast<std::size_t>(kWidth) * kHeight);
    CopyFrame(copy.data(), screen.pixels);
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < kFrames; ++i) CopyFrame(copy.data(), screen.pixels);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT("memcpy");

    for (const Path& path : paths) {
        if (!path.available) continue;
        cpuFeatures.hasMmx = path.mmx;
        cpuFeatures.hasSse2 = path.sse2;
        cpuFeatures.hasAvx2 = path.avx2;
        DrawPlayFrame(back, screen);  // the first frame of a path outside the count
        const std::vector<std::uint32_t> drawn(screen.pixels, screen.pixels + kWidth * kHeight);
        if (first.empty()) first = drawn;
        if (drawn != first) {
            std::fprintf(stderr, "frame_instructions: the %s path draws another frame\n", path.name);
            return 1;
        }
        CALLGRIND_ZERO_STATS;
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; i < kFrames; ++i) DrawPlayFrame(back, screen);
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT(path.name);
    }
    if (!counted) std::printf("frame_instructions: every path draws the same frame; run it under callgrind to count\n");
    std::printf("frames per count: %d\n", kFrames);
    return 0;
}
