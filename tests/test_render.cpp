// SPDX-License-Identifier: MIT
// The software renderer: images, the clips, the opaque and alpha blits, the gradient, TGA loading, the
// glyph table and string drawing, and the DIB section with presentation through the headless backend.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "diag/cpu_features.h"
#include "game/game_window.h"
#include "blit_paths.h"
#include "game_harness.h"
#include "platform/headless/headless.h"
#include "render/bitmap_text.h"
#include "render/blit.h"
#include "render/dib_image.h"
#include "render/glyph_table.h"
#include "render/image.h"
#include "render/tga.h"

namespace tovelmi {
namespace {

// The low byte 0x56 keeps this background apart from every tagged pixel, since Tag ends in 0x5A
// whatever the position or alpha. The top byte 0x5A is neither 0 nor 255, so a blit that
// overwrites the destination's alpha shows up as well.
constexpr std::uint32_t kSentinel = 0x5A123456u;

// Needs a store whenever width * height is above zero. An image whose allocation failed has a zero
// size here and the loop does not run, but one after ReleasePixels keeps its size with a null
// store and must not be passed.
void Fill(Image& image, std::uint32_t value) {
    for (std::int32_t i = 0; i < image.width * image.height; ++i) image.pixels[i] = value;
}

// A pixel that names its own position, so that a copied pixel tells where it came from.
std::uint32_t Tag(std::int32_t x, std::int32_t y, std::uint32_t alpha = 0xFF) {
    // Tag(3, 2) is 0xFF02035A: alpha, row, column, then the fixed byte. Coordinates keep their low
    // eight bits, so column 256 repeats the tag of column 0; a comparison can tell positions apart
    // only within 256 columns and 256 rows.
    return alpha << 24 | static_cast<std::uint32_t>(y & 0xFF) << 16 | static_cast<std::uint32_t>(x & 0xFF) << 8 | 0x5A;
}

// An opaque source pixel as the alpha blit leaves it on the sentinel background.
std::uint32_t OnSentinel(std::uint32_t source) {
    // At alpha 255 the blend formula gives d + ((s - d) * 256 >> 8) = s, so the three colour
    // channels are exactly the source's while the background's top byte stays. Tag(33, 34),
    // 0xFF22215A, becomes 0x5A22215A.
    return (source & 0x00FFFFFFu) | (kSentinel & 0xFF000000u);
}

void FillTags(Image& image) {
    for (std::int32_t y = 0; y < image.height; ++y)
        for (std::int32_t x = 0; x < image.width; ++x) *image.PixelAt(x, y) = Tag(x, y);
}

std::uint32_t Grey(int level, int alpha = 255) {
    // The level must be 0 to 255: a larger or negative one would spill into the neighbouring
    // channels when shifted. Grey(127, 0x12) gives 0x127F7F7F.
    const auto l = static_cast<std::uint32_t>(level);
    return static_cast<std::uint32_t>(alpha) << 24 | l << 16 | l << 8 | l;
}

// Restores the processor record's copy-path flag after a test that flips it.
class MmxFlag {
public:
    // The flag is read once here and written back by the destructor, so it is also restored when a
    // failed ASSERT returns early from the test. Set may therefore be called as often as a test
    // likes.
    MmxFlag() : saved_(cpuFeatures.hasMmx) {}
    ~MmxFlag() { cpuFeatures.hasMmx = saved_; }
    void Set(int value) { cpuFeatures.hasMmx = value; }

private:
    int saved_;
};

// ---------------------------------------------------------------------------------------------------------
// Image

TEST(Image, SizedConstructionGivesAStoreAndDefaultGivesNone) {
    Image empty;
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 0);
    EXPECT_EQ(empty.pixels, nullptr);

    Image image(256, 64);
    EXPECT_EQ(image.width, 256);
    EXPECT_EQ(image.height, 64);
    ASSERT_NE(image.pixels, nullptr);
    Fill(image, kSentinel);  // the whole store is writable (the sanitizer build checks the bounds)
    // The last index is 256 * 64 - 1 = 16383; reading it back shows that Fill reached the end of
    // the store.
    EXPECT_EQ(image.pixels[256 * 64 - 1], kSentinel);
}

TEST(Image, PixelAtAddressesInsideOnly) {
    Image image(7, 5);
    EXPECT_EQ(image.PixelAt(0, 0), image.pixels);
    // Rows are stored one after another without padding, so (x, y) lies at y * width + x: (6, 4)
    // is 4 * 7 + 6 = 34, the last of 35 pixels, and (3, 2) is 17.
    EXPECT_EQ(image.PixelAt(6, 4), image.pixels + 7 * 5 - 1);
    EXPECT_EQ(image.PixelAt(3, 2), image.pixels + 2 * 7 + 3);
    // The first four miss the image by one column or row on each side. The two extreme ones would
    // give an offset far outside the store, or overflow in y * width, if the offset were used
    // without testing the coordinates first.
    const struct {
        std::int32_t x, y;
    } outside[] = {{7, 0}, {-1, 0}, {0, 5}, {0, -1}, {INT32_MIN, 0}, {0, INT32_MAX}};
    for (const auto& p : outside) EXPECT_EQ(image.PixelAt(p.x, p.y), nullptr) << p.x << ", " << p.y;

    Image empty;
    EXPECT_EQ(empty.PixelAt(0, 0), nullptr);
}

TEST(Image, AllocateReplacesTheStoreAndReleaseKeepsTheSize) {
    Image image(4, 4);
    // The sized constructor already made a store, so this call has to replace it and the size
    // together. Filling 9 x 3 pixels afterwards would run past the former 16-pixel store if that
    // had been kept.
    image.AllocatePixels(9, 3);
    EXPECT_EQ(image.width, 9);
    EXPECT_EQ(image.height, 3);
    ASSERT_NE(image.pixels, nullptr);
    Fill(image, kSentinel);

    // After a release the size no longer proves that there are pixels. Code that walks an image
    // must look at the pointer, as width * height is still 27 here.
    image.ReleasePixels();
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 9);
    EXPECT_EQ(image.height, 3);
    image.ReleasePixels();  // a second release does nothing
    EXPECT_EQ(image.pixels, nullptr);
}

TEST(Image, ResetForgetsWithoutReleasing) {
    Image image(3, 3);
    // Reset drops the image's pointer without freeing what it points to, so the address is taken
    // first. The array is given back below with the aligned form of delete, which has to match the
    // alignment it was allocated with.
    std::uint32_t* store = image.pixels;
    image.Reset();
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.pixels, nullptr);
    ::operator delete[](store, kPixelStoreAlignment);  // the store is still the caller's to give back
}

// Sizes for which no store can be had leave an image that every operation treats as empty.
TEST(Image, ImpossibleSizesLeaveNoStore) {
    // Two negative sizes, an empty one, and one whose pixel count does not fit in 32 bits. The
    // product is checked in 64 bits below so that the check itself cannot overflow.
    const struct {
        std::int32_t width, height;
    } sizes[] = {{-1, 10}, {10, -1}, {0, 0}, {INT32_MAX, INT32_MAX}};
    for (const auto& s : sizes) {
        Image image(s.width, s.height);
        EXPECT_EQ(image.pixels, nullptr) << s.width << " x " << s.height;
        EXPECT_EQ(static_cast<std::int64_t>(image.width) * image.height, 0) << s.width << " x " << s.height;
        // Flipping and filling must cope with the null store on their own; neither is handed a
        // flag that the allocation failed.
        image.FlipVertical();
        FillGradient(image, 0xFF646464u, 0xFFC8C8C8u, 0, 0, 256, 64);

        Image target(16, 16);
        Fill(target, kSentinel);
        // The storeless image is the source of the first two blits and the destination of the
        // third. Clipping against a zero size has to reject them before a pixel pointer is used,
        // and the target must come out untouched.
        BlitAlpha(target.pixels, image.pixels, image.width, image.height, 16, 16, BlitRect{11, 17, 0, 0, 0, 0});
        BlitCopy(target.pixels, image.pixels, image.width, image.height, 16, 16, BlitRect{11, 17, 0, 0, 0, 0});
        BlitCopy(image.pixels, target.pixels, 16, 16, image.width, image.height, BlitRect{16, 16, 0, 0, 0, 0});
        for (int i = 0; i < 16 * 16; ++i) ASSERT_EQ(target.pixels[i], kSentinel);
    }
}

struct FlipCase {
    std::int32_t height;
};

void PrintTo(const FlipCase& c, std::ostream* os) { *os << "height " << c.height; }

class FlipVertical : public ::testing::TestWithParam<FlipCase> {};

