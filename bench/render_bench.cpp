// SPDX-License-Identifier: MIT
// The renderer's pixel work against pixman, SDL's surface blits and a plain 64 KiB memcpy, all measured in
// the same run; a summary at the end gives each of our timings as a ratio to pixman and to memcpy. Before
// anything is timed, the fast paths are checked against the plain formulas, and the run stops on a mismatch.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "diag/cpu_features.h"
#include "play_frame.h"
#include "render/bitmap_text.h"
#include "render/blit.h"
#include "render/glyph_table.h"
#include "render/image.h"

namespace {

using namespace tovelmi;

using namespace tovelmi::bench;

// The blit variants, chosen through the processor record as the game's probe would fill it: the plain
// loops, the portable vector variant (SSE2) and the AVX2 one.
enum Path { kPlain, kSse2, kAvx2 };
const char* const kPathNames[] = {"plain", "SSE2", "AVX2"};

// The question goes to the processor itself rather than to cpuFeatures, because UsePath overwrites
// that record and it could no longer tell what the machine really has.
bool PathAvailable(Path path) {
    if (path == kAvx2) return __builtin_cpu_supports("avx2");
    return true;
}

// The flags build on one another: plain sets none, SSE2 sets hasMmx and hasSse2, and AVX2 sets all
// three. The record is process-wide, so callers save it first and put it back afterwards.
void UsePath(Path path) {
    cpuFeatures.hasMmx = path == kPlain ? 0 : 1;
    cpuFeatures.hasSse2 = path == kPlain ? 0 : 1;
    cpuFeatures.hasAvx2 = path == kAvx2 ? 1 : 0;
}

// Runs a benchmark body on one path; a path the processor lacks is reported as skipped.
template <class Body>
void OnPath(benchmark::State& state, Path path, Body body) {
    // Returning without entering the timed loop is what a skip requires. The run then carries an
    // error, SummaryReporter leaves it out, and the summary prints no row for it.
    if (!PathAvailable(path)) {
        state.SkipWithError("processor lacks this instruction set");
        return;
    }
    // The whole record is saved, so the next benchmark starts from the flags this one found. That
    // matters to the pixman and SDL benchmarks too, which call FillGradient in their setup without
    // choosing a path.
    const CpuFeatures saved = cpuFeatures;
    UsePath(path);
    body(state);
    cpuFeatures = saved;
}

// Ends the process through abort, so the flags need no restoring at the call sites and no timing
// is ever printed for a path that draws wrong pixels.
[[noreturn]] void Mismatch(const char* what) {
    std::fprintf(stderr, "fast path differs from the plain formula: %s\n", what);
    std::abort();
}

// The blend over every (s, d, a) and the screen's gradient, on the path now chosen.
void CheckBlendAndGradient() {
    // Alpha blend: every source channel, destination channel and alpha against the formula.
    Image blendSource(256, 256);
    // A 256 by 256 image holds one pixel for each pair of source level (row) and alpha (column),
    // so a single blit per background level covers 65536 combinations. For s = 0x40 and a = 0x80
    // the source pixel is 0x80404040.
    Image blendTarget(256, 256);
    for (int s = 0; s < 256; ++s)
        for (int a = 0; a < 256; ++a)
            blendSource.pixels[s * 256 + a] = static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(s) * 0x010101u;
    for (int d = 0; d < 256; ++d) {
        const std::uint32_t background = 0x7F000000u | static_cast<std::uint32_t>(d) * 0x010101u;
        // The blend writes over its own background, so the target has to be filled afresh for each
        // d.
        std::fill_n(blendTarget.pixels, 256 * 256, background);
        BlitAlpha(blendTarget.pixels, blendSource.pixels, 256, 256, 256, 256, BlitRect{256, 256, 0, 0, 0, 0});
        for (int s = 0; s < 256; ++s) {
            for (int a = 0; a < 256; ++a) {
                // With s = 200, d = 100 and a = 127 this gives 100 + ((100 * 128) >> 8) = 150, and
                // a = 255 gives exactly s. Alpha 0 needs its own case because the shift rounds
                // down: s = 0 and d = 10 would give -10 >> 8 = -1, hence 9 instead of an untouched
                // 10.
                const int level = a == 0 ? d : d + (((s - d) * (a + 1)) >> 8);
                // The target's top byte must come through the blend unchanged. The background's
                // 0x7F differs from both 0 and 0xFF, so a variant that clears it or makes it
                // opaque is caught.
                const std::uint32_t expected = 0x7F000000u | static_cast<std::uint32_t>(level & 0xFF) * 0x010101u;
                if (blendTarget.pixels[s * 256 + a] != expected) Mismatch("BlitAlpha");
            }
        }
    }

    // Gradient: each row the top level plus k steps, truncated.
    Image frame(kWidth, kHeight);
    FillGradient(frame, kTop, kBottom, 0, 0, kWidth, kHeight);
    // The 100 here and the total rise of 100 below repeat the grey levels of kTop and kBottom, as
    // do the stops in PixmanGradient; change them together. With a height of 64 the step would be
    // 1.5625, so row 1 is 101.5625, cut to 101, and the last row is 198, not 200.
    double level = 100.0;
    for (int y = 0; y < kHeight; ++y, level += 100.0 / kHeight) {
        const std::uint32_t grey = static_cast<std::uint32_t>(static_cast<int>(level));
        const std::uint32_t expected = 0xFF000000u | grey * 0x010101u;
        for (int x = 0; x < kWidth; ++x)
            if (frame.pixels[y * kWidth + x] != expected) Mismatch("FillGradient");
    }
}

// The fast paths give, bit for bit, what the plain formulas give.
void CheckFastPaths() {
    // Opaque copy: both ways over random rectangles.
    const int savedMmx = cpuFeatures.hasMmx;
    // The fixed seed keeps the sequence the same from run to run, so a mismatch can be reproduced.
    std::mt19937 random(1);
    Image source(kWidth, kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) source.pixels[i] = static_cast<std::uint32_t>(random());
    std::uniform_int_distribution<int> coordinate(-20, 270);
    for (int round = 0; round < 500; ++round) {
        // The fields are width, height, source x and y, then target x and y. The remainder keeps
        // the sign, so the vertical values run from -20 to 79 and the horizontal ones from -20 to
        // 270. Empty, negative and overhanging rectangles therefore occur, and the clipping is
        // compared along with the copying. Braces evaluate left to right, which fixes the order of
        // the random draws.
        const BlitRect rect{coordinate(random), coordinate(random) % 80, coordinate(random), coordinate(random) % 80,
                            coordinate(random), coordinate(random) % 80};
        Image plain(kWidth, kHeight);
        Image fast(kWidth, kHeight);
        // Both targets start from the same filler, so pixels outside the clipped rectangle must
        // stay equal and a stray write by one variant shows up in the comparison.
        std::memset(plain.pixels, 0x33, kWidth * kHeight * 4);
        std::memset(fast.pixels, 0x33, kWidth * kHeight * 4);
        // Only hasMmx is switched here, since it selects between the two ways of copying; the
        // other flags stay as they were.
        cpuFeatures.hasMmx = 0;
        BlitCopy(plain.pixels, source.pixels, kWidth, kHeight, kWidth, kHeight, rect);
        cpuFeatures.hasMmx = 1;
        BlitCopy(fast.pixels, source.pixels, kWidth, kHeight, kWidth, kHeight, rect);
        if (std::memcmp(plain.pixels, fast.pixels, kWidth * kHeight * 4) != 0) Mismatch("BlitCopy");
    }
    cpuFeatures.hasMmx = savedMmx;

    // The blend and the gradient on each path, and a whole play frame on each path against the plain one.
    Image plainFrame(kWidth, kHeight);
    Image plainScreen(kWidth, kHeight);
    // The plain path has to come first: its round fills plainFrame and plainScreen, against which
    // the later rounds are compared.
    for (Path path : {kPlain, kSse2, kAvx2}) {
        if (!PathAvailable(path)) continue;
        const CpuFeatures saved = cpuFeatures;
        UsePath(path);
        CheckBlendAndGradient();
        Image frame(kWidth, kHeight);
        Image screen(kWidth, kHeight);
        // On the plain path the result goes into the two reference images and the local pair stays
        // unused; on the others the local pair is drawn and then compared.
        DrawPlayFrame(path == kPlain ? plainFrame : frame, path == kPlain ? plainScreen : screen);
        if (path != kPlain && (std::memcmp(frame.pixels, plainFrame.pixels, kWidth * kHeight * 4) != 0 ||
                               std::memcmp(screen.pixels, plainScreen.pixels, kWidth * kHeight * 4) != 0)) {
            Mismatch("play frame");
        }
        cpuFeatures = saved;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Ours

void Ours_Gradient(benchmark::State& state, Path path) {
    // The images are made before the loop, so allocating them is not timed. DoNotOptimize and
    // ClobberMemory make the compiler treat the pixels as read after each pass, which keeps it
    // from dropping the writes.
    OnPath(state, path, [](benchmark::State& st) {
        Image frame(kWidth, kHeight);
        for (auto _ : st) {
            FillGradient(frame, kTop, kBottom, 0, 0, kWidth, kHeight);
            benchmark::DoNotOptimize(frame.pixels);
            benchmark::ClobberMemory();
        }
    });
}

void Ours_GlyphAlpha(benchmark::State& state, Path path) {
    OnPath(state, path, [](benchmark::State& st) {
        Image& atlas = Atlas();
        Image frame(kWidth, kHeight);
        FillGradient(frame, kTop, kBottom, 0, 0, kWidth, kHeight);
        const GlyphOrigin origin = glyphTable['8' - kFirstGlyphCode];
        // The background is not redrawn between passes. As the atlas alpha is 0 or 255, blending
        // the same glyph again leaves the same pixels, so every pass does equal work.
        for (auto _ : st) {
            BlitAlpha(frame.pixels, atlas.pixels, atlas.width, atlas.height, kWidth, kHeight,
                      BlitRect{kGlyphCellWidth, kGlyphCellHeight, origin.x, origin.y, 100, 20});
            benchmark::ClobberMemory();
        }
    });
}

void Ours_TimeString(benchmark::State& state, Path path) {
    OnPath(state, path, [](benchmark::State& st) {
        Image& atlas = Atlas();
        Image frame(kWidth, kHeight);
        FillGradient(frame, kTop, kBottom, 0, 0, kWidth, kHeight);
        for (auto _ : st) {
            // The spacing 11, column 240 and row 45 are repeated in Pixman_TimeString; both must
            // change together for the ratio to compare the same drawing.
            DrawGlyphString(frame, atlas, kTimeText, 11, 240, 45);
            benchmark::ClobberMemory();
        }
    });
}

void Ours_FrameCopy(benchmark::State& state, Path path) {
    OnPath(state, path, [](benchmark::State& st) {
        Image source(kWidth, kHeight);
        Image target(kWidth, kHeight);
        FillGradient(source, kTop, kBottom, 0, 0, kWidth, kHeight);
        for (auto _ : st) {
            // The rectangle covers the whole image from origin to origin, so no clipping shortens
            // the copy.
            BlitCopy(target.pixels, source.pixels, kWidth, kHeight, kWidth, kHeight,
                     BlitRect{kWidth, kHeight, 0, 0, 0, 0});
            benchmark::ClobberMemory();
        }
    });
}

void Ours_PlayFrame(benchmark::State& state, Path path) {
    OnPath(state, path, [](benchmark::State& st) {
        Image backBuffer(kWidth, kHeight);
        Image screen(kWidth, kHeight);
        for (auto _ : st) {
            DrawPlayFrame(backBuffer, screen);
            benchmark::ClobberMemory();
        }
    });
}

// ---------------------------------------------------------------------------------------------------------
// pixman

pixman_image_t* PixmanOver(Image& image) {
    // pixman works directly on the Image's pixels and does not take ownership: the Image must
    // outlive the returned handle, and unref frees only the handle. The stride is given in bytes,
    // hence width * 4.
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, image.width, image.height, image.pixels, image.width * 4);
}

// The line runs straight down from y = 0 to y = kHeight in 16.16 fixed point, so colour changes by
// row only. Channels are 16 bits wide and an 8-bit level is repeated in both bytes: 100 is 0x64,
// so 0x6464, and 200 is 0xC8, so 0xC8C8. The caller must unref the result.
pixman_image_t* PixmanGradient() {
    pixman_point_fixed_t p1 = {0, 0};
    pixman_point_fixed_t p2 = {0, pixman_int_to_fixed(kHeight)};
    pixman_gradient_stop_t stops[2] = {{0, {0x6464, 0x6464, 0x6464, 0xFFFF}},
                                       {pixman_fixed_1, {0xC8C8, 0xC8C8, 0xC8C8, 0xFFFF}}};
    return pixman_image_create_linear_gradient(&p1, &p2, stops, 2);
}

void Pixman_Gradient(benchmark::State& state) {
    Image frame(kWidth, kHeight);
    pixman_image_t* target = PixmanOver(frame);
    pixman_image_t* gradient = PixmanGradient();
    for (auto _ : state) {
        // SRC replaces the target without blending. The gradient is held as a description, not as
        // pixels, so its colours are computed inside the timed loop, as they are in FillGradient.
        pixman_image_composite32(PIXMAN_OP_SRC, gradient, nullptr, target, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(gradient);
    pixman_image_unref(target);
}

void Pixman_GlyphAlpha(benchmark::State& state) {
    Image& atlas = Atlas();  // alpha 0 or 255 with transparent pixels all zero: already premultiplied
    Image frame(kWidth, kHeight);
    FillGradient(frame, kTop, kBottom, 0, 0, kWidth, kHeight);
    pixman_image_t* source = PixmanOver(atlas);
    pixman_image_t* target = PixmanOver(frame);
    const GlyphOrigin origin = glyphTable['8' - kFirstGlyphCode];
    for (auto _ : state) {
        // OVER computes source + target * (1 - alpha) on premultiplied colours. With alpha 255 it
        // yields the source and with alpha 0 the target, the same outcome as BlitAlpha's formula
        // at those two values.
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, origin.x, origin.y, 0, 0, 100, 20,
                                 kGlyphCellWidth, kGlyphCellHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(source);
    pixman_image_unref(target);
}

void Pixman_TimeString(benchmark::State& state) {
    Image& atlas = Atlas();
    Image frame(kWidth, kHeight);
    FillGradient(frame, kTop, kBottom, 0, 0, kWidth, kHeight);
    pixman_image_t* source = PixmanOver(atlas);
    pixman_image_t* target = PixmanOver(frame);
    const int n = static_cast<int>(std::strlen(kTimeText));
    for (auto _ : state) {
        // The string is placed from its last character leftwards: five characters would land at
        // columns 240, 229, 218, 207 and 196. An empty string draws nothing, as k starts at -1.
        for (int k = n - 1, column = 240; k >= 0; --k, column -= 11) {
            // The cast keeps character codes above 127 from turning negative before the
            // subtraction. The text must hold only codes the table covers, as the index is not
            // checked.
            const GlyphOrigin origin = glyphTable[static_cast<unsigned char>(kTimeText[k]) - kFirstGlyphCode];
            pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, origin.x, origin.y, 0, 0, column, 45,
                                     kGlyphCellWidth, kGlyphCellHeight);
        }
        benchmark::ClobberMemory();
    }
    pixman_image_unref(source);
    pixman_image_unref(target);
}

void Pixman_FrameCopy(benchmark::State& state) {
    Image sourceImage(kWidth, kHeight);
    Image targetImage(kWidth, kHeight);
    FillGradient(sourceImage, kTop, kBottom, 0, 0, kWidth, kHeight);
    pixman_image_t* source = PixmanOver(sourceImage);
    pixman_image_t* target = PixmanOver(targetImage);
    for (auto _ : state) {
        // With the same pixel format on both sides and no mask, SRC amounts to a plain copy,
        // comparable to BlitCopy.
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(source);
    pixman_image_unref(target);
}

void Pixman_PlayFrame(benchmark::State& state) {
    Image& atlas = Atlas();
    Image frame(kWidth, kHeight);
    Image screenImage(kWidth, kHeight);
    pixman_image_t* source = PixmanOver(atlas);
    pixman_image_t* target = PixmanOver(frame);
    pixman_image_t* screen = PixmanOver(screenImage);
    pixman_image_t* gradient = PixmanGradient();
    for (auto _ : state) {
        // The gradient covers the whole target, which wipes the glyphs of the previous pass; it
        // therefore has to precede the text, and the copy to the screen has to come last.
        pixman_image_composite32(PIXMAN_OP_SRC, gradient, nullptr, target, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        for (const FrameText& t : kPlayTexts) {
            const int n = static_cast<int>(std::strlen(t.text));
            for (int k = n - 1, column = t.x; k >= 0; --k, column -= 11) {
                const GlyphOrigin origin = glyphTable[static_cast<unsigned char>(t.text[k]) - kFirstGlyphCode];
                pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, origin.x, origin.y, 0, 0, column,
                                         t.y, kGlyphCellWidth, kGlyphCellHeight);
            }
        }
        pixman_image_composite32(PIXMAN_OP_SRC, target, nullptr, screen, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(gradient);
    pixman_image_unref(source);
    pixman_image_unref(target);
    pixman_image_unref(screen);
}

// ---------------------------------------------------------------------------------------------------------
// SDL surfaces and memcpy

SDL_Surface* Surface(Image& image) {
    // The surface borrows the Image's pixels, so SDL_FreeSurface leaves them alone and the Image
    // must live longer. ARGB8888 is the same 32-bit layout that PixmanOver declares.
    return SDL_CreateRGBSurfaceWithFormatFrom(image.pixels, image.width, image.height, 32, image.width * 4,
                                              SDL_PIXELFORMAT_ARGB8888);
}

void Sdl_GlyphAlpha(benchmark::State& state) {
    Image& atlas = Atlas();
    Image frame(kWidth, kHeight);
    FillGradient(frame, kTop, kBottom, 0, 0, kWidth, kHeight);
    SDL_Surface* source = Surface(atlas);
    SDL_Surface* target = Surface(frame);
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_BLEND);
    const GlyphOrigin origin = glyphTable['8' - kFirstGlyphCode];
    for (auto _ : state) {
        // Both rectangles are rebuilt on each pass because SDL_BlitSurface writes the clipped
        // result back into the target rectangle.
        SDL_Rect from{origin.x, origin.y, kGlyphCellWidth, kGlyphCellHeight};
        SDL_Rect to{100, 20, kGlyphCellWidth, kGlyphCellHeight};
        SDL_BlitSurface(source, &from, target, &to);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(source);
    SDL_FreeSurface(target);
}

void Sdl_FrameCopy(benchmark::State& state) {
    Image sourceImage(kWidth, kHeight);
    Image targetImage(kWidth, kHeight);
    FillGradient(sourceImage, kTop, kBottom, 0, 0, kWidth, kHeight);
    SDL_Surface* source = Surface(sourceImage);
    SDL_Surface* target = Surface(targetImage);
    // A surface whose format has alpha starts out in blend mode, so this must be switched off on
    // the source to time a copy rather than a blend.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    for (auto _ : state) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(source);
    SDL_FreeSurface(target);
}

// The same frame with SDL's surface operations: one rectangle fill per gradient row (SDL has no gradient),
// a blended blit per glyph, and the copy.
void Sdl_PlayFrame(benchmark::State& state) {
    Image& atlas = Atlas();
    Image frame(kWidth, kHeight);
    Image screenImage(kWidth, kHeight);
    // The gradient is worked out once, outside the timed loop, purely as a table of row colours;
    // the loop is charged for SDL's fills and not for finding the colours.
    Image rows(kWidth, kHeight);
    FillGradient(rows, kTop, kBottom, 0, 0, kWidth, kHeight);
    SDL_Surface* source = Surface(atlas);
    SDL_Surface* target = Surface(frame);
    SDL_Surface* screen = Surface(screenImage);
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_BLEND);
    SDL_SetSurfaceBlendMode(target, SDL_BLENDMODE_NONE);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            SDL_Rect row{0, y, kWidth, 1};
            // Every pixel in a gradient row is equal, so the first one stands for the row. It is
            // already an ARGB8888 value and needs no mapping to the surface's format.
            SDL_FillRect(target, &row, rows.pixels[y * kWidth]);
        }
        for (const FrameText& t : kPlayTexts) {
            const int n = static_cast<int>(std::strlen(t.text));
            for (int k = n - 1, column = t.x; k >= 0; --k, column -= 11) {
                const GlyphOrigin origin = glyphTable[static_cast<unsigned char>(t.text[k]) - kFirstGlyphCode];
                SDL_Rect from{origin.x, origin.y, kGlyphCellWidth, kGlyphCellHeight};
                SDL_Rect to{column, t.y, kGlyphCellWidth, kGlyphCellHeight};
                SDL_BlitSurface(source, &from, target, &to);
            }
        }
        SDL_BlitSurface(target, nullptr, screen, nullptr);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(source);
    SDL_FreeSurface(target);
    SDL_FreeSurface(screen);
}

// Both buffers 64-byte aligned: a block copy between buffers whose addresses differ by a few bytes modulo
// the page size can run many times slower on some processors, which would make a poor bound.
void Memcpy_64KiB(benchmark::State& state) {
    // aligned_alloc wants a size that is a multiple of the alignment; 65536 is 1024 times 64.
    constexpr std::size_t bytes = kWidth * kHeight * 4;
    auto* source = static_cast<std::uint8_t*>(std::aligned_alloc(64, bytes));
    auto* target = static_cast<std::uint8_t*>(std::aligned_alloc(64, bytes));
    // Writing both buffers beforehand brings their pages into memory, so the timed loop does not
    // pay for first-touch page faults.
    std::memset(source, 0x5A, bytes);
    std::memset(target, 0, bytes);
    for (auto _ : state) {
        std::memcpy(target, source, bytes);
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
    }
    std::free(source);
    std::free(target);
}

// The captured label becomes part of the name, here "Ours_Gradient/plain". PrintSummary rebuilds
// these names from its own tables, so a renamed function or a new label must be entered there too
// or its row disappears from the summary.
BENCHMARK_CAPTURE(Ours_Gradient, plain, kPlain);
BENCHMARK_CAPTURE(Ours_Gradient, SSE2, kSse2);
BENCHMARK_CAPTURE(Ours_Gradient, AVX2, kAvx2);
BENCHMARK(Pixman_Gradient);
BENCHMARK_CAPTURE(Ours_GlyphAlpha, plain, kPlain);
BENCHMARK_CAPTURE(Ours_GlyphAlpha, SSE2, kSse2);
BENCHMARK_CAPTURE(Ours_GlyphAlpha, AVX2, kAvx2);
BENCHMARK(Pixman_GlyphAlpha);
BENCHMARK(Sdl_GlyphAlpha);
BENCHMARK_CAPTURE(Ours_TimeString, plain, kPlain);
BENCHMARK_CAPTURE(Ours_TimeString, SSE2, kSse2);
BENCHMARK_CAPTURE(Ours_TimeString, AVX2, kAvx2);
BENCHMARK(Pixman_TimeString);
BENCHMARK_CAPTURE(Ours_FrameCopy, plain, kPlain);
// The copy has just two ways, chosen by hasMmx, so it is registered once as "fast" instead of
// separately for SSE2 and AVX2.
BENCHMARK_CAPTURE(Ours_FrameCopy, fast, kSse2);
BENCHMARK(Pixman_FrameCopy);
BENCHMARK(Sdl_FrameCopy);
BENCHMARK_CAPTURE(Ours_PlayFrame, plain, kPlain);
BENCHMARK_CAPTURE(Ours_PlayFrame, SSE2, kSse2);
BENCHMARK_CAPTURE(Ours_PlayFrame, AVX2, kAvx2);
BENCHMARK(Pixman_PlayFrame);
BENCHMARK(Sdl_PlayFrame);
BENCHMARK(Memcpy_64KiB);

// Console output as usual, and each benchmark's time per iteration kept for the summary: the median when
// the run has repetitions, else the single measurement.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Called repeatedly as benchmarks finish. A median replaces whatever single measurement was
    // stored under the name, and the medians set stops a later single measurement from replacing
    // it in turn. Without a median, the last repetition stays.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // Reported times are in the benchmark's own unit; the factor brings them to
            // nanoseconds, so 2.5 microseconds is stored as 2500.
            const double factor = run.time_unit == benchmark::kNanosecond    ? 1.0
                                  : run.time_unit == benchmark::kMicrosecond ? 1e3
                                  : run.time_unit == benchmark::kMillisecond ? 1e6
                                                                             : 1e9;
            // run_name leaves out the aggregate suffix, so a median and the single runs it came
            // from share one key.
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[name] = run.GetAdjustedRealTime() * factor;
                medians.insert(name);
            } else if (run.run_type == Run::RT_Iteration && !medians.count(name)) {
                times[name] = run.GetAdjustedRealTime() * factor;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;  // nanoseconds per iteration
    std::set<std::string> medians;
};

void PrintSummary(const std::map<std::string, double>& times) {
    const struct {
        const char* ours;
        const char* pixman;
        const char* sdl;
    } rows[] = {{"Ours_Gradient", "Pixman_Gradient", nullptr},
                {"Ours_GlyphAlpha", "Pixman_GlyphAlpha", "Sdl_GlyphAlpha"},
                {"Ours_TimeString", "Pixman_TimeString", nullptr},
                {"Ours_FrameCopy", "Pixman_FrameCopy", "Sdl_FrameCopy"},
                {"Ours_PlayFrame", "Pixman_PlayFrame", "Sdl_PlayFrame"}};
    const char* const variants[] = {"plain", "fast", "SSE2", "AVX2"};
    // A missing name gives 0, which the code below takes as "not measured". That covers skipped
    // paths and benchmarks left out by a filter.
    const auto find = [&](const std::string& name) {
        const auto it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    };
    // A ratio needs both times; otherwise the cell reads "-". For example, 150 ns against 300 ns
    // prints as 0.50x.
    const auto ratio = [](double ours, double baseline) {
        char text[16] = "-";
        if (ours > 0 && baseline > 0) std::snprintf(text, sizeof text, "%.2fx", ours / baseline);
        return std::string(text);
    };
    const double memcpyTime = find("Memcpy_64KiB");
    std::printf("\n%-22s %10s %10s %10s %14s\n", "ours", "ns", "vs pixman", "vs SDL", "vs memcpy 64K");
    for (const auto& r : rows) {
        // Every row is tried with all four labels, though none is registered under all of them;
        // combinations without a time are passed over.
        for (const char* variant : variants) {
            const std::string name = std::string(r.ours) + "/" + variant;
            const double ours = find(name);
            if (ours <= 0) continue;
            std::printf("%-22s %10.1f %10s %10s %14s\n", name.c_str(), ours, ratio(ours, find(r.pixman)).c_str(),
                        r.sdl ? ratio(ours, find(r.sdl)).c_str() : "-", ratio(ours, memcpyTime).c_str());
        }
    }
    std::printf("(time per call as a multiple of the baseline's: below 1 is faster)\n");
    // The distance to the bound: a frame writes the 64 KiB back buffer and copies it into the screen
    // image, which is at least the work of two 64 KiB copies.
    std::printf("\nwhole play frame (gradient, every glyph, copy)\n");
    std::printf("%-22s %10s %10s %10s %14s\n", "", "ns", "vs pixman", "vs SDL", "vs 2 memcpy");
    for (const char* variant : variants) {
        const std::string name = std::string("Ours_PlayFrame/") + variant;
        const double ours = find(name);
        if (ours <= 0) continue;
        // The baseline is doubled here: with a memcpy time of 1500 ns, a frame of 9000 ns shows as
        // 3.00x. If the memcpy was not run, the doubled time is still 0 and the cell shows "-".
        std::printf("%-22s %10.1f %10s %10s %14s\n", name.c_str(), ours, ratio(ours, find("Pixman_PlayFrame")).c_str(),
                    ratio(ours, find("Sdl_PlayFrame")).c_str(), ratio(ours, 2 * memcpyTime).c_str());
    }
}

}  // namespace

// Initialize takes the library's own flags out of argv, so whatever remains is unknown and ends
// the program with 1. The fast paths are checked before the benchmarks run, and the summary is
// printed after them because the reporter's times are filled during the run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Atlas();
    CheckFastPaths();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter.times);
    benchmark::Shutdown();
    return 0;
}
