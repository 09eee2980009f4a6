// SPDX-License-Identifier: MIT
// The three screens: golden frames, every text with its place (checked against a rendering of the expected
// strings with the game's own font), the text boxes, and the font set-up from the program's resources.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "game/game_window.h"
#include "game/screen_layouts.h"
#include "game_harness.h"
#include "blit_paths.h"
#include "golden_frames.h"
#include "platform/embedded_resources.h"
#include "platform/headless/headless.h"
#include "render/bitmap_text.h"
#include "render/blit.h"
#include "records/record_store.h"
#include "render/glyph_table.h"
#include "render/image.h"

namespace tovelmi {
namespace {

using frames::Picture;
using harness::GameHarness;

// Parameterised tests carry slashes in their names, as in States/PlayScreen, and the name labels
// pictures and scratch data, so every slash becomes an underscore. Call it only while a test is
// running: outside one there is no current test info to read.
std::string TestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

// A text is placed by its last character: x is the left edge of the last 11-pixel cell and the
// string grows to the left. "Quorvantelisma" at x 200 has 14 characters, so it covers columns 200
// - 13 * 11 = 57 to 210. y is the top row of the 17-row cells.
struct Text {
    std::string text;
    std::int32_t x;
    std::int32_t y;
};

// The frame a screen must show: the background gradient and exactly these texts, in the game's font.
Picture Composed(GameWindow& game, const std::vector<Text>& texts) {
    // The texts use the game's own atlas and drawing routine, so comparing with this picture
    // proves which texts stand where, not that the glyphs look right. The golden frames and the
    // font tests cover the glyphs.
    Image image(kScreenWidth, kScreenHeight);
    FillGradient(image, 0xFF646464u, 0xFFC8C8C8u, 0, 0, kScreenWidth, kScreenHeight);
    // List order can matter: cells are 17 rows high but results lines lie 16 apart, so a line at y
    // 16 and one at y 32 share row 32, and the later text overwrites it wherever its glyph pixels
    // are opaque.
    for (const Text& t : texts) DrawGlyphString(image, game.fontAtlas, t.text.c_str(), 11, t.x, t.y);
    return frames::PictureOf(image.pixels, image.width, image.height);
}

Picture BackBuffer(const GameWindow& game) {
    return frames::PictureOf(game.backBuffer->pixels, game.backBuffer->width, game.backBuffer->height);
}

// 32 characters are ample: the largest 32-bit time gives "1193:02:47:29", 13 characters and the
// terminator.
std::string TimeText(std::uint32_t milliseconds) {
    char text[32];
    FormatTime(text, sizeof text, milliseconds);
    return text;
}

// With one-digit factors the line has 7 characters, so drawn at x 70 it starts at column 4 and
// ends at column 80, clear of the answer that ends at column 110.
std::string ProblemText(const Problem& p) {
    return std::to_string(p.firstFactor) + " x " + std::to_string(p.secondFactor) + " =";
}

// The screen just drawn reached the window whole: the last recorded frame is the back buffer.
::testing::AssertionResult PresentedWhole(const GameWindow& game) {
    const auto& recorded = headless::Frames();
    if (recorded.empty()) return ::testing::AssertionFailure() << "no frame presented";
    const headless::Frame& frame = recorded.back();
    // The position is checked before the pixels: a blit to another window or to part of the client
    // area could still carry matching pixels.
    if (frame.window != game.hwnd || frame.rect.left != 0 || frame.rect.top != 0 || frame.rect.right != kScreenWidth ||
        frame.rect.bottom != kScreenHeight) {
        return ::testing::AssertionFailure() << "the last blit was not the whole client area";
    }
    return frames::SamePicture(TestName() + ".presented", Picture{frame.width, frame.height, frame.pixels},
                               BackBuffer(game));
}

// ---------------------------------------------------------------------------------------------------------
// Golden frames

struct GoldenCase {
    // Also the name of the golden picture. It leaves out the blit path, so all paths are held
    // against the same stored frame.
    const char* name;
    std::function<void(GameWindow&)> show;
    // Evaluated after show has drawn, so it receives the game in the state that is on the screen.
    std::function<std::vector<Text>(GameWindow&)> texts;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// messages, instead of the raw bytes of the std::function members.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

const GoldenCase kGoldenCases[] = {
    {"title", [](GameWindow& game) { game.DrawTitle(); },
     [](GameWindow&) { return std::vector<Text>{{"Quorvantelisma", 200, 0}, {"Hit enter key to start.", 245, 32}}; }},
    {"play", harness::ShowPlayScene,
     [](GameWindow&) {
         // The entry 50 is a 5 typed into the tens place with the ones still 0. The percentage is
         // cut, not rounded: 8 of 9 is 88.89 and shows as 88. The number after it is the count of
         // solved problems.
         return std::vector<Text>{{"7 x 8 =", 70, 17}, {"50", 100, 17}, {"6 x 9 =", 70, 0}, {"54", 100, 0},
                                  {"0:01:23:45", 240, 45}, {"88% 5", 240, 0}};
     }},
    {"results", harness::ShowResultsScene,
     [](GameWindow&) {
         // The results screen rounds accuracy to two decimals, 139 / 142 giving 97.887 and so
         // 97.89%, while the time is cut to hundredths: 83,456 ms ends in 45, not 46.
         return std::vector<Text>{{"CLEAR!", 60, 16},       {"New Score!", 120, 48}, {"0:01:23:45", 240, 16},
                                  {"HI 97.89%", 240, 32},   {"0:01:23:45", 240, 48}, {"97.89%", 240, 0}};
     }},
    {"results_slower_than_record",
     [](GameWindow& game) {
         // The record must be in place before DrawResults, which compares the run with it. 90,000
         // ms is slower than 80,000 ms, so no "New Score!" line is expected and the record lines
         // keep the old values.
         game.bestTime = 80'000;
         game.bestAccuracy = 99.28;
         game.drill.runTime = 90'000;
         game.drill.accuracy = 139.0 / 142.0 * 100.0;
         game.DrawResults();
     },
     [](GameWindow&) {
         return std::vector<Text>{{"CLEAR!", 60, 16},     {"0:01:30:00", 240, 16}, {"HI 99.28%", 240, 32},
                                  {"0:01:20:00", 240, 48}, {"97.89%", 240, 0}};
     }},
    {"records_view",
     [](GameWindow& game) {
         // The record is set straight into the game, so that the view opened by Shift has
         // something to show without a run being played.
         game.bestTime = harness::kSceneRunTime;
         game.bestAccuracy = 139.0 / 142.0 * 100.0;
         game.OnTitleKey(VK_SHIFT);
     },
     [](GameWindow&) { return std::vector<Text>{{"HI 97.89%", 240, 32}, {"0:01:23:45", 240, 48}}; }},
    {"records_view_no_record", [](GameWindow& game) { game.OnTitleKey(VK_SHIFT); },
     [](GameWindow&) { return std::vector<Text>{{"HI 0.00%", 240, 32}, {"1193:02:47:29", 240, 48}}; }},
};

// Every screen on every blit path: the vector variants draw the very pixels of the plain loops.
class GoldenScreens : public ::testing::TestWithParam<std::tuple<GoldenCase, BlitPath>> {};

TEST_P(GoldenScreens, MatchGoldenFrameAndTheirTexts) {
    const GoldenCase& c = std::get<0>(GetParam());
    // Comes before any set-up, so a machine that cannot run this path skips the test without
    // creating a window.
    TOVELMI_SKIP_UNLESS_PATH_RUNS(std::get<1>(GetParam()));
    // Declared before the harness, so the title drawn at creation, the scene and the expected
    // picture are all drawn while this path is selected.
    UseBlitPath path(std::get<1>(GetParam()));
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    // Without this check a missing atlas would go unnoticed in the text comparison below: both
    // pictures would be the bare gradient and would match.
    ASSERT_EQ(game.fontAtlas.width, 256);
    c.show(game);
    // This is the comparison that ties the paths together. The next one draws its expected picture
    // on the path under test, so a fault common to both sides would cancel out there.
    EXPECT_TRUE(frames::MatchesGolden(c.name, BackBuffer(game)));
    EXPECT_TRUE(frames::SamePicture(TestName(), BackBuffer(game), Composed(game, c.texts(game))));
    EXPECT_TRUE(PresentedWhole(game));
}

INSTANTIATE_TEST_SUITE_P(Screens, GoldenScreens,
                         ::testing::Combine(::testing::ValuesIn(kGoldenCases), ::testing::ValuesIn(kBlitPaths)),
                         [](const auto& info) {
                             // Each case runs once per path, so the case name alone would repeat;
                             // GoogleTest requires unique names made of letters, digits and
                             // underscores.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The title drawn while the window is created is what the first paint shows.
TEST(TitleScreen, FirstPaintShowsTheTitleDrawnAtCreation) {
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    // Nothing is drawn by the test itself: the buffer must already hold the title when creation
    // returns.
    EXPECT_TRUE(frames::SamePicture(
        TestName(), BackBuffer(game),
        Composed(game, {{"Quorvantelisma", 200, 0}, {"Hit enter key to start.", 245, 32}})));
    ASSERT_FALSE(headless::Frames().empty());
    EXPECT_TRUE(PresentedWhole(game));
}

// ---------------------------------------------------------------------------------------------------------
// The play screen

struct PlayCase {
    const char* name;
    std::int32_t problemIndex;
    // digitA is the ones digit and digitB the tens digit, so the entry is 10 * digitB + digitA: 6
    // and 3 show "36", 3 and 0 show "3" without a leading zero.
    std::int32_t digitA, digitB;
    double accuracy;
    std::uint32_t runStartBack;  // the run started this long before the clock reading
    std::vector<Text> fixedTexts;  // besides the problem lines
};

void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

// In the last text of each case the percentage is cut to a whole number, 99.3 showing as 99, and
// is followed by the problem index. Times are cut to hundredths: 1,230 ms shows as 0:00:01:23.
const PlayCase kPlayCases[] = {
    {"StartOfRunHasNoTopLine", 0, 0, 0, 0.0, 0, {{"0", 100, 17}, {"0:00:00:00", 240, 45}, {"0% 0", 240, 0}}},
    {"SecondProblemShowsTheFirstWithItsAnswer", 1, 0, 0, 100.0, 1'230,
     {{"0", 100, 17}, {"0:00:01:23", 240, 45}, {"100% 1", 240, 0}}},
    {"FiveSolvedEightOfNine", 5, 3, 0, 8.0 / 9.0 * 100.0, 61'000,
     {{"3", 100, 17}, {"0:01:01:00", 240, 45}, {"88% 5", 240, 0}}},
    {"EntryShowsBothSlotsTensFirst", 80, 6, 3, 99.3, 3'600'000,
     {{"36", 100, 17}, {"1:00:00:00", 240, 45}, {"99% 80", 240, 0}}},
    // The clock wrapped since the run started: the difference is taken modulo 2^32.
    {"ElapsedTimeIsTakenModulo2To32", 2, 0, 0, 50.0, 0xFFFFFFFFu,
     {{"0", 100, 17}, {"1193:02:47:29", 240, 45}, {"50% 2", 240, 0}}},
};

class PlayScreen : public ::testing::TestWithParam<PlayCase> {};

TEST_P(PlayScreen, ShowsProblemsEntryTimeAndAccuracy) {
    const PlayCase& c = GetParam();
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    // The run is started first and its state is overwritten afterwards; in the other order,
    // starting the run could replace the case's values.
    game.OnTitleKey(VK_RETURN);
    game.drill.problemIndex = c.problemIndex;
    game.drill.digitA = c.digitA;
    game.drill.digitB = c.digitB;
    game.drill.accuracy = c.accuracy;
    // Unsigned subtraction may wrap, and the wrap case relies on it: going back 0xFFFFFFFF puts
    // runStart one millisecond ahead of the clock, and the clock minus runStart is again
    // 0xFFFFFFFF, shown as 1193:02:47:29.
    game.drill.runStart = timeGetTime() - c.runStartBack;
    game.DrawPlay();

    // The problem lines are built from the deck of this run, so the cases need not know in which
    // order the problems come.
    std::vector<Text> texts = {{ProblemText(game.drill.deck[c.problemIndex]), 70, 17}};
    // The first problem has no predecessor: the top line is absent, and index - 1 would lie before
    // the deck.
    if (c.problemIndex > 0) {
        const Problem& last = game.drill.deck[c.problemIndex - 1];
        texts.push_back({ProblemText(last), 70, 0});
        texts.push_back({std::to_string(last.product), 100, 0});
    }
    texts.insert(texts.end(), c.fixedTexts.begin(), c.fixedTexts.end());
    EXPECT_TRUE(frames::SamePicture(TestName(), BackBuffer(game), Composed(game, texts)));
    EXPECT_TRUE(PresentedWhole(game));
}

INSTANTIATE_TEST_SUITE_P(States, PlayScreen, ::testing::ValuesIn(kPlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The entry as typed: the first digit in the tens place, the second after it.
TEST(PlayScreen, EntryAsDigitsAreTyped) {
    // The second pair shows that a leading 0 takes the tens place without being displayed: after
    // '0' the entry still reads "0", and 7 then gives "7". The third pair is the numeric pad's 7
    // and 2, which must act like the main keys.
    const struct {
        int keys[2];
        const char* shown[3];
    } cases[] = {{{'7', '2'}, {"0", "70", "72"}}, {{'0', '7'}, {"0", "0", "7"}}, {{0x67, 0x62}, {"0", "70", "72"}}};
    for (const auto& c : cases) {
        // A new game for every pair, so that each starts with an empty entry.
        GameHarness harness(TestName());
        ASSERT_TRUE(harness.created());
        GameWindow& game = harness.Game();
        game.OnTitleKey(VK_RETURN);
        for (int step = 0; step < 3; ++step) {
            // Step 0 draws before any key; step n draws after n keys, hence the index step - 1.
            if (step > 0) game.OnPlayKey(c.keys[step - 1]);
            game.DrawPlay();
            // The clock does not move between the keys, so the time stays at zero, and digits
            // typed without solving a problem leave both the percentage and the count at 0.
            const std::vector<Text> texts = {{ProblemText(game.drill.deck[0]), 70, 17},
                                             {c.shown[step], 100, 17},
                                             {"0:00:00:00", 240, 45},
                                             {"0% 0", 240, 0}};
            EXPECT_TRUE(frames::SamePicture(TestName() + "." + std::to_string(step), BackBuffer(game),
                                            Composed(game, texts)))
                << "key " << c.keys[0] << " then " << c.keys[1] << ", step " << step;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The results screen

struct ResultsCase {
    const char* name;
    std::uint32_t runTime;
    double accuracy;
    std::uint32_t bestTime;
    double bestAccuracy;
    std::vector<Text> texts;
    // DrawResults does more than draw: it also updates the record, so the record expected
    // afterwards belongs to the case.
    std::uint32_t bestTimeAfter;
    double bestAccuracyAfter;
};

void PrintTo(const ResultsCase& c, std::ostream* os) { *os << c.name; }

// A shorter time takes the record whatever its accuracy, and a slower run leaves it even at 100%.
// A run of 100 ms or less never takes it: 100 ms against a record of 5,000 ms changes nothing.
const ResultsCase kResultsCases[] = {
    {"FirstRunBecomesTheRecord", 83'456, 139.0 / 142.0 * 100.0, kNoRecordTime, 0.0,
     {{"CLEAR!", 60, 16}, {"New Score!", 120, 48}, {"0:01:23:45", 240, 16}, {"HI 97.89%", 240, 32},
      {"0:01:23:45", 240, 48}, {"97.89%", 240, 0}},
     83'456, 139.0 / 142.0 * 100.0},
    // The record time reached again at a lower accuracy: the record stays, yet "New Score!" shows.
    {"EqualTimeLowerAccuracyKeepsRecordButShowsNewScore", 60'000, 90.0, 60'000, 95.5,
     {{"CLEAR!", 60, 16}, {"New Score!", 120, 48}, {"0:01:00:00", 240, 16}, {"HI 95.50%", 240, 32},
      {"0:01:00:00", 240, 48}, {"90.00%", 240, 0}},
     60'000, 95.5},
    {"SlowerPerfectRunLeavesTheRecord", 70'000, 100.0, 60'000, 95.5,
     {{"CLEAR!", 60, 16}, {"0:01:10:00", 240, 16}, {"HI 95.50%", 240, 32}, {"0:01:00:00", 240, 48},
      {"100.00%", 240, 0}},
     60'000, 95.5},
    {"RecordsViewWithARecordShowsTwoLines", 0, 50.0, 3'600'000, 100.0,
     {{"HI 100.00%", 240, 32}, {"1:00:00:00", 240, 48}}, 3'600'000, 100.0},
    {"RecordsViewWithoutRecord", 0, 0.0, kNoRecordTime, 0.0, {{"HI 0.00%", 240, 32}, {"1193:02:47:29", 240, 48}},
     kNoRecordTime, 0.0},
    // A run time of 100 ms or less shows "CLEAR!" but neither the run's time nor its accuracy.
    {"RunOfAHundredMillisecondsShowsNoRunLines", 100, 80.0, 5'000, 70.0,
     {{"CLEAR!", 60, 16}, {"HI 70.00%", 240, 32}, {"0:00:05:00", 240, 48}}, 5'000, 70.0},
};

class ResultsScreen : public ::testing::TestWithParam<ResultsCase> {};

TEST_P(ResultsScreen, ShowsRunAndRecordLines) {
    const ResultsCase& c = GetParam();
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    game.drill.runTime = c.runTime;
    game.drill.accuracy = c.accuracy;
    game.bestTime = c.bestTime;
    game.bestAccuracy = c.bestAccuracy;
    game.DrawResults();
    EXPECT_TRUE(frames::SamePicture(TestName(), BackBuffer(game), Composed(game, c.texts)));
    // Exact comparison suits the accuracy too, as the record is either left alone or takes over
    // the run's value without further arithmetic.
    EXPECT_EQ(game.bestTime, c.bestTimeAfter);
    EXPECT_EQ(game.bestAccuracy, c.bestAccuracyAfter);
    EXPECT_TRUE(PresentedWhole(game));
    // Drawn again, the screen and the records stay the same.
    const Picture first = BackBuffer(game);
    // After a new record the second drawing meets a record equal to the run itself. "New Score!"
    // must still appear then, which is why an equal time counts for the banner.
    game.DrawResults();
    EXPECT_TRUE(frames::SamePicture(TestName() + ".again", BackBuffer(game), first));
}

INSTANTIATE_TEST_SUITE_P(States, ResultsScreen, ::testing::ValuesIn(kResultsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Stored accuracies of any size are shown whole: the screen equals the complete formatted text drawn
// right-aligned, however far it runs off the left edge.
std::string Formatted(const char* format, double value) {
    // The largest double has 309 digits before the point, so the longest record text is 3 + 309 +
    // 3 + 1 = 316 characters, well within the buffer.
    std::vector<char> text(1024);
    const int length = std::snprintf(text.data(), text.size(), format, value);
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and do
    // not compile in a function that returns a string.
    EXPECT_LT(static_cast<std::size_t>(length), text.size());
    return std::string(text.data(), static_cast<std::size_t>(length));
}

class HugeAccuracy : public ::testing::TestWithParam<const char*> {};

TEST_P(HugeAccuracy, RecordsViewAndResultsShowTheWholeText) {
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before LoadRecords opens it.
    std::ofstream(kRecordsFileName, std::ios::binary) << "<DATA>60000</DATA>\r\n<DATAB>" << GetParam() << "</DATAB>\r\n";
    game.LoadRecords();
    const double stored = std::strtod(GetParam(), nullptr);
    ASSERT_EQ(game.bestAccuracy, stored);
    const std::string record = Formatted("HI %02.02f%%", stored);
    // Makes sure the text really leaves the screen. The shortest, for 1e30, has 38 characters and
    // would start at column 240 - 37 * 11 = -167.
    ASSERT_GT(record.size(), 33u);

    // A run time of 0 is what makes this the records view: only the two record lines are drawn.
    game.drill.runTime = 0;
    game.DrawResults();
    EXPECT_TRUE(frames::SamePicture(TestName() + ".records", BackBuffer(game),
                                    Composed(game, {{record, 240, 32}, {"0:01:00:00", 240, 48}})));
    // A slower finished run beside it.
    game.drill.runTime = 70'000;
    // 70,000 ms is slower than the stored 60,000 ms, so the huge accuracy stays the record and
    // must appear whole beside the run's lines.
    game.drill.accuracy = 90.0;
    game.DrawResults();
    EXPECT_TRUE(frames::SamePicture(TestName() + ".results", BackBuffer(game),
                                    Composed(game, {{"CLEAR!", 60, 16}, {"0:01:10:00", 240, 16}, {record, 240, 32},
                                                    {"0:01:00:00", 240, 48}, {"90.00%", 240, 0}})));
}

// The values contain a point, which a test name may not, so the tests are named by index.
INSTANTIATE_TEST_SUITE_P(Screens, HugeAccuracy, ::testing::Values("1e30", "1e60", "1e300", "1.7976931348623157e308"),
                         [](const auto& info) { return "Index" + std::to_string(info.index); });

// Every part is cut, never rounded: 9 ms is still 0 hundredths. The values on both sides of
// 0x80000000 give the same text, so the time must be treated as unsigned; a signed reading would
// turn the second negative.
TEST(TimeFormat, HoursMinutesSecondsHundredths) {
    const struct {
        std::uint32_t milliseconds;
        const char* text;
    } cases[] = {{0, "0:00:00:00"},         {9, "0:00:00:00"},          {100, "0:00:00:10"},
                 {1000, "0:00:01:00"},      {60000, "0:01:00:00"},      {3600000, "1:00:00:00"},
                 {83456, "0:01:23:45"},     {35999999, "9:59:59:99"},   {36000000, "10:00:00:00"},
                 {0x7FFFFFFFu, "596:31:23:64"}, {0x80000000u, "596:31:23:64"}, {0xFFFFFFFFu, "1193:02:47:29"}};
    for (const auto& c : cases) EXPECT_EQ(TimeText(c.milliseconds), c.text) << c.milliseconds;
}

// ---------------------------------------------------------------------------------------------------------
// Text boxes, seen with a font whose every cell is a solid block

std::vector<std::uint8_t> SolidAtlas() {
    // An 18-byte TGA header, then 256 by 128 pixels of 4 bytes, all 0xFF: opaque white, so each
    // glyph cell becomes a solid block.
    std::vector<std::uint8_t> bytes(18 + 256 * 128 * 4, 0xFF);
    std::memset(bytes.data(), 0, 18);
    // Type 2 is uncompressed true colour, so the pixel bytes follow the header as they are.
    bytes[2] = 2;
    bytes[13] = 1;    // width 256
    bytes[14] = 128;  // height 128
    bytes[16] = 32;
    bytes[17] = 8;
    return bytes;
}

struct Box {
    // "Hit enter key to start." has 23 characters at x 245: left is 245 - 22 * 11 = 3, right is
    // 245 + 10 = 255, and its rows are 32 to 48.
    std::int32_t left, top, right, bottom;  // inclusive
};

struct BoxCase {
    const char* name;
    std::function<void(GameWindow&)> show;
    std::vector<Box> boxes;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

const BoxCase kBoxCases[] = {
    {"TitleAndPromptFitTheWidth", [](GameWindow& game) { game.DrawTitle(); }, {{57, 0, 210, 16}, {3, 32, 255, 48}}},
    // Texts at y 48 lose their last glyph row below the buffer.
    {"RecordsViewBottomLineIsClippedAtRow63", [](GameWindow& game) { game.OnTitleKey(VK_SHIFT); },
     {{163, 32, 250, 48}, {108, 48, 250, 63}}},
    {"NewScoreBannerIsClippedAtRow63",
     [](GameWindow& game) {
         // An equal time brings up the banner even for a run this short, while the 100 ms limit
         // keeps the run's own time and accuracy off the screen. That leaves four boxes.
         game.drill.runTime = 50;
         game.bestTime = 50;
         game.DrawResults();
     },
     {{5, 16, 70, 32}, {21, 48, 130, 63}, {163, 32, 250, 48}, {141, 48, 250, 63}}},
};

class TextBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(TextBoxes, CoverExactlyTheirCells) {
    // Static, because the resource table keeps a pointer to these bytes and both must outlive the
    // game that reads them.
    static const std::vector<std::uint8_t> atlas = SolidAtlas();
    static const embedded::Resource table[] = {{"TGA", 104, atlas.data(), atlas.size()}};
    harness::GameOptions options;
    options.replaceResources = true;
    options.resources = table;
    options.resourceCount = 1;
    GameHarness harness(TestName(), options);
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    GetParam().show(game);

    Image background(kScreenWidth, kScreenHeight);
    FillGradient(background, 0xFF646464u, 0xFFC8C8C8u, 0, 0, kScreenWidth, kScreenHeight);
    for (std::int32_t y = 0; y < kScreenHeight; ++y) {
        for (std::int32_t x = 0; x < kScreenWidth; ++x) {
            bool inBox = false;
            // Boxes may share a row, as the records view's do at row 48, so a pixel counts as
            // covered when at least one box holds it.
            for (const Box& b : GetParam().boxes) inBox |= x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
            const std::uint32_t expected = inBox ? 0xFFFFFFFFu : *background.PixelAt(x, y);
            // ASSERT stops at the first wrong pixel; one shifted box would otherwise report
            // hundreds.
            ASSERT_EQ(*game.backBuffer->PixelAt(x, y), expected) << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, TextBoxes, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Font set-up

TEST(FontSetUp, AtlasIsTheResourceTurnedRightWayUp) {
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    const embedded::Resource* resource = nullptr;
    for (std::size_t i = 0; i < embedded::kResourceCount; ++i)
        if (std::strcmp(embedded::kResources[i].type, "TGA") == 0 && embedded::kResources[i].id == 104)
            resource = &embedded::kResources[i];
    ASSERT_NE(resource, nullptr);
    // The size is settled before any row is read, since the loop below relies on 128 rows of 256
    // pixels.
    ASSERT_EQ(game.fontAtlas.width, 256);
    ASSERT_EQ(game.fontAtlas.height, 128);
    for (std::int32_t y = 0; y < 128; ++y) {
        // Atlas row y is stored row 127 - y: row 0 holds the last row stored.
        const std::uint8_t* stored = resource->data + 18 + static_cast<std::size_t>(127 - y) * 256 * 4;
        // Raw bytes are compared, so this also proves that loading leaves the channel order and
        // the alpha values as stored.
        ASSERT_EQ(std::memcmp(game.fontAtlas.PixelAt(0, y), stored, 256 * 4), 0) << "row " << y;
    }
    // The table begins at code 32, the space, so "0" with code 48 is entry 16.
    EXPECT_EQ(glyphTable['0' - 32].x, 0);
    EXPECT_EQ(glyphTable['0' - 32].y, 17);
    // The glyph of "0" is found in its cell: drawing it copies the opaque pixels of the cell at (0, 17).
    Image target(11, 17);
    // A half-transparent black ground shows two things at once: which pixels were written, and
    // whether the target's own alpha survives.
    std::fill_n(target.pixels, 11 * 17, 0x80000000u);
    DrawGlyphString(target, game.fontAtlas, "0", 11, 0, 0);
    int opaque = 0;
    for (std::int32_t y = 0; y < 17; ++y) {
        for (std::int32_t x = 0; x < 11; ++x) {
            const std::uint32_t cell = *game.fontAtlas.PixelAt(x, 17 + y);
            // A cell pixel with non-zero alpha replaces the colour but keeps the target's alpha
            // 0x80, with no blending; one with zero alpha leaves the ground untouched.
            const std::uint32_t expected = (cell >> 24) != 0 ? ((cell & 0x00FFFFFFu) | 0x80000000u) : 0x80000000u;
            ASSERT_EQ(*target.PixelAt(x, y), expected) << x << ", " << y;
            opaque += (cell >> 24) != 0;
        }
    }
    // An empty cell would pass the loop above, as nothing would be expected to change, so a real
    // glyph must have contributed pixels.
    EXPECT_GT(opaque, 20);
}

// Code 92 draws the yen sign of its cell: a V on two bars, no backslash.
TEST(FontSetUp, Code92DrawsAYenSign) {
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    Image target(11, 17);
    // Starting from zero, a pixel that was never drawn has no green or blue and cannot pass for a
    // body pixel.
    std::fill_n(target.pixels, 11 * 17, 0u);
    DrawGlyphString(target, game.fontAtlas, "\\", 11, 0, 0);
    // Body pixels are cyan to white (blue and green 255); the lines of the two bars are solid from column 1
    // to 8, and the top line has the V's two arms apart.
    const auto body = [&](int x, int y) { return (*target.PixelAt(x, y) & 0x0000FFFFu) == 0xFFFFu; };
    for (const int line : {5, 6, 8, 9})
        for (int x = 1; x <= 8; ++x) EXPECT_TRUE(body(x, line)) << x << ", " << line;
    EXPECT_TRUE(body(1, 0));
    EXPECT_TRUE(body(8, 0));
    // The gap between the arms rules out a solid top line, which would satisfy the two checks
    // before it.
    EXPECT_FALSE(body(4, 0));
}

// Without the atlas resource every text is absent and the backgrounds still appear.
TEST(FontSetUp, MissingAtlasLeavesOnlyTheGradient) {
    harness::GameOptions options;
    // The resources are replaced but no table is given, so the program finds no atlas; creating
    // the window must succeed all the same.
    options.replaceResources = true;
    GameHarness harness(TestName(), options);
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    EXPECT_EQ(game.fontAtlas.width, 0);
    EXPECT_EQ(game.fontAtlas.height, 0);
    EXPECT_EQ(game.fontAtlas.pixels, nullptr);
    // With an empty list the expected picture is the gradient alone and never touches the absent
    // atlas.
    EXPECT_TRUE(frames::SamePicture(TestName() + ".title", BackBuffer(game), Composed(game, {})));
    // The results scene asks for several texts, so this covers drawing them with an atlas that has
    // no pixels.
    harness::ShowResultsScene(game);
    EXPECT_TRUE(frames::SamePicture(TestName() + ".results", BackBuffer(game), Composed(game, {})));
    EXPECT_TRUE(PresentedWhole(game));
}

}  // namespace
}  // namespace tovelmi