TEST_P(FlipVertical, ReversesTheRowsAndTwiceRestores) {
    // Height 0 has no store and runs no loop, height 1 must stay as it is, and odd heights have a
    // middle row that maps to itself: with h = 3, row 1 holds row 3 - 1 - 1 = 1.
    const std::int32_t h = GetParam().height;
    const std::int32_t w = 5;
    Image image(w, h);
    FillTags(image);
    image.FlipVertical();
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) ASSERT_EQ(*image.PixelAt(x, y), Tag(x, h - 1 - y)) << x << ", " << y;
    // The second flip has to undo the first exactly, which fails if a row is lost or copied over
    // instead of exchanged.
    image.FlipVertical();
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) ASSERT_EQ(*image.PixelAt(x, y), Tag(x, y)) << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(Heights, FlipVertical, ::testing::Values(FlipCase{0}, FlipCase{1}, FlipCase{2}, FlipCase{3},
                                                                  FlipCase{128}),
                         [](const auto& info) { return "Height" + std::to_string(info.param.height); });

// ---------------------------------------------------------------------------------------------------------
// Clipping

struct ClipCase {
    const char* name;
    Size source;
    Size destination;
    // The six values stand in the order width, height, srcX, srcY, dstX, dstY, as the tables below
    // show.
    BlitRect rect;
    bool accepted;
    BlitRect clipped;  // read only when accepted
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

// A cut on the left or top of one image moves the start in the other by the same amount. An
// 11-wide area at dstX -5 loses 5 columns: width 6, srcX 5, dstX 0. At srcX -3 and dstX 10 it
// becomes width 8, srcX 0, dstX 13. Right and bottom cuts change just the size: 246 + 11 = 257 is
// one past 256, so the width is 10. In HugeAreaDoesNotWrap, shifting by 2147483638 columns puts
// dstX at 2147483738, beyond a 32-bit integer, and the area must be rejected.
const ClipCase kClipCases[] = {
    {"LeftOfDestinationKeepsRightColumns", {256, 128}, {256, 64}, {11, 17, 0, 0, -5, 0}, true, {6, 17, 5, 0, 0, 0}},
    {"LeftOfSourceShiftsDestination", {256, 128}, {256, 64}, {11, 17, -3, 0, 10, 0}, true, {8, 17, 0, 0, 13, 0}},
    {"AboveSourceShiftsDestination", {256, 128}, {256, 64}, {11, 17, 0, -4, 0, 2}, true, {11, 13, 0, 0, 0, 6}},
    {"AboveDestinationKeepsLowerRows", {256, 128}, {256, 64}, {11, 17, 0, 34, 0, -10}, true, {11, 7, 0, 44, 0, 0}},
    {"PastSourceRightAndBottomIsCut", {20, 20}, {256, 64}, {11, 17, 15, 10, 0, 0}, true, {5, 10, 15, 10, 0, 0}},
    {"PastDestinationRightAndBottomIsCut", {256, 128}, {256, 64}, {11, 17, 0, 0, 250, 55}, true, {6, 9, 0, 0, 250, 55}},
    {"OneColumnPastDestinationRight", {256, 128}, {256, 64}, {11, 17, 0, 0, 246, 0}, true, {10, 17, 0, 0, 246, 0}},
    {"OneRowPastDestinationBottom", {256, 128}, {256, 64}, {11, 17, 0, 0, 0, 48}, true, {11, 16, 0, 0, 0, 48}},
    {"OneColumnPastSourceRight", {256, 128}, {256, 64}, {11, 17, 246, 0, 0, 0}, true, {10, 17, 246, 0, 0, 0}},
    {"OneRowPastSourceBottom", {256, 128}, {256, 64}, {11, 17, 0, 112, 0, 0}, true, {11, 16, 0, 112, 0, 0}},
    {"WholeFrame", {256, 64}, {256, 64}, {256, 64, 0, 0, 0, 0}, true, {256, 64, 0, 0, 0, 0}},
    {"LargerSourceIsCutToDestination", {300, 80}, {256, 64}, {300, 80, 0, 0, 0, 0}, true, {256, 64, 0, 0, 0, 0}},
    {"RightEdgeOfDestinationLeft", {256, 128}, {256, 64}, {11, 17, 0, 0, -11, 0}, false, {}},
    {"BottomEdgeOfDestinationAbove", {256, 128}, {256, 64}, {11, 17, 0, 0, 0, -17}, false, {}},
    {"DestinationXAtWidth", {256, 128}, {256, 64}, {11, 17, 0, 0, 256, 0}, false, {}},
    {"DestinationYAtHeight", {256, 128}, {256, 64}, {11, 17, 0, 0, 0, 64}, false, {}},
    {"SourceXAtWidth", {256, 128}, {256, 64}, {11, 17, 256, 0, 0, 0}, false, {}},
    {"SourceYAtHeight", {256, 128}, {256, 64}, {11, 17, 0, 128, 0, 0}, false, {}},
    {"SourceBottomOneAboveTop", {256, 128}, {256, 64}, {11, 17, 0, -18, 0, 0}, false, {}},
    {"SourceRightOneLeftOfLeft", {256, 128}, {256, 64}, {11, 17, -12, 0, 0, 0}, false, {}},
    {"EmptySource", {0, 0}, {256, 64}, {11, 17, 0, 0, 10, 10}, false, {}},
    {"EmptyDestination", {256, 128}, {0, 0}, {11, 17, 0, 0, 0, 0}, false, {}},
    {"SourceLeftEdgeMeetsDestinationLeftEdge", {256, 128}, {256, 64}, {11, 17, -11, 0, 0, 0}, false, {}},
    // Sums beyond the 32-bit range do not wrap around: this area lies far right of the destination.
    {"HugeAreaDoesNotWrap", {256, 64}, {256, 64}, {INT32_MAX, 17, INT32_MIN + 10, 0, 100, 0}, false, {}},
    {"HugeAreaIsCutToBothImages", {256, 64}, {256, 64}, {INT32_MAX, INT32_MAX, 0, 0, 0, 0}, true, {256, 64, 0, 0, 0, 0}},
};

class ClipBlitCases : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipBlitCases, ClipsAsStepped) {
    const ClipCase& c = GetParam();
    // ClipBlit changes the rectangle in place, so it works on a copy and the table stays as
    // written for the tests that use it again.
    BlitRect rect = c.rect;
    ASSERT_EQ(ClipBlit(c.source, c.destination, rect), c.accepted);
    // For a rejected area just the false result is checked; what the rectangle holds then is no
    // part of the contract, and callers must not use it.
    if (!c.accepted) return;
    EXPECT_EQ(rect.width, c.clipped.width);
    EXPECT_EQ(rect.height, c.clipped.height);
    EXPECT_EQ(rect.srcX, c.clipped.srcX);
    EXPECT_EQ(rect.srcY, c.clipped.srcY);
    EXPECT_EQ(rect.dstX, c.clipped.dstX);
    EXPECT_EQ(rect.dstY, c.clipped.dstY);
}

INSTANTIATE_TEST_SUITE_P(Rects, ClipBlitCases, ::testing::ValuesIn(kClipCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct AreaCase {
    const char* name;
    // Here the order is x, y, width, height, unlike the size-first BlitRect.
    PixelRect rect;
    bool accepted;
    PixelRect clipped;
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

// The area is cut to a 256 x 64 image. {-6, 60, 20, 20} loses 6 columns on the left, leaving 14
// from column 0, and keeps 64 - 60 = 4 rows. An area that just touches an edge, such as one whose
// bottom is at row 0, is rejected. A negative width can be accepted, so users of the result need
// loops that do nothing for it, as the gradient's NegativeWidthFillsNothing case checks.
const AreaCase kAreaCases[] = {
    {"Whole", {0, 0, 256, 64}, true, {0, 0, 256, 64}},
    {"AboveIsCut", {0, -32, 256, 64}, true, {0, 0, 256, 32}},
    {"LeftAndBelowAreCut", {-6, 60, 20, 20}, true, {0, 60, 14, 4}},
    {"OneColumnPastRight", {250, 0, 7, 10}, true, {250, 0, 6, 10}},
    {"OneRowPastBottom", {0, 60, 10, 5}, true, {0, 60, 10, 4}},
    {"XAtWidth", {256, 0, 10, 10}, false, {}},
    {"YAtHeight", {0, 64, 10, 10}, false, {}},
    {"BottomAtTop", {0, -10, 10, 10}, false, {}},
    {"RightAtLeft", {-10, 0, 10, 10}, false, {}},
    // No final size test: a negative width right of column 0 passes the clip.
    {"NegativeWidthPasses", {10, 0, -5, 10}, true, {10, 0, -5, 10}},
};

class ClipAreaCases : public ::testing::TestWithParam<AreaCase> {};

TEST_P(ClipAreaCases, ClipsAsStepped) {
    const AreaCase& c = GetParam();
    PixelRect rect = c.rect;
    // A true result does not promise a positive size; see the negative width in the table.
    ASSERT_EQ(ClipArea({256, 64}, rect), c.accepted);
    if (!c.accepted) return;
    EXPECT_EQ(rect.x, c.clipped.x);
    EXPECT_EQ(rect.y, c.clipped.y);
    EXPECT_EQ(rect.width, c.clipped.width);
    EXPECT_EQ(rect.height, c.clipped.height);
}

INSTANTIATE_TEST_SUITE_P(Rects, ClipAreaCases, ::testing::ValuesIn(kAreaCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Opaque copy

// Every clip case as a real copy: the clipped area lands pixel for pixel, nothing else changes, and both
// copy paths agree.
TEST(BlitCopy, CopiesExactlyTheClippedAreaOnBothPaths) {
    MmxFlag flag;
    for (const ClipCase& c : kClipCases) {
        for (int mmx = 0; mmx <= 1; ++mmx) {
            flag.Set(mmx);
            Image source(c.source.width, c.source.height);
            // The EmptySource and EmptyDestination cases have no pixels to prepare, yet they still
            // go through BlitCopy with null pointers.
            if (source.pixels) FillTags(source);
            Image destination(c.destination.width, c.destination.height);
            if (destination.pixels) Fill(destination, kSentinel);
            // The rectangle passed is the unclipped one, so BlitCopy has to clip for itself; the
            // clipped one from the table serves just to predict the result.
            BlitCopy(destination.pixels, source.pixels, source.width, source.height, destination.width,
                     destination.height, c.rect);
            for (std::int32_t y = 0; y < destination.height; ++y) {
                for (std::int32_t x = 0; x < destination.width; ++x) {
                    std::uint32_t expected = kSentinel;
                    const BlitRect& r = c.clipped;
                    // Rejected cases carry a zeroed clipped rectangle and are kept out by
                    // accepted, so the whole destination must still be the sentinel.
                    if (c.accepted && x >= r.dstX && x < r.dstX + r.width && y >= r.dstY && y < r.dstY + r.height) {
                        // A destination pixel is traced back to its source position. In the first
                        // case dstX is 0 and srcX is 5, so the pixel at (0, 0) must carry Tag(5,
                        // 0).
                        expected = Tag(x - r.dstX + r.srcX, y - r.dstY + r.srcY);
                    }
                    ASSERT_EQ(*destination.PixelAt(x, y), expected) << c.name << " mmx " << mmx << " at " << x << ", " << y;
                }
            }
        }
    }
}

// The fast path against the plain one over random rectangles, odd sizes and both directions of overlap
// within one array.
TEST(BlitCopy, FastPathEqualsPlainPath) {
    MmxFlag flag;
    // The seed is fixed, so a failing round number leads back to the same rectangle in the next
    // run.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> coordinate(-40, 300);
    std::uniform_int_distribution<std::int32_t> extent(0, 300);
    Image source(256, 128);
    FillTags(source);
    for (int round = 0; round < 2000; ++round) {
        // Braced initialisers are evaluated from left to right, which keeps the random sequence
        // the same from build to build. The remainder keeps the sign, so starts run from -40 and
        // still reach above and left of the images; the height is 0 to 129.
        const BlitRect rect{extent(random), extent(random) % 130, coordinate(random), coordinate(random) % 140,
                            coordinate(random), coordinate(random) % 80};
        // One round in four copies the destination onto itself. There both paths must handle
        // overlap in the same way, and the source height passed has to be 64 instead of 128.
        const bool sameArray = round % 4 == 0;
        std::vector<std::uint32_t> results[2];
        for (int mmx = 0; mmx <= 1; ++mmx) {
            flag.Set(mmx);
            Image destination(256, 64);
            // Flipping the low 16 bits turns the tag's last byte 0x5A into 0xA5, so no untouched
            // pixel can be mistaken for a copied tag. Both paths start from the same contents.
            for (std::int32_t i = 0; i < 256 * 64; ++i) destination.pixels[i] = source.pixels[i] ^ 0xFFFFu;
            const std::uint32_t* from = sameArray ? destination.pixels : source.pixels;
            BlitCopy(destination.pixels, from, 256, sameArray ? 64 : 128, 256, 64, rect);
            results[mmx].assign(destination.pixels, destination.pixels + 256 * 64);
        }
        ASSERT_EQ(results[0], results[1]) << "round " << round;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Alpha blit

std::uint32_t BlendOne(std::uint32_t source, std::uint32_t destination) {
    // A blit of one pixel between two 1 x 1 arrays, with the parameter and a local as the stores;
    // the result is the blended local.
    std::uint32_t d = destination;
    BlitAlpha(&d, &source, 1, 1, 1, 1, BlitRect{1, 1, 0, 0, 0, 0});
    return d;
}

struct AlphaCase {
    const char* name;
    // Source level, destination level and source alpha, the same level being used for red, green
    // and blue.
    int s, d, a;
    int expected;
};

void PrintTo(const AlphaCase& c, std::ostream* os) { *os << c.name; }

// The expected values follow d + floor((s - d) * (a + 1) / 256). Dark over white at alpha 1 gives
// -255 * 2 / 256 = -1.99, rounded down to -2, hence 253, while white over black gives 1.99 and
// rises by just 1. Alpha 0 is a case of its own: the formula would give 254 for s 0 and d 255, but
// the destination must stay 255.
const AlphaCase kAlphaCases[] = {
    {"ZeroLeavesDestination", 0, 255, 0, 255},     {"FullGivesSource", 0, 255, 255, 0},
    {"FullGivesSourceUpward", 255, 0, 255, 255},   {"HalfDarkOverWhite", 0, 255, 127, 127},
    {"HalfWhiteOverBlack", 255, 0, 127, 127},      {"FaintDarkOverWhiteDropsTwo", 0, 255, 1, 253},
    {"FaintWhiteOverBlackRisesOne", 255, 0, 1, 1}, {"EqualChannelsStay", 77, 77, 200, 77},
};

class BlitAlphaCases : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(BlitAlphaCases, BlendsEachChannelAndKeepsDestinationAlpha) {
    const AlphaCase& c = GetParam();
    // The result must carry the destination's alpha whatever the source's alpha was, so the same
    // blend runs over three different ones.
    for (const std::uint32_t destinationAlpha : {0x00u, 0x80u, 0xFFu}) {
        const std::uint32_t source = Grey(c.s, c.a);
        const std::uint32_t destination = Grey(c.d, static_cast<int>(destinationAlpha));
        EXPECT_EQ(BlendOne(source, destination), Grey(c.expected, static_cast<int>(destinationAlpha)))
            << "destination alpha " << destinationAlpha;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BlitAlphaCases, ::testing::ValuesIn(kAlphaCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With a + 1 = 128 half the difference is added: red gains floor(127.5) = 127 and green changes by
// floor(-127.5) = -128, so both meet at 0x7F. A borrow or carry between neighbouring channels
// would show here.
TEST(BlitAlpha, ChannelsBlendIndependently) {
    // Red rises under a = 127 while green falls and blue stays.
    EXPECT_EQ(BlendOne(0x7FFF0040u, 0x1200FF40u), 0x127F7F40u);
}

// The blend loop skips transparent pixels and copies opaque ones; every (s, d, a) gives what the
// formula d + floor((s - d) * (a + 1) / 256) gives.
class BlitAlphaOnPath : public ::testing::TestWithParam<BlitPath> {};

TEST_P(BlitAlphaOnPath, EveryChannelValueAndAlphaFollowsTheFormula) {
    TOVELMI_SKIP_UNLESS_PATH_RUNS(GetParam());
    UseBlitPath path(GetParam());
    Image source(256, 256);  // column: alpha, row: source channel value
    // One 256 x 256 image holds every pair of source level and alpha, so a single blit per
    // destination level tests 65,536 pairs and the outer loop covers all 16,777,216 combinations.
    for (std::int32_t y = 0; y < 256; ++y)
        for (std::int32_t x = 0; x < 256; ++x)
            *source.PixelAt(x, y) = static_cast<std::uint32_t>(x) << 24 | static_cast<std::uint32_t>(y) * 0x010101u;
    Image destination(256, 256);
    int mismatches = 0;
    std::string first;
    for (int d = 0; d < 256; ++d) {
        // The alpha 0x3C is not a value that any blend should produce; it has to survive in every
        // pixel, which the comparison with Grey(level, 0x3C) checks.
        const std::uint32_t background = 0x3C000000u | static_cast<std::uint32_t>(d) * 0x010101u;
        Fill(destination, background);
        BlitAlpha(destination.pixels, source.pixels, 256, 256, 256, 256, BlitRect{256, 256, 0, 0, 0, 0});
        for (int s = 0; s < 256; ++s) {
            for (int a = 0; a < 256; ++a) {
                // The right shift rounds down for negative differences too, which division would
                // not. Alpha 0 is taken out because the formula alone would lower a brighter
                // destination by one.
                const int level = a == 0 ? d : d + (((s - d) * (a + 1)) >> 8);
                if (destination.pixels[s * 256 + a] == Grey(level, 0x3C)) continue;
                // Mismatches are counted and the first is remembered instead of asserting at once,
                // so a wrong path gives one readable message. The increment after the test makes
                // the text be built for the first one alone.
                if (mismatches++ == 0) first = "s " + std::to_string(s) + " d " + std::to_string(d) + " a " + std::to_string(a);
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "first at " << first;
}

// The formula pixel by pixel in row order, on the clipped rectangle: what BlitAlpha must match.
void BlendByFormula(std::uint32_t* destination, const std::uint32_t* source, std::int32_t sourceWidth,
                    std::int32_t sourceHeight, std::int32_t destinationWidth, std::int32_t destinationHeight,
                    BlitRect rect) {
    // The rectangle was passed by value, so clipping it here leaves the caller's unclipped one for
    // BlitAlpha.
    if (!ClipBlit({sourceWidth, sourceHeight}, {destinationWidth, destinationHeight}, rect)) return;
    // The order matters when source and destination are the same array: a pixel blended earlier in
    // the scan can be read as a source later. BlitAlpha has to give the result of this
    // top-to-bottom, left-to-right order.
    for (std::int32_t y = 0; y < rect.height; ++y) {
        for (std::int32_t x = 0; x < rect.width; ++x) {
            // The source is copied before the destination is written, while the destination is a
            // reference into its array; in one-array blits both can be the same pixel.
            const std::uint32_t s = source[(rect.srcY + y) * sourceWidth + rect.srcX + x];
            std::uint32_t& d = destination[(rect.dstY + y) * destinationWidth + rect.dstX + x];
            const int a = static_cast<int>(s >> 24);
            // Skipping is needed, not just quicker: with a = 0 the formula below would still
            // subtract one from each channel that is brighter than the source.
            if (a == 0) continue;
            // The destination's alpha is carried over and the loop adds the three colour bytes
            // below it; the source's alpha serves as the weight alone.
            std::uint32_t blended = d & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const int sc = static_cast<int>((s >> shift) & 0xFF);
                const int dc = static_cast<int>((d >> shift) & 0xFF);
                blended |= (static_cast<std::uint32_t>(dc + (((sc - dc) * (a + 1)) >> 8)) & 0xFFu) << shift;
            }
            d = blended;
        }
    }
}

// Random pixels with distinct channels, alphas often 0 or 255 and mixed within a few pixels, over random
// rectangles of every width (rows that are not a multiple of four pixels, rows of one to three pixels,
// clipped ones), between two arrays and within one array where source and destination overlap.
TEST_P(BlitAlphaOnPath, RandomRectanglesMatchTheFormulaPixelByPixel) {
    TOVELMI_SKIP_UNLESS_PATH_RUNS(GetParam());
    UseBlitPath path(GetParam());
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> coordinate(-20, 80);
    std::uniform_int_distribution<std::int32_t> extent(0, 70);
    constexpr std::int32_t kW = 64;
    constexpr std::int32_t kH = 48;
    for (int round = 0; round < 4000; ++round) {
        Image source(kW, kH);
        Image destination(kW, kH);
        for (std::int32_t i = 0; i < kW * kH; ++i) {
            std::uint32_t pixel = static_cast<std::uint32_t>(random());
            // A quarter of the pixels become transparent but keep their colour, a quarter become
            // opaque, and the rest keep a random alpha. Neighbouring pixels thus need different
            // treatment, which a path working on several pixels at once must get right.
            const unsigned kind = random() % 4;
            if (kind == 0) pixel &= 0x00FFFFFFu;
            if (kind == 1) pixel |= 0xFF000000u;
            source.pixels[i] = pixel;
            destination.pixels[i] = static_cast<std::uint32_t>(random());
        }
        // Extents up to 70 exceed both the 64 columns and the 48 rows, and starts run from -20 to
        // 80, so empty, clipped and wholly outside rectangles all occur beside ordinary ones.
        const BlitRect rect{extent(random), extent(random), coordinate(random), coordinate(random),
                            coordinate(random), coordinate(random)};
        const bool sameArray = round % 3 == 0;
        // The expected pixels start as a copy of the destination taken before either blend. Taken
        // later, they would already contain the result under test.
        std::vector<std::uint32_t> expected(destination.pixels, destination.pixels + kW * kH);
        if (sameArray) {
            // In a one-array round the reference array is its own source as well, so that overlap
            // acts on it just as it does on the destination given to BlitAlpha.
            BlendByFormula(expected.data(), expected.data(), kW, kH, kW, kH, rect);
            BlitAlpha(destination.pixels, destination.pixels, kW, kH, kW, kH, rect);
        } else {
            BlendByFormula(expected.data(), source.pixels, kW, kH, kW, kH, rect);
            BlitAlpha(destination.pixels, source.pixels, kW, kH, kW, kH, rect);
        }
        ASSERT_EQ(std::vector<std::uint32_t>(destination.pixels, destination.pixels + kW * kH), expected)
            << "round " << round << (sameArray ? " (one array)" : "") << ", " << rect.width << " x " << rect.height;
    }
}

// Glyph cells as the font draws them, 11 x 17 with alphas 0 and 255 only, at every column offset over a
// patterned destination: rows of 11 take a full group and an overlapping last group on the vector paths.
TEST_P(BlitAlphaOnPath, GlyphCellsAtEveryOffsetMatchTheFormula) {
    TOVELMI_SKIP_UNLESS_PATH_RUNS(GetParam());
    UseBlitPath path(GetParam());
    std::mt19937 random(5);
    Image atlas(64, 40);
    for (std::int32_t i = 0; i < 64 * 40; ++i) {
        // About a third of the pixels are wholly zero and the others are opaque with random
        // colours, as glyph cells have no partial alpha.
        atlas.pixels[i] = random() % 3 == 0 ? 0u : (0xFF000000u | static_cast<std::uint32_t>(random()));
    }
    // At -12 the 11 columns end before column 0, and from 32 on they start past the 32-column
    // destination, so the run goes from wholly outside on the left, through every partial cut, to
    // outside on the right.
    for (std::int32_t dx = -12; dx < 40; ++dx) {
        Image destination(32, 24);
        for (std::int32_t i = 0; i < 32 * 24; ++i) destination.pixels[i] = static_cast<std::uint32_t>(random());
        std::vector<std::uint32_t> expected(destination.pixels, destination.pixels + 32 * 24);
        // The mask keeps srcX in 0 to 31 for negative offsets too, -12 giving 20, so the source
        // cell stays inside the 64 x 40 atlas. dx % 9 keeps its sign: -12 gives row -3 and cuts
        // three rows at the top, while 8 reaches row 25 of 24 and cuts one at the bottom.
        const BlitRect rect{11, 17, dx & 31, 3, dx, dx % 9};
        BlendByFormula(expected.data(), atlas.pixels, 64, 40, 32, 24, rect);
        BlitAlpha(destination.pixels, atlas.pixels, 64, 40, 32, 24, rect);
        ASSERT_EQ(std::vector<std::uint32_t>(destination.pixels, destination.pixels + 32 * 24), expected) << "dx " << dx;
    }
}

// Lists of rectangles blended in one call, as a string's cells are: the same pixels as one BlitAlpha per
// rectangle in the list's order. The lists are longer than one batch and mix areas wholly inside both
// arrays, clipped ones, ones narrower than four pixels and ones that overlap each other in the destination
// (where the order shows); the source has rows that are wholly transparent but not zero, rows of alphas 0
// and 255 only and rows of any alphas. Some lists blend within one array.
TEST_P(BlitAlphaOnPath, AreasInOneCallMatchOneBlitEachInTurn) {
    TOVELMI_SKIP_UNLESS_PATH_RUNS(GetParam());
    UseBlitPath path(GetParam());
    std::mt19937 random(23);
    constexpr std::int32_t kW = 80;
    constexpr std::int32_t kH = 56;
    std::uniform_int_distribution<std::int32_t> coordinate(-14, 84);
    std::uniform_int_distribution<std::int32_t> extent(0, 20);
    for (int round = 0; round < 300; ++round) {
        Image source(kW, kH);
        for (std::int32_t y = 0; y < kH; ++y) {
            // The kind is drawn once per row, so whole rows can be transparent or free of partial
            // alphas. Transparent rows keep random colours, so a path that recognises them by
            // testing the pixel for zero instead of its alpha would be caught.
            const unsigned kind = random() % 3;  // 0: transparent row, 1: alphas 0 and 255, 2: any alphas
            for (std::int32_t x = 0; x < kW; ++x) {
                std::uint32_t pixel = static_cast<std::uint32_t>(random());
                if (kind == 0) pixel &= 0x00FFFFFFu;
                if (kind == 1) pixel = random() % 2 ? pixel | 0xFF000000u : pixel & 0x00FFFFFFu;
                source.pixels[y * kW + x] = pixel;
            }
        }
        Image destination(kW, kH);
        for (std::int32_t i = 0; i < kW * kH; ++i) destination.pixels[i] = static_cast<std::uint32_t>(random());
        const bool sameArray = round % 5 == 0;
        // The list has 1 to 70 entries.
        std::vector<BlitRect> rects(1 + random() % 70);
        for (BlitRect& rect : rects) {
            rect = BlitRect{extent(random), extent(random), coordinate(random), coordinate(random),
                            coordinate(random), coordinate(random)};
            // About half of the rectangles become 11 x 17 cells that need no clipping: starts of
            // at most 63 and 31 end at 74 and 48, inside 80 x 56. The others keep their random
            // size and may be cut or empty.
            if (random() % 2) rect = BlitRect{11, 17, rect.srcX & 63, rect.srcY & 31, rect.dstX & 63, rect.dstY & 31};
        }
        Image& from = sameArray ? destination : source;
        std::vector<std::uint32_t> expected(destination.pixels, destination.pixels + kW * kH);
        for (const BlitRect& rect : rects) {
            // With one array the source has to be the expected array as it stands now, so that a
            // later rectangle sees what the earlier ones blended, as it would in separate calls.
            const std::uint32_t* sourcePixels = sameArray ? expected.data() : source.pixels;
            BlendByFormula(expected.data(), sourcePixels, kW, kH, kW, kH, rect);
        }
        // The rectangles go in unclipped and in list order. The source may be the destination
        // itself, so the call cannot treat the areas as independent of each other.
        BlitAlphaAreas(destination.pixels, from.pixels, kW, kH, kW, kH, rects.data(), rects.size());
        ASSERT_EQ(std::vector<std::uint32_t>(destination.pixels, destination.pixels + kW * kH), expected)
            << "round " << round << (sameArray ? " (one array)" : "") << ", " << rects.size() << " areas";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, BlitAlphaOnPath, ::testing::ValuesIn(kBlitPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Gradient

std::vector<int> RowLevels(const Image& image, int rows) {
    // Reads the low byte of column 0, which speaks for a whole row only if the row is one grey;
    // the test that uses it checks every column separately.
    std::vector<int> levels;
    for (std::int32_t y = 0; y < rows; ++y) levels.push_back(static_cast<int>(*image.PixelAt(0, y) & 0xFF));
    return levels;
}

class FillGradientOnPath : public ::testing::TestWithParam<BlitPath> {};

TEST_P(FillGradientOnPath, ScreenBackgroundRows) {
    TOVELMI_SKIP_UNLESS_PATH_RUNS(GetParam());
    UseBlitPath path(GetParam());
    Image image(256, 64);
    // The colours are levels 100 and 200 over 64 rows, a step of 100 / 64 = 1.5625. The divisor is
    // the height, not the height less one, so the bottom colour is not reached: row 63 is
    // 198.4375, stored as 198.
    FillGradient(image, 0xFF646464u, 0xFFC8C8C8u, 0, 0, 256, 64);
    const std::vector<int> levels = RowLevels(image, 64);
    const std::vector<int> head(levels.begin(), levels.begin() + 5);
    EXPECT_EQ(head, (std::vector<int>{100, 101, 103, 104, 106}));
    EXPECT_EQ(levels[62], 196);
    EXPECT_EQ(levels[63], 198);
    for (std::int32_t y = 0; y < 64; ++y) {
        // 1.5625 is exact in binary, so each row is its exact level truncated.
        const int level = static_cast<int>(100 + 1.5625 * y);
        for (std::int32_t x = 0; x < 256; ++x) ASSERT_EQ(*image.PixelAt(x, y), Grey(level)) << x << ", " << y;
    }
}

// Random rectangles and colours, any width (under one vector, not a multiple of one, past the image's
// edges), more rows than one batch of row colours: every pixel as the plain path gives it, nothing outside.
TEST_P(FillGradientOnPath, RandomRectanglesMatchThePlainPath) {
    TOVELMI_SKIP_UNLESS_PATH_RUNS(GetParam());
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int32_t> coordinate(-60, 120);
    // Extents from -5 take in zero and negative sizes, for which both fills must leave the
    // sentinel everywhere.
    std::uniform_int_distribution<std::int32_t> extent(-5, 200);
    for (int round = 0; round < 1500; ++round) {
        const std::uint32_t top = static_cast<std::uint32_t>(random());
        const std::uint32_t bottom = static_cast<std::uint32_t>(random());
        const std::int32_t x = coordinate(random), y = coordinate(random), w = extent(random), h = extent(random);
        Image plain(97, 150);
        Fill(plain, kSentinel);
        FillGradient(plain, top, bottom, x, y, w, h);
        Image fast(97, 150);
        Fill(fast, kSentinel);
        {
            // The braces end the path object right after this fill, so the plain fill at the top
            // of the next round is drawn without it.
            UseBlitPath path(GetParam());
            FillGradient(fast, top, bottom, x, y, w, h);
        }
        ASSERT_EQ(std::vector<std::uint32_t>(fast.pixels, fast.pixels + 97 * 150),
                  std::vector<std::uint32_t>(plain.pixels, plain.pixels + 97 * 150))
            << "round " << round << ": " << x << ", " << y << ", " << w << " x " << h;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FillGradientOnPath, ::testing::ValuesIn(kBlitPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FillGradient, AreaAboveTheImageIsCompressedIntoTheVisibleRows) {
    Image image(256, 64);
    Fill(image, kSentinel);
    FillGradient(image, 0xFF646464u, 0xFFC8C8C8u, 0, -32, 256, 64);
    for (std::int32_t y = 0; y < 64; ++y) {
        for (std::int32_t x = 0; x < 256; ++x) {
            // The area is clipped first and the step is then worked out from the rows that are
            // left: 32 visible rows give 100 / 32 = 3.125. Row 0 has the full top colour although
            // 32 rows lie above it, and row 31 is 196.875, stored as 196.
            const std::uint32_t expected = y < 32 ? Grey(static_cast<int>(100 + 3.125 * y)) : kSentinel;
            ASSERT_EQ(*image.PixelAt(x, y), expected) << x << ", " << y;
        }
    }
    EXPECT_EQ(*image.PixelAt(0, 31), Grey(196));
}

struct GradientCase {
    const char* name;
    std::uint32_t top, bottom;
    PixelRect rect;
    std::vector<std::uint32_t> rows;  // rows y .. y + rows.size() - 1, at every column of the rectangle
};

void PrintTo(const GradientCase& c, std::ostream* os) { *os << c.name; }

class FillGradientCases : public ::testing::TestWithParam<GradientCase> {};

TEST_P(FillGradientCases, FillsOnlyTheClippedArea) {
    const GradientCase& c = GetParam();
    Image image(32, 16);
    Fill(image, kSentinel);
    FillGradient(image, c.top, c.bottom, c.rect.x, c.rect.y, c.rect.width, c.rect.height);
    for (std::int32_t y = 0; y < 16; ++y) {
        for (std::int32_t x = 0; x < 32; ++x) {
            // The row is counted from the top of the unclipped rectangle, and the number of
            // expected colours bounds it. Cases that fill nothing have an empty list, so no pixel
            // counts as inside and the list is not indexed.
            const std::int32_t row = y - c.rect.y;
            const bool inside = x >= c.rect.x && x < c.rect.x + c.rect.width && row >= 0 &&
                                row < static_cast<std::int32_t>(c.rows.size());
            const std::uint32_t expected = inside ? c.rows[static_cast<std::size_t>(row)] : kSentinel;
            ASSERT_EQ(*image.PixelAt(x, y), expected) << x << ", " << y;
        }
    }
}

// Each channel is stepped as a fraction and truncated per row. From 0x65 to 0x64 over two rows the
// step is -0.5, so row 1 is 100.5 and is stored as 100, already the bottom colour. In
// EveryChannelRunsOnItsOwn red goes 255, 191.25, 127.5, 63.75, stored as FF, BF, 7F, 3F, while
// green rises by the same step and alpha is interpolated like a colour.
INSTANTIATE_TEST_SUITE_P(
    Rects, FillGradientCases,
    ::testing::Values(GradientCase{"HeightOneIsTheTopColour", 0xFF646464u, 0xFFC8C8C8u, {2, 3, 5, 1}, {0xFF646464u}},
                      GradientCase{"FallingChannelTruncatesOntoBottom", 0xFF656565u, 0xFF646464u, {0, 0, 4, 2},
                                   {0xFF656565u, 0xFF646464u}},
                      GradientCase{"EveryChannelRunsOnItsOwn", 0x10FF0080u, 0xF000FF80u, {1, 1, 3, 4},
                                   // steps: alpha +56, red -63.75, green +63.75, blue 0
                                   {0x10FF0080u, 0x48BF3F80u, 0x807F7F80u, 0xB83FBF80u}},
                      GradientCase{"XAtWidthFillsNothing", 0xFF646464u, 0xFFC8C8C8u, {32, 0, 4, 4}, {}},
                      GradientCase{"BottomAtTopFillsNothing", 0xFF646464u, 0xFFC8C8C8u, {0, -4, 4, 4}, {}},
                      GradientCase{"NegativeWidthFillsNothing", 0xFF646464u, 0xFFC8C8C8u, {10, 0, -5, 8}, {}},
                      GradientCase{"NegativeHeightFillsNothing", 0xFF646464u, 0xFFC8C8C8u, {0, 10, 8, -5}, {}},
                      GradientCase{"ZeroHeightFillsNothing", 0xFF646464u, 0xFFC8C8C8u, {0, 5, 8, 0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// TGA loading

std::vector<std::uint8_t> TgaBytes(std::uint16_t width, std::uint16_t height, std::uint8_t depth,
                                   const std::vector<std::uint8_t>& pixelBytes) {
    // The header is 18 bytes and starts as zeros, so it announces no identification field and no
    // colour map and the pixels follow at offset 18. The size of the array comes from the pixel
    // bytes given, not from width, height and depth, which lets a test build data that is too
    // short.
    std::vector<std::uint8_t> bytes(18 + pixelBytes.size(), 0);
    // Type 2 is uncompressed true colour. Sizes are stored low byte first.
    bytes[2] = 2;
    bytes[12] = static_cast<std::uint8_t>(width & 0xFF);
    bytes[13] = static_cast<std::uint8_t>(width >> 8);
    bytes[14] = static_cast<std::uint8_t>(height & 0xFF);
    bytes[15] = static_cast<std::uint8_t>(height >> 8);
    bytes[16] = depth;
    for (std::size_t i = 0; i < pixelBytes.size(); ++i) bytes[18 + i] = pixelBytes[i];
    return bytes;
}

TEST(LoadTga, TwentyFourBitsGetFullAlpha) {
    // Pixels are stored blue, green, red, so the bytes 1, 2, 3 become 0xFF030201 with the missing
    // alpha set to 255. Rows stay in file order; the loader does not turn the image over.
    const auto bytes = TgaBytes(2, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    Image image;
    LoadTga(&image, bytes.data(), bytes.size());
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 2);
    const std::vector<std::uint32_t> pixels(image.pixels, image.pixels + 4);
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0xFF030201u, 0xFF060504u, 0xFF090807u, 0xFF0C0B0Au}));
}

TEST(LoadTga, ThirtyTwoBitsKeepStoredAlphaInStoredOrder) {
    // The fourth byte of a pixel is its alpha and is kept as it is, even at 0, where the colour
    // 0x030201 is still stored.
    const auto bytes = TgaBytes(3, 1, 32, {1, 2, 3, 0, 4, 5, 6, 0x80, 7, 8, 9, 0xFF});
    Image image(5, 5);  // an image that already has a store gets a new one
    LoadTga(&image, bytes.data(), bytes.size());
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 1);
    const std::vector<std::uint32_t> pixels(image.pixels, image.pixels + 3);
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0x00030201u, 0x80060504u, 0xFF090807u}));
}

TEST(LoadTga, OtherDepthsTakeTheSizeAndClearThePixels) {
    // The data has the full 12 bytes for 2 x 3 pixels of 16 bits, so it is the depth that is
    // refused and not the length. The 0x55 filling would show in the pixels if any of it were
    // taken over.
    const auto bytes = TgaBytes(2, 3, 16, std::vector<std::uint8_t>(2 * 3 * 2, 0x55));
    Image image;
    LoadTga(&image, bytes.data(), bytes.size());
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 3);
    ASSERT_NE(image.pixels, nullptr);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(image.pixels[i], 0u);
}

TEST(LoadTga, EmptyHeaderGivesAnEmptyImage) {
    const auto bytes = TgaBytes(0, 0, 32, {});
    // The image starts with pixels so that the test can see them dropped: a header with size 0 x 0
    // is complete data, not short data, and does change the image.
    Image image(4, 4);
    LoadTga(&image, bytes.data(), bytes.size());
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.pixels, nullptr);
}

// Data shorter than the header promises is not read: the image stays as it was.
TEST(LoadTga, ShortDataLeavesTheImageAlone) {
    // The 2 x 2 images need 16 and 12 pixel bytes and get one fewer; the last case lacks one byte
    // of the header. The largest size asks for 65535 * 65535 * 4 = 17,179,344,900 bytes, which
    // does not fit in 32 bits, so the length check needs wider arithmetic.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"one pixel byte short (32)", TgaBytes(2, 2, 32, std::vector<std::uint8_t>(15, 9))},
        {"one pixel byte short (24)", TgaBytes(2, 2, 24, std::vector<std::uint8_t>(11, 9))},
        {"largest size, no pixels", TgaBytes(0xFFFF, 0xFFFF, 32, {})},
        {"header cut", std::vector<std::uint8_t>(17, 0)},
    };
    for (const auto& c : cases) {
        Image image(3, 2);
        Fill(image, kSentinel);
        std::uint32_t* store = image.pixels;
        LoadTga(&image, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(image.width, 3) << c.name;
        EXPECT_EQ(image.height, 2) << c.name;
        // Comparing the address shows that the length is checked before the store is replaced. If
        // this fails the pixels must not be read below, hence ASSERT.
        ASSERT_EQ(image.pixels, store) << c.name;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(image.pixels[i], kSentinel) << c.name;
    }
    LoadTga(nullptr, cases[0].bytes.data(), cases[0].bytes.size());  // no image: nothing to do
}

// ---------------------------------------------------------------------------------------------------------
// Glyph table and string drawing

TEST(GlyphTable, CellsSixteenToARow) {
    // The arguments are the number of entries, cells to a row, cell width and cell height. Entry i
    // belongs to character code i + 32: 'A' is 65, entry 33 = 2 * 16 + 1, so its cell is at (11,
    // 34). The table is shared by the whole program, which is why each test that depends on it
    // builds it first.
    BuildGlyphTable(128, 16, 11, 17);
    EXPECT_EQ(glyphTable[0].x, 0);
    EXPECT_EQ(glyphTable[0].y, 0);
    EXPECT_EQ(glyphTable[16].x, 0);  // '0'
    EXPECT_EQ(glyphTable[16].y, 17);
    EXPECT_EQ(glyphTable[33].x, 11);  // 'A'
    EXPECT_EQ(glyphTable[33].y, 34);
    EXPECT_EQ(glyphTable[127].x, 165);
    EXPECT_EQ(glyphTable[127].y, 119);
    for (int i = 0; i < kGlyphTableSize; ++i) {
        ASSERT_EQ(glyphTable[i].x, (i % 16) * 11) << i;
        ASSERT_EQ(glyphTable[i].y, (i / 16) * 17) << i;
    }
}

TEST(GlyphTable, CountIsLimitedAndOnlyThatManyEntriesChange) {
    BuildGlyphTable(128, 16, 11, 17);
    // Three entries with two to a row and 1 x 1 cells put entry 2 at (0, 1). Entry 3 must still
    // hold 3 * 11 = 33 from the build before.
    BuildGlyphTable(3, 2, 1, 1);
    EXPECT_EQ(glyphTable[2].x, 0);
    EXPECT_EQ(glyphTable[2].y, 1);
    EXPECT_EQ(glyphTable[3].x, 33);  // untouched
    BuildGlyphTable(1000, 16, 1, 1);  // more than the table holds: the table is filled, nothing beyond
    // Entry 127 is at column 127 % 16 = 15 and row 127 / 16 = 7. The same 15 after the next call
    // shows that a row of zero cells is refused before it is divided by.
    EXPECT_EQ(glyphTable[127].x, 15);
    EXPECT_EQ(glyphTable[127].y, 7);
    BuildGlyphTable(128, 0, 11, 17);  // no cells to a row: nothing is filled
    EXPECT_EQ(glyphTable[127].x, 15);
    // Puts the shared table back to the font's layout, so that this test leaves no 1 x 1 cells
    // behind.
    BuildGlyphTable(128, 16, 11, 17);
}

// A stand-in atlas in which every pixel of every cell is opaque and names its position, except the cells
// of codes 32 and 127, which are transparent as in the real font.
void MakeTaggedAtlas(Image& atlas) {
    atlas.AllocatePixels(256, 128);
    FillTags(atlas);
    // Clearing just the alpha leaves the tag colours in place, so a renderer that ignored alpha
    // would draw visible pixels for these codes. They are entries 0 and 95, the latter at (165,
    // 85).
    for (const int code : {32, 127}) {
        const int entry = code - 32;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 11; ++x) *atlas.PixelAt((entry % 16) * 11 + x, (entry / 16) * 17 + y) &= 0x00FFFFFFu;
    }
}

// An independent rendering: character j's cell at x - (n - 1 - j) * advance, opaque atlas pixels copied
// with the destination alpha kept; codes outside 32..127 leave their cell empty.
void ReferenceString(Image& target, const Image& atlas, const std::string& text, int advance, int x, int y) {
    const int n = static_cast<int>(text.size());
    for (int j = 0; j < n; ++j) {
        // The cast to unsigned char keeps bytes from 0x80 up at 128 to 255 where char is signed;
        // the range test then drops them as above 127.
        const int code = static_cast<unsigned char>(text[static_cast<std::size_t>(j)]);
        if (code < 32 || code > 127) continue;
        // x is the left edge of the last character, and the text grows leftwards from it: "AB" at
        // 100 with advance 11 puts 'A' at 89 and 'B' at 100. This is plain int arithmetic, so it
        // suits small advances; the test with extreme ones does not use it.
        const int left = x - (n - 1 - j) * advance;
        const int originX = ((code - 32) % 16) * 11;
        const int originY = ((code - 32) / 16) * 17;
        for (int cy = 0; cy < 17; ++cy) {
            for (int cx = 0; cx < 11; ++cx) {
                // PixelAt returns null outside an image, and skipping nulls is the whole clipping
                // here. It shares nothing with ClipBlit, so a fault there cannot hide in both
                // renderings.
                std::uint32_t* d = target.PixelAt(left + cx, y + cy);
                const std::uint32_t* s = atlas.PixelAt(originX + cx, originY + cy);
                if (!d || !s || (*s >> 24) == 0) continue;
                *d = (*s & 0x00FFFFFFu) | (*d & 0xFF000000u);
            }
        }
    }
}

struct StringCase {
    const char* name;
    std::string text;
    int x, y;
    // Counted by hand from the geometry, so that two renderings which are equally empty do not
    // pass.
    int changed;  // pixels that must differ from the background afterwards
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class DrawGlyphStringCases : public ::testing::TestWithParam<StringCase> {};

TEST_P(DrawGlyphStringCases, MatchesTheReferenceRendering) {
    // Must come before drawing, since DrawGlyphString takes cell positions from the shared table
    // and earlier tests may have left other cells in it.
    BuildGlyphTable(128, 16, 11, 17);
    const StringCase& c = GetParam();
    Image atlas;
    MakeTaggedAtlas(atlas);
    Image actual(256, 64);
    Image expected(256, 64);
    Fill(actual, kSentinel);
    Fill(expected, kSentinel);
    DrawGlyphString(actual, atlas, c.text.c_str(), 11, c.x, c.y);
    ReferenceString(expected, atlas, c.text, 11, c.x, c.y);
    int changed = 0;
    for (std::int32_t y = 0; y < 64; ++y) {
        for (std::int32_t x = 0; x < 256; ++x) {
            ASSERT_EQ(*actual.PixelAt(x, y), *expected.PixelAt(x, y)) << x << ", " << y;
            // The comparison adds 1 for a pixel that differs from the background.
            changed += *actual.PixelAt(x, y) != kSentinel;
        }
    }
    EXPECT_EQ(changed, c.changed);
}

// A full cell is 11 * 17 = 187 pixels. For ten letters at x 20, 'J' starts at 20, 'I' at 9 and 'H'
// at -2 with 9 columns showing; the others are off the left edge. 'Q' at (250, 55) keeps 6 columns
// and 9 rows. At y 48 there are 16 rows left, and "New Score!" has nine drawn characters and a
// space. Bytes outside the font still take an advance, though they draw nothing.
INSTANTIATE_TEST_SUITE_P(
    Strings, DrawGlyphStringCases,
    ::testing::Values(StringCase{"TwoLetters", "AB", 100, 0, 2 * 187}, StringCase{"Empty", "", 100, 0, 0},
                      StringCase{"SpaceTakesItsPlace", "A B", 100, 0, 2 * 187},
                      StringCase{"LeftCharactersClipped", "ABCDEFGHIJ", 20, 0, (9 + 11 + 11) * 17},
                      StringCase{"RightAndBottomClipped", "Q", 250, 55, 6 * 9},
                      StringCase{"LowestRowsOfY48Clipped", "New Score!", 120, 48, 9 * 11 * 16},
                      StringCase{"Code92", "\\", 50, 5, 187},
                      StringCase{"Code127IsEmpty", "\x7F", 50, 5, 0},
                      StringCase{"BytesOutsideTheFontTakeTheirPlace", "A\x01\x1F\x80\x9F\xC8\xFFZ", 100, 20, 2 * 187}),
    [](const auto& info) { return std::string(info.param.name); });

// "AB" at x 100: "B" in columns 100 to 110, "A" in 89 to 99, rows 0 to 16, each its own cell.
TEST(DrawGlyphString, LastCharacterEndsAtXPlusTen) {
    BuildGlyphTable(128, 16, 11, 17);
    Image atlas;
    MakeTaggedAtlas(atlas);
    Image target(256, 64);
    Fill(target, kSentinel);
    DrawGlyphString(target, atlas, "AB", 11, 100, 0);
    for (std::int32_t y = 0; y < 64; ++y) {
        for (std::int32_t x = 0; x < 256; ++x) {
            // Everything outside the two cells must stay background. 'B' is entry 34, column 2 and
            // row 2 of the atlas, hence the origin (22, 34).
            std::uint32_t expected = kSentinel;
            if (y <= 16 && x >= 100 && x <= 110) expected = OnSentinel(Tag(22 + (x - 100), y + 34));  // 'B' at (22, 34)
            if (y <= 16 && x >= 89 && x <= 99) expected = OnSentinel(Tag(11 + (x - 89), y + 34));  // 'A' at (11, 34)
            ASSERT_EQ(*target.PixelAt(x, y), expected) << x << ", " << y;
        }
    }
}

TEST(DrawGlyphString, ColumnsBeyondTheIntegerRangeDrawNothing) {
    BuildGlyphTable(128, 16, 11, 17);
    Image atlas;
    MakeTaggedAtlas(atlas);
    Image target(256, 64);
    Fill(target, kSentinel);
    // 'B' would start at 5 - 2147483647 and 'A' one such advance further left, beyond a 32-bit
    // integer. If the position wrapped round, a letter could land inside the image again.
    DrawGlyphString(target, atlas, "ABC", INT32_MAX, 5, 0);  // 'C' at 5; the others far to the left
    DrawGlyphString(target, atlas, "ABC", INT32_MIN, 200, 30);  // 'C' at 200; the others far to the right
    int changed = 0;
    for (std::int32_t i = 0; i < 256 * 64; ++i) changed += target.pixels[i] != kSentinel;
    // Two whole 'C' cells and nothing more; the positions of the first pixels below show that they
    // are the right cells in the right place.
    EXPECT_EQ(changed, 2 * 187);
    EXPECT_EQ(*target.PixelAt(5, 0), OnSentinel(Tag(33, 34)));  // 'C': entry 35 at (33, 34)
    EXPECT_EQ(*target.PixelAt(200, 30), OnSentinel(Tag(33, 34)));
}

TEST(DrawGlyphString, MissingAtlasDrawsNothing) {
    BuildGlyphTable(128, 16, 11, 17);
    // A default image has no store. The glyph table and the text are in order, so it is the
    // missing pixels alone that must stop the drawing.
    const Image atlas;
    Image target(256, 64);
    Fill(target, kSentinel);
    DrawGlyphString(target, atlas, "Hit enter key to start.", 11, 245, 32);
    for (std::int32_t i = 0; i < 256 * 64; ++i) ASSERT_EQ(target.pixels[i], kSentinel);
}

// ---------------------------------------------------------------------------------------------------------
// The DIB section and presentation, through the headless GDI

std::string TestName() {
    // Needs a running test: GoogleTest has no current test info outside one. Suite and test name
    // joined give each harness here its own name.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// The section behind a DibImage: 32 bits, top row first, its bits the image's store, selected into the
// image's own memory context.
void ExpectSection(const DibImage& image, int width, int height) {
    // A failed ASSERT leaves this helper and not the calling test, but it does keep the checks
    // below from reading through a null handle.
    ASSERT_NE(image.pixels, nullptr);
    ASSERT_NE(image.bitmap, nullptr);
    ASSERT_NE(image.memoryDc, nullptr);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    // The section's memory and the image's store are one and the same, so drawing into the image
    // is drawing into the bitmap, with no copy between them.
    EXPECT_EQ(image.bitmap->bits, image.pixels);
    EXPECT_EQ(image.bitmap->width, width);
    EXPECT_EQ(image.bitmap->height, height);
    EXPECT_FALSE(image.bitmap->bottomUp);
    EXPECT_EQ(image.memoryDc->bitmap, image.bitmap);
    EXPECT_EQ(image.bitmap->selectedInto, image.memoryDc);
    // The bitmap that the new context held before is kept, because GDI wants it selected back
    // before the section and the context are deleted.
    EXPECT_NE(image.previousBitmap, nullptr);
}

// A released section and context are gone: GDI no longer knows their handles. (A handle that a new object
// took over was necessarily freed first.)
void ExpectGone(const DibImage* successor, HBITMAP bitmap, HDC context) {
    // The check tries to delete the handle and expects to be refused, so it would destroy a live
    // object: call it only after the release. The comparison with the successor keeps it from
    // deleting the new image's section when the handle value was used again.
    if (!successor || bitmap != successor->bitmap) {
        EXPECT_EQ(DeleteObject(bitmap), 0) << "section still alive";
    }
    if (!successor || context != successor->memoryDc) {
        EXPECT_EQ(DeleteDC(context), 0) << "context still alive";
    }
}

class DibImageTest : public ::testing::Test {
protected:
    // The headless backend keeps its objects and frames outside the test, so it is cleared on both
    // sides. The images are local to the test bodies and are gone before TearDown runs.
    void SetUp() override { headless::Reset(); }
    void TearDown() override { headless::Reset(); }
};

TEST_F(DibImageTest, StoreIsATopDownSectionInItsOwnContext) {
    DibImage image(256, 64);
    ExpectSection(image, 256, 64);
    Fill(image, kSentinel);  // the whole store is writable
}

TEST_F(DibImageTest, SecondAllocateReplacesSectionContextAndStore) {
    DibImage image(256, 64);
    // The old handles must be copied before the second allocation replaces them in the image;
    // otherwise nothing would be left to probe.
    const HBITMAP firstBitmap = image.bitmap;
    const HDC firstContext = image.memoryDc;
    image.AllocatePixels(32, 16);
    ExpectSection(image, 32, 16);
    ExpectGone(&image, firstBitmap, firstContext);
    // Through the base class the override runs too.
    Image& base = image;
    const HBITMAP secondBitmap = image.bitmap;
    const HDC secondContext = image.memoryDc;
    base.AllocatePixels(8, 8);
    ExpectSection(image, 8, 8);
    ExpectGone(&image, secondBitmap, secondContext);
}

TEST_F(DibImageTest, ReleaseAndDestructionFreeSectionAndContext) {
    auto* image = new DibImage(256, 64);
    HBITMAP bitmap = image->bitmap;
    HDC context = image->memoryDc;
    image->ReleasePixels();
    EXPECT_EQ(image->pixels, nullptr);
    // As with a plain image, a release keeps the size; the section and the context are what goes.
    EXPECT_EQ(image->width, 256);
    ExpectGone(nullptr, bitmap, context);
    image->ReleasePixels();  // nothing left to release

    image->AllocatePixels(16, 16);
    bitmap = image->bitmap;
    context = image->memoryDc;
    // Deleting through the base pointer relies on a virtual destructor, so that the derived part
    // frees the section and its context.
    Image* base = image;
    delete base;  // the store goes back to GDI, never to the heap
    ExpectGone(nullptr, bitmap, context);
}

// A section that cannot be made leaves an image without a store, into which every blit is rejected.
TEST_F(DibImageTest, FailedSectionLeavesNoStore) {
    // The first size would need about 40 GB; the others have a zero or negative side. INT32_MIN is
    // there because it has no positive counterpart in 32 bits, which matters as a top-down section
    // is asked for with a negated height.
    const struct {
        std::int32_t width, height;
    } sizes[] = {{100000, 100000}, {0, 64}, {256, 0}, {-1, 64}, {256, INT32_MIN}};
    for (const auto& s : sizes) {
        DibImage image(s.width, s.height);
        EXPECT_EQ(image.pixels, nullptr) << s.width << " x " << s.height;
        // Both sides become 0 even where one was valid, unlike after ReleasePixels. The blit below
        // relies on that: it is rejected by clipping against 0 x 0 before the null destination is
        // touched.
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
        Image source(256, 64);
        FillTags(source);
        BlitCopy(image.pixels, source.pixels, 256, 64, image.width, image.height, BlitRect{256, 64, 0, 0, 0, 0});
    }
}

// Present copies the whole back buffer into the section and blits all of it to the window; a paint request
// then blits only its rectangle, from the same place in the section.
TEST(Presentation, PresentShowsTheWholeFrameAndPaintOnlyItsRectangle) {
    harness::GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    FillTags(*game.backBuffer);
    // Drops the frames shown while the window was being set up, so that the count of one below
    // belongs to this Present alone.
    headless::ClearFrames();
    game.Present();
    ASSERT_EQ(headless::Frames().size(), 1u);
    // Taken as a copy, since a second frame is added to the list later in the test.
    const headless::Frame first = headless::Frames().back();
    EXPECT_EQ(first.window, game.hwnd);
    EXPECT_EQ(first.rect.left, 0);
    EXPECT_EQ(first.rect.top, 0);
    EXPECT_EQ(first.rect.right, 256);
    EXPECT_EQ(first.rect.bottom, 64);
    ASSERT_EQ(first.pixels.size(), 256u * 64u);
    for (std::int32_t i = 0; i < 256 * 64; ++i) {
        // Checks the two steps apart: back buffer to section, then section to window.
        ASSERT_EQ(game.screenImage->pixels[i], game.backBuffer->pixels[i]) << i;
        ASSERT_EQ(first.pixels[static_cast<std::size_t>(i)], game.backBuffer->pixels[i]) << i;
    }

    // New content in the section, shown only where the window is repainted.
    for (std::int32_t i = 0; i < 256 * 64; ++i) game.screenImage->pixels[i] = kSentinel;
    // Right and bottom are exclusive, so this is columns 10 to 49 and rows 5 to 19.
    const RECT damaged{10, 5, 50, 20};
    // InvalidateRect just marks the area and UpdateWindow has the paint handled at once, so the
    // new frame is there on the next line without running a message loop. Present is not called,
    // so the back buffer plays no part.
    InvalidateRect(game.hwnd, &damaged, 0);
    UpdateWindow(game.hwnd);
    ASSERT_EQ(headless::Frames().size(), 2u);
    const headless::Frame& painted = headless::Frames().back();
    EXPECT_EQ(painted.rect.left, 10);
    EXPECT_EQ(painted.rect.top, 5);
    EXPECT_EQ(painted.rect.right, 50);
    EXPECT_EQ(painted.rect.bottom, 20);
    for (std::int32_t y = 0; y < 64; ++y) {
        for (std::int32_t x = 0; x < 256; ++x) {
            const bool inside = x >= 10 && x < 50 && y >= 5 && y < 20;
            // A frame holds the whole window, not just the painted part: outside the rectangle the
            // tags from the first Present must still be there, although the section now holds
            // sentinels everywhere.
            ASSERT_EQ(painted.pixels[static_cast<std::size_t>(y) * 256 + x], inside ? kSentinel : Tag(x, y))
                << x << ", " << y;
        }
    }
    MSG message;
    // As long as part of a window is invalid, Windows goes on reporting WM_PAINT. Finding none
    // shows that the handler validated the area, without which a message loop would paint for
    // ever.
    EXPECT_EQ(PeekMessageA(&message, game.hwnd, WM_PAINT, WM_PAINT, PM_REMOVE), 0) << "the paint was not ended";
}

// A back buffer smaller than the screen image leaves the rest of the image as it was; a larger one is cut.
TEST(Presentation, BackBufferOfAnotherSizeIsClippedToTheScreenImage) {
    harness::GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    // The game's own back buffer is put back right after Present, before the assertions, because
    // the replacement lives on this stack frame and must not be left in the game when an ASSERT
    // returns or the loop moves on.
    Image* original = game.backBuffer;
    for (const auto size : {Size{100, 30}, Size{300, 80}}) {
        for (std::int32_t i = 0; i < 256 * 64; ++i) game.screenImage->pixels[i] = kSentinel;
        Image other(size.width, size.height);
        FillTags(other);
        game.backBuffer = &other;
        game.Present();
        game.backBuffer = original;
        for (std::int32_t y = 0; y < 64; ++y) {
            for (std::int32_t x = 0; x < 256; ++x) {
                // For 100 x 30 the sentinel must survive beyond the buffer; for 300 x 80 the
                // condition holds for the whole 256 x 64 image, and the extra columns and rows are
                // cut off.
                const bool copied = x < size.width && y < size.height;
                ASSERT_EQ(*game.screenImage->PixelAt(x, y), copied ? Tag(x, y) : kSentinel)
                    << size.width << " x " << size.height << " at " << x << ", " << y;
            }
        }
        EXPECT_EQ(headless::Frames().back().pixels[0], Tag(0, 0));
    }
}

// Without a section there is nothing to show: presenting does nothing, and a paint request is still ended.
TEST(Presentation, ScreenImageWithoutSectionIsHarmless) {
    harness::GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    delete game.screenImage;
    // The test deletes the old image and puts a new one on the heap in its place, so the game's
    // pointer stays one that can be deleted in the same way. This size cannot be allocated, which
    // gives an image object without a section.
    game.screenImage = new DibImage(100000, 100000);
    ASSERT_EQ(game.screenImage->pixels, nullptr);
    headless::ClearFrames();
    // Goes through drawing and presenting with the back buffer still in order, so it is the screen
    // image alone that has nothing to show.
    game.DrawTitle();
    InvalidateRect(game.hwnd, nullptr, 0);
    UpdateWindow(game.hwnd);
    EXPECT_TRUE(headless::Frames().empty());
    MSG message;
    // The handler has to end the paint even when it has no pixels to blit; leaving early without
    // doing so would keep the request pending.
    EXPECT_EQ(PeekMessageA(&message, game.hwnd, WM_PAINT, WM_PAINT, PM_REMOVE), 0) << "the paint was not ended";
}

}  // namespace
}  // namespace tovelmi
