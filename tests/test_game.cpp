// SPDX-License-Identifier: MIT
// The drill game: the deck and its shuffle, answer entry and checking, the screen transitions, the record
// rule, and the order of the game window's construction and destruction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "game/answer_entry.h"
#include "game/game_window.h"
#include "game/problem_deck.h"
#include "platform/headless/headless.h"
#include "platform/headless/sound_log.h"
#include "platform/platform.h"
#include "sound/sound_engine.h"
#include "sound/sound_slots.h"
#include "support/fresh_process.h"
#include "support/scratch_folder.h"
#include "support/test_names.h"
#include "support/wave.h"

namespace tovelmi {
namespace {

// ---------------------------------------------------------------------------------------------------------
// The deck

void ExpectPermutation(const Problem* deck) {
    // The set holds factor pairs, not products, because different problems share a product (2x6
    // and 3x4). With both factors held to 1 to 9 there are 81 possible pairs, so 81 distinct ones
    // mean that each pair occurs once; a duplicated record would leave the set short.
    std::set<std::pair<int, int>> seen;
    for (int k = 0; k < kDeckSize; ++k) {
        const Problem& p = deck[k];
        EXPECT_GE(p.firstFactor, 1);
        EXPECT_LE(p.firstFactor, 9);
        EXPECT_GE(p.secondFactor, 1);
        EXPECT_LE(p.secondFactor, 9);
        EXPECT_EQ(p.product, p.firstFactor * p.secondFactor) << "record " << k;
        seen.insert({p.firstFactor, p.secondFactor});
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kDeckSize));
}

TEST(ProblemDeck, BuildDeckWritesTheCanonicalOrder) {
    struct Case {
        int index;
        Problem expected;
    };
    // The first factor moves slowest, so the index is (first - 1) * 9 + (second - 1). Index 44 is
    // 4 * 9 + 8, hence 5x9 = 45.
    const Case cases[] = {{0, {1, 1, 1}}, {8, {1, 9, 9}}, {9, {2, 1, 2}}, {44, {5, 9, 45}}, {80, {9, 9, 81}}};
    ProblemDeck deck;
    BuildDeck(deck);
    for (const Case& c : cases) {
        EXPECT_EQ(deck[c.index].firstFactor, c.expected.firstFactor) << c.index;
        EXPECT_EQ(deck[c.index].secondFactor, c.expected.secondFactor) << c.index;
        EXPECT_EQ(deck[c.index].product, c.expected.product) << c.index;
    }
    ExpectPermutation(deck);
}

TEST(ProblemDeck, DrawBoundariesOfRandomIntAndRandomOrder) {
    struct Case {
        std::int32_t draw;
        std::int32_t choice;
        std::int32_t order;
    };
    // The cut points for three choices follow from a scale just under 1/32767. 10922 * 3 = 32766
    // stays below 32767 and gives 0, while 21845 * 3 = 65535 passes 65534 and gives 2. A scale of
    // 1/32768 would put 21845 in choice 1. OrderFromChoice then turns choice 2 into -1.
    const Case cases[] = {{0, 0, 0},      {10922, 0, 0},  {10923, 1, 1},
                          {21844, 1, 1},  {21845, 2, -1}, {32767, 2, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleDraw(c.draw, 0, 2), c.choice) << c.draw;
        EXPECT_EQ(OrderFromChoice(ScaleDraw(c.draw, 0, 2)), c.order) << c.draw;
    }
    // The largest draw stays inside other ranges too, since 32767 times the scale is below 1.
    EXPECT_EQ(ScaleDraw(32767, 1, 9), 9);
    EXPECT_EQ(ScaleDraw(0, 1, 9), 1);
    // A range of a single value leaves no room for rounding: if the largest draw scaled up to a
    // full step, the result would be 1, outside the range.
    EXPECT_EQ(ScaleDraw(32767, 0, 0), 0);
}

TEST(ProblemDeck, RandomIntAndRandomOrderTakeOneDrawEach) {
    // The same record goes in on both sides, since the result is expected to depend on the draw
    // alone.
    const Problem any{1, 1, 1};
    for (std::uint32_t seed : {1u, 7u, 123456789u}) {
        SeedRandom(seed);
        std::vector<std::int32_t> draws;
        // The draws are recorded first and replayed from the same seed, 100 through RandomInt and
        // the next 100 through RandomOrder. A call that took no draw or two would shift the calls
        // after it against the recorded list.
        for (int k = 0; k < 200; ++k) draws.push_back(DrawRandom());
        SeedRandom(seed);
        for (int k = 0; k < 100; ++k) EXPECT_EQ(RandomInt(0, 2), ScaleDraw(draws[k], 0, 2));
        for (int k = 100; k < 200; ++k) EXPECT_EQ(RandomOrder(any, any), OrderFromChoice(ScaleDraw(draws[k], 0, 2)));
    }
}

TEST(ProblemDeck, GeneratorDrawsEvery15BitValueAndNothingElse) {
    SeedRandom(1);
    std::vector<bool> seen(32768, false);
    bool inRange = true;
    // About 4.2 million draws give each of the 32768 values some 128 chances on average. The seed
    // is fixed, so the outcome is the same on each run.
    for (int k = 0; k < (1 << 22); ++k) {
        const std::int32_t r = DrawRandom();
        // The range is tested before the draw is used as an index, because a value outside it
        // would write beyond the vector.
        if (r < 0 || r > 32767) {
            inRange = false;
            break;
        }
        seen[static_cast<std::size_t>(r)] = true;
    }
    EXPECT_TRUE(inRange);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 32768);
}

TEST(ProblemDeck, SameSeedSameDraws) {
    SeedRandom(42);
    std::vector<std::int32_t> first;
    for (int k = 0; k < 50; ++k) first.push_back(DrawRandom());
    SeedRandom(42);
    for (int k = 0; k < 50; ++k) EXPECT_EQ(DrawRandom(), first[k]);
}

// Comparisons for the sort, each a sequence of answers that ignores the records; every call checks that
// the sort hands it only records of the array.
struct SortProbe {
    // Start of the array being sorted. The address check in ProbeCompare is relative to it, so it
    // must be set to the very deck that is handed to SortDeck.
    const Problem* base = nullptr;
    int calls = 0;
    bool strayPointer = false;
    // Receives the zero-based number of the comparison and returns the answer to give.
    int (*answer)(int call) = nullptr;
};
// A global, since the comparison passed to SortDeck receives just two record pointers and has no
// argument for state. Each sort that uses ProbeCompare must assign a fresh SortProbe first, or the
// counts of the previous sort carry over.
SortProbe probe;

int ProbeCompare(const void* left, const void* right) {
    for (const void* side : {left, right}) {
        const auto* p = static_cast<const Problem*>(side);
        // The flag is set and not cleared again, so one bad pointer during a sort is enough. The
        // range is half open: the address just past the last record counts as stray.
        if (p < probe.base || p >= probe.base + kDeckSize) probe.strayPointer = true;
    }
    // The post-increment hands the answer function 0 on the first call and leaves the total number
    // of comparisons in calls once the sort has ended.
    return probe.answer(probe.calls++);
}

struct SortCase {
    const char* label;
    int (*answer)(int call);
};
// Answers that need not fit any real order. "alternating" gives 1, -1, 1 and so on, and "three-way
// cycle" gives -1, 0, 1, -1. The random case draws from the shared generator, so its sequence
// depends on the seed set at the start of the test. The lambdas capture nothing, which lets them
// convert to plain function pointers.
const SortCase kSortCases[] = {
    {"always 0", [](int) { return 0; }},
    {"always 1", [](int) { return 1; }},
    {"always -1", [](int) { return -1; }},
    {"alternating", [](int call) { return call % 2 == 0 ? 1 : -1; }},
    {"three-way cycle", [](int call) { return call % 3 - 1; }},
    {"random", [](int) { return static_cast<int>(RandomOrder(Problem{}, Problem{})); }},
};

TEST(ProblemDeck, SortEndsAndPermutesWhateverTheComparisonAnswers) {
    SeedRandom(2024);
    for (const SortCase& c : kSortCases) {
        ProblemDeck deck;
        BuildDeck(deck);
        // The deck is built once per case, so the later rounds sort whatever arrangement the
        // previous round left.
        for (int round = 0; round < 5; ++round) {
            probe = SortProbe{deck, 0, false, c.answer};
            SortDeck(deck, kDeckSize, sizeof(Problem), ProbeCompare);
            EXPECT_FALSE(probe.strayPointer) << c.label;
            // Each partition settles its pivot, so no sort of 81 records needs more than 81 * 80 / 2.
            EXPECT_LE(probe.calls, kDeckSize * (kDeckSize - 1) / 2) << c.label;
            // Without this a sort that did nothing would pass, as an untouched deck is a
            // permutation too.
            EXPECT_GT(probe.calls, 0) << c.label;
            ExpectPermutation(deck);
        }
    }
}

TEST(ProblemDeck, ShuffleTakesOneDrawPerComparison) {
    for (std::uint32_t seed : {3u, 99u, 0xDEADBEEFu}) {
        // The same sort driven by RandomOrder through the probe counts the comparisons.
        ProblemDeck counted;
        BuildDeck(counted);
        SeedRandom(seed);
        // The lambda ignores the call number and takes a draw from the generator instead, so
        // probe.calls ends up as the number of draws this sort made.
        probe = SortProbe{counted, 0, false, [](int) { return static_cast<int>(RandomOrder(Problem{}, Problem{})); }};
        SortDeck(counted, kDeckSize, sizeof(Problem), ProbeCompare);
        // The draw that follows a sort marks how far the generator has advanced; two runs from one
        // seed with the same next value are taken to have used equally many draws.
        const std::int32_t nextAfterCounted = DrawRandom();

        ProblemDeck shuffled;
        BuildDeck(shuffled);
        SeedRandom(seed);
        ShuffleDeck(shuffled);
        const std::int32_t nextAfterShuffle = DrawRandom();

        SeedRandom(seed);
        // probe.calls still holds the count from the first sort, because ShuffleDeck does not go
        // through ProbeCompare. Skipping that many draws from the same seed must land on the value
        // seen after the shuffle.
        for (int k = 0; k < probe.calls; ++k) DrawRandom();
        EXPECT_EQ(DrawRandom(), nextAfterShuffle) << seed;
        EXPECT_EQ(nextAfterCounted, nextAfterShuffle) << seed;
        // Equal draw counts alone would not show that the draws were used alike, so the resulting
        // orders are compared as well.
        for (int k = 0; k < kDeckSize; ++k) {
            EXPECT_EQ(shuffled[k].firstFactor, counted[k].firstFactor);
            EXPECT_EQ(shuffled[k].secondFactor, counted[k].secondFactor);
        }
    }
}

TEST(ProblemDeck, ShufflesKeepAPermutationAndChangeTheOrder) {
    SeedRandom(5);
    ProblemDeck deck;
    BuildDeck(deck);
    std::vector<std::array<int, kDeckSize>> orders;
    // The deck is not rebuilt between rounds; each shuffle starts from the order the last one
    // left.
    for (int round = 0; round < 20; ++round) {
        ShuffleDeck(deck);
        ExpectPermutation(deck);
        std::array<int, kDeckSize> order{};
        // Packs a record into one number, 7x8 becoming 78. Both factors are single digits, so
        // different problems get different numbers.
        for (int k = 0; k < kDeckSize; ++k) order[k] = deck[k].firstFactor * 10 + deck[k].secondFactor;
        orders.push_back(order);
    }
    // std::unique removes just neighbouring duplicates, so equal orders must be brought together
    // by sorting before it can find them.
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(std::unique(orders.begin(), orders.end()), orders.end());  // 20 different orders
}

// ---------------------------------------------------------------------------------------------------------
// The entered value

TEST(AnswerEntry, OlderStampGivesTheTensDigit) {
    // The arguments are digit A, digit B, stamp A, stamp B. Here A has the lower stamp and is the
    // tens digit, giving 56; in the next line B has the lower stamp, 2 against 3, and the digits 3
    // and 6 read as 63.
    EXPECT_EQ(EnteredValue(5, 6, 1, 2), 56);
    EXPECT_EQ(EnteredValue(3, 6, 3, 2), 63);
    EXPECT_EQ(EnteredValue(7, 0, 0, 0), 0);  // equal stamps: a cleared entry
    // How a single typed digit looks: it sits in slot B with stamp 1, and the untouched slot A
    // supplies a zero as the tens digit.
    EXPECT_EQ(EnteredValue(0, 7, 0, 1), 7);
    // Compared as unsigned numbers, -1 would be the larger stamp and the result would be 21.
    EXPECT_EQ(EnteredValue(1, 2, -1, 0), 12);  // signed comparison
}

// ---------------------------------------------------------------------------------------------------------
// The game window: a real (headless) window in a folder of its own, the virtual clock, the sound log.

namespace fs = std::filesystem;

// A game window that notes every switch of the pump and what the game looked like at that moment.
class ObservedGameWindow : public GameWindow {
public:
    struct PollingCall {
        int value;
        DrawHandler draw;
        UpdateHandler update;
        KeyHandler key;
        std::uint32_t runStart;
        std::uint32_t runTime;
        std::vector<std::uint32_t> screen;
        std::array<Problem, kDeckSize> deck;
    };
    // Takes the snapshot before forwarding, so it shows the game as it stood when the switch was
    // requested. A call made from GameWindow's own constructor would not arrive here, since
    // virtual calls reach a derived class only once its own construction has begun.
    void SetPolling(int value) override {
        // The initializers follow the field order of PollingCall. The screen and the deck are
        // stored as copies, so drawing or shuffling after the switch does not alter the snapshot.
        // The deck starts empty here and is filled by the copy below.
        PollingCall call{value, drawHandler, updateHandler, keyHandler, drill.runStart, drill.runTime, Screen(), {}};
        std::copy(drill.deck.begin(), drill.deck.end(), call.deck.begin());
        pollingCalls.push_back(std::move(call));
        GameWindow::SetPolling(value);
    }
    std::vector<std::uint32_t> Screen() const {
        // Without an image or its pixels the result is an empty vector, so callers can compare
        // screens without testing pointers.
        if (screenImage == nullptr || screenImage->pixels == nullptr) return {};
        return std::vector<std::uint32_t>(screenImage->pixels,
                                          screenImage->pixels + screenImage->width * screenImage->height);
    }
    std::vector<PollingCall> pollingCalls;
};

// Mono 8-bit PCM, 100 ms: enough for the cue to load and play.
void WriteCue(const fs::path& path) { test_support::WriteWholeFile(path, test_support::SilentWave(8000, 8, 1, 800)); }

std::optional<std::string> ReadFileBytes(const fs::path& path) { return test_support::ReadWholeFile(path); }

// A pixel value spread over the whole screen before a step. If each pixel still has it afterwards,
// the step did not draw.
constexpr std::uint32_t kSentinel = 0x12345678u;
// Not zero, so that a run start taken from the clock can be told apart from a field that was
// merely zeroed.
constexpr std::uint64_t kConstructionTime = 5000;

class GameFlowTest : public ::testing::Test {
protected:
    // The folder has to be current before a game window is constructed, because construction loads
    // the records and the tests refer to Save.dat by its bare name. If creating or entering the
    // folder fails, the ASSERT ends the set-up and GoogleTest skips the test body, but TearDown
    // still runs.
    void SetUp() override {
        headless::Reset();
        headless::ResetSound();
        ASSERT_TRUE(folder_.Create("game"));
        headless::SetModuleFileName((folder_ / "tovelmi").string());
        WriteCue(folder_ / "seikai01.wav");
        ASSERT_TRUE(folder_.Enter());
        headless::SetClock(kConstructionTime);
    }

    void TearDown() override {
        // The window goes first, while the scratch folder still exists, since its destruction
        // writes Save.dat. When a test has already reset it, or set-up failed, the pointer is null
        // and this does nothing. The folder is removed last for the same reason.
        game_.reset();
        test_support::ShutDownSound();
        headless::ResetSound();
        headless::SetMessageHook({});
        folder_.Remove();
    }

    // The game window as start-up makes it: constructed, then its window created (which draws the title).
    ObservedGameWindow& Start() {
        // Replaces any window the fixture already holds.
        game_ = std::make_unique<ObservedGameWindow>();
        WindowParams params{GetModuleHandleA(nullptr), nullptr, "Quorvantelisma", 384, 352, 640, 416, "Tovelmi",
                            SW_SHOWNORMAL, 0x06CA0000, 0, nullptr, nullptr};
        EXPECT_EQ(game_->Create(params), 1);
        game_->Show(SW_SHOWNORMAL);
        // Clears whatever creating and showing the window marked for painting, so that a later
        // AnythingInvalid reports what the test itself caused.
        Validate();
        return *game_;
    }

    // Needs a window in game_, either from Start or constructed by the test itself.
    ObservedGameWindow& Game() { return *game_; }

    // Calls the current handler directly, without a window message. The handler is looked up at
    // each call, so after Enter on the title the next key already goes to OnPlayKey.
    void Key(std::int32_t key) { (Game().*(Game().keyHandler))(key); }
    // One frame of the polling loop: draw, then update.
    void RunFrame() {
        (Game().*(Game().drawHandler))();
        (Game().*(Game().updateHandler))();
    }
    // Types a number from 0 to 99 as one or two digit keys; 0x30 and 0x60 are the codes of 0 on
    // the main row and the numeric pad. 56 becomes 0x35, 0x36, and a value below 10 gets no
    // leading zero, which the key counts of a full run rely on.
    void TypeNumber(std::int32_t value, bool numpad = false) {
        const std::int32_t base = numpad ? 0x60 : 0x30;
        if (value >= 10) Key(base + value / 10);
        Key(base + value % 10);
    }

    // The window counts as painted: nothing invalid.
    void Validate() {
        PAINTSTRUCT paint{};
        BeginPaint(Game().hwnd, &paint);
        EndPaint(Game().hwnd, &paint);
    }
    // True when the invalid rectangle is exactly the whole screen area; a partly invalid window
    // gives false. AnythingInvalid is the looser check, which accepts any rectangle that is not
    // empty.
    bool Invalidated() {
        const HWND__* record = core::LiveWindow(Game().hwnd);
        if (record == nullptr) return false;
        const RECT& r = record->invalid;
        return r.left == 0 && r.top == 0 && r.right == kScreenWidth && r.bottom == kScreenHeight;
    }
    bool AnythingInvalid() {
        const HWND__* record = core::LiveWindow(Game().hwnd);
        return record != nullptr && record->invalid.right > record->invalid.left &&
               record->invalid.bottom > record->invalid.top;
    }
    void FillScreenWithSentinel() {
        std::fill(Game().screenImage->pixels,
                  Game().screenImage->pixels + Game().screenImage->width * Game().screenImage->height, kSentinel);
    }
    // An empty screen passes as well, because all_of holds for no elements. ExpectScreenDrawnBy
    // therefore reports a window without pixels as not drawn.
    bool ScreenIsSentinel() {
        const std::vector<std::uint32_t> screen = Game().Screen();
        return std::all_of(screen.begin(), screen.end(), [](std::uint32_t p) { return p == kSentinel; });
    }
    // The screen shows what the given draw handler draws now (it is drawn again to compare).
    void ExpectScreenDrawnBy(DrawHandler draw) {
        // Copied before the redraw, which paints over the same image. For the results screen the
        // redraw also applies the record rule again, so callers can check the records before or
        // after it only because a repeat changes nothing.
        const std::vector<std::uint32_t> shown = Game().Screen();
        ASSERT_FALSE(ScreenIsSentinel()) << "nothing was drawn";
        (Game().*draw)();
        EXPECT_TRUE(shown == Game().Screen()) << "the screen differs from a fresh drawing";
    }
    // It takes the set of handlers to identify a screen: the title and the results share Idle, so
    // the update handler alone does not tell them apart.
    void ExpectHandlers(DrawHandler draw, UpdateHandler update, KeyHandler key) {
        EXPECT_TRUE(Game().drawHandler == draw);
        EXPECT_TRUE(Game().updateHandler == update);
        EXPECT_TRUE(Game().keyHandler == key);
    }
    void ExpectTitleHandlers() { ExpectHandlers(&GameWindow::DrawTitle, &GameWindow::Idle, &GameWindow::OnTitleKey); }
    void ExpectPlayHandlers() {
        ExpectHandlers(&GameWindow::DrawPlay, &GameWindow::CheckAnswer, &GameWindow::OnPlayKey);
    }
    void ExpectResultsHandlers() {
        ExpectHandlers(&GameWindow::DrawResults, &GameWindow::Idle, &GameWindow::OnResultsKey);
    }
    int CountSoundCalls(const std::string& operation) {
        int count = 0;
        // The comparison adds 1 for a match and 0 otherwise. Calls made before the last
        // ClearSoundLog are not in the log, so tests clear it right before the part they count.
        for (const headless::SoundCall& call : headless::SoundLog()) count += call.operation == operation;
        return count;
    }
    // Solves every remaining problem of the run with exactly its digits, a frame after each key.
    void SolveRemaining() {
        // The index is tested first, because after the last problem it equals kDeckSize and would
        // read past the deck. The handler test ends the loop once the game has left play. The
        // frame runs after the whole number has been typed, so a single update sees the complete
        // product.
        while (Game().drill.problemIndex < kDeckSize && Game().updateHandler == &GameWindow::CheckAnswer) {
            TypeNumber(Game().drill.deck[Game().drill.problemIndex].product);
            RunFrame();
        }
    }

    // Declared before game_ and so destroyed after it, as members go in reverse order.
    test_support::ScratchFolder folder_;
    std::unique_ptr<ObservedGameWindow> game_;
};

// ----- Construction and destruction

TEST_F(GameFlowTest, ConstructionLeavesTheTitleScreenWithABuiltAndShuffledDeck) {
    // Works out the expected deck and the draw that follows it, then seeds again and constructs
    // the window. Equal decks and an equal next draw show that construction builds and shuffles
    // once and takes nothing else from the generator.
    SeedRandom(77);
    ProblemDeck expected;
    BuildDeck(expected);
    ShuffleDeck(expected);
    const std::int32_t nextDraw = DrawRandom();

    SeedRandom(77);
    game_ = std::make_unique<ObservedGameWindow>();
    ObservedGameWindow& game = Game();
    EXPECT_EQ(DrawRandom(), nextDraw);  // exactly one shuffle's draws were taken
    for (int k = 0; k < kDeckSize; ++k) {
        EXPECT_EQ(game.drill.deck[k].firstFactor, expected[k].firstFactor);
        EXPECT_EQ(game.drill.deck[k].secondFactor, expected[k].secondFactor);
        EXPECT_EQ(game.drill.deck[k].product, expected[k].product);
    }
    ExpectTitleHandlers();
    EXPECT_EQ(game.polling, 0);
    EXPECT_TRUE(game.pollingCalls.empty());
    EXPECT_EQ(game.hwnd, nullptr);
    EXPECT_EQ(game.drill.runStart, kConstructionTime);
    EXPECT_EQ(game.bestTime, kNoRecordTime);
    EXPECT_EQ(game.bestAccuracy, 0.0);
    EXPECT_EQ(game.drill.accuracy, 0.0);
    for (std::int32_t field : {game.drill.digitA, game.drill.digitB, game.drill.nextIntoA, game.drill.runKeys, game.drill.creditedKeys,
                               game.drill.stampA, game.drill.stampB, game.drill.problemKeys, game.drill.problemIndex}) {
        EXPECT_EQ(field, 0);
    }
    ASSERT_NE(game.backBuffer, nullptr);
    EXPECT_EQ(game.backBuffer->width, kScreenWidth);
    EXPECT_EQ(game.backBuffer->height, kScreenHeight);
    ASSERT_NE(game.screenImage, nullptr);
    EXPECT_EQ(game.screenImage->width, kScreenWidth);
    EXPECT_EQ(game.screenImage->height, kScreenHeight);
    EXPECT_EQ(game.fontAtlas.pixels, nullptr);
}

TEST_F(GameFlowTest, ConstructionEndsByLoadingTheRecords) {
    struct Case {
        const char* file;  // none: no records file
        std::uint32_t time;
        double accuracy;
    };
    // A stored time of 0 loads as no record while the accuracy beside it is still taken, so the
    // two fields are read independently. An empty file gives the same defaults as no file.
    const Case cases[] = {
        {nullptr, kNoRecordTime, 0.0},
        {"<DATA>4321</DATA>\r\n<DATAB>88.500000</DATAB>\r\n", 4321u, 88.5},
        {"<DATA>0</DATA>\r\n<DATAB>88.500000</DATAB>\r\n", kNoRecordTime, 88.5},
        {"", kNoRecordTime, 0.0},
    };
    for (const Case& c : cases) {
        // Each window writes its records when it is destroyed, so the file from the previous round
        // has to go before the next case. Removing a file that does not exist is not an error.
        fs::remove("Save.dat");
        // The stream is a temporary that ends with this statement, so the file is flushed and
        // closed before the window below reads it.
        if (c.file != nullptr) std::ofstream("Save.dat", std::ios::binary) << c.file;
        GameWindow game;
        EXPECT_EQ(game.bestTime, c.time) << (c.file ? c.file : "no file");
        EXPECT_EQ(game.bestAccuracy, c.accuracy) << (c.file ? c.file : "no file");
    }
}

// Destruction writes the records before it releases anything: the images and the window, destroyed later,
// find the new file in place.
std::vector<std::string> destructionEvents;
// Compares the whole file with the text for 2500 ms and 97.5, the values set in
// DestructionSavesTheRecordsFirst. A missing file or any other content counts as not saved.
std::string DescribeRecordsFile() {
    const std::optional<std::string> bytes = ReadFileBytes("Save.dat");
    return bytes == std::optional<std::string>("<DATA>2500</DATA>\r\n<DATAB>97.500000</DATAB>\r\n") ? "saved"
                                                                                                  : "not saved";
}
class ProbeImage : public Image {
public:
    ProbeImage() : Image(kScreenWidth, kScreenHeight) {}
    ~ProbeImage() override { destructionEvents.push_back("backBuffer, records " + DescribeRecordsFile()); }
};
class ProbeDibImage : public DibImage {
public:
    ProbeDibImage() : DibImage(kScreenWidth, kScreenHeight) {}
    ~ProbeDibImage() override { destructionEvents.push_back("screenImage"); }
};

TEST_F(GameFlowTest, DestructionSavesTheRecordsFirst) {
    Start();
    // The game owns both images through plain pointers and deletes them in its destructor. The
    // originals are therefore freed here, and the probes must come from new.
    delete Game().backBuffer;
    Game().backBuffer = new ProbeImage;
    delete Game().screenImage;
    Game().screenImage = new ProbeDibImage;
    Game().bestTime = 2500;
    Game().bestAccuracy = 97.5;
    destructionEvents.clear();
    // The hook notes the state of the file when WM_DESTROY is delivered, which happens while
    // game_.reset() below is still running.
    headless::SetMessageHook([](const core::DeliveredMessage& message) {
        if (message.message == WM_DESTROY) destructionEvents.push_back("window, records " + DescribeRecordsFile());
    });

    game_.reset();

    const std::vector<std::string> expected = {"backBuffer, records saved", "screenImage", "window, records saved"};
    EXPECT_EQ(destructionEvents, expected);
    // The save must not leave a temporary file beside Save.dat.
    EXPECT_EQ(test_support::TemporaryFilesIn("."), std::vector<std::string>{});
}

TEST_F(GameFlowTest, FirstLaunchWritesTheNoRecordFile) {
    Start();
    game_.reset();
    // Times are written as signed 32-bit numbers, so the value for no record appears as -1.
    EXPECT_EQ(ReadFileBytes("Save.dat"), std::optional<std::string>("<DATA>-1</DATA>\r\n<DATAB>0.000000</DATAB>\r\n"));
}

TEST_F(GameFlowTest, ARecordOf2To31MillisecondsOrMoreSurvivesARelaunch) {
    Start();
    // 0x80000005 is 2147483653, above the signed 32-bit range, and is written as 2147483653 -
    // 4294967296 = -2147483643. Loading has to turn the negative number back into the same
    // unsigned value.
    Game().bestTime = 0x80000005u;
    Game().bestAccuracy = 12.25;
    game_.reset();
    EXPECT_EQ(ReadFileBytes("Save.dat"),
              std::optional<std::string>("<DATA>-2147483643</DATA>\r\n<DATAB>12.250000</DATAB>\r\n"));
    GameWindow relaunched;
    EXPECT_EQ(relaunched.bestTime, 0x80000005u);
    EXPECT_EQ(relaunched.bestAccuracy, 12.25);
}

// ----- Answer entry

struct EntryCase {
    const char* label;
    Problem problem;
    // Virtual key codes in the order typed; values must have one entry for each of them.
    std::vector<std::int32_t> keys;
    std::vector<std::int32_t> values;  // the entered value after each key
    int solvedAtKey;                   // index of the key whose frame solves it; -1: never
    // Digit keys typed during the run. Keys that clear the entry are not counted.
    std::int32_t runKeys;
    // The digits of each solved product: 1 for 7, 2 for 56, and 0 while nothing is solved.
    std::int32_t creditedKeys;
};
// The case by its label, so that the test's name is the same in every build.
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.label; }

// The entry keeps the last two digits. For 3 5 6 it reads 3, then 35, and the 6 replaces the 3 to
// give 56, which costs three keys for two credited ones. A leading zero is accepted in the same
// way: 0 7 reads as 7 but counts two keys. Where a case is solved, the solving key is the last one
// in its list.
const EntryCase kEntryCases[] = {
    {"1x7 by 7", {1, 7, 7}, {'7'}, {7}, 0, 1, 1},
    {"1x7 by 0 7", {1, 7, 7}, {'0', '7'}, {0, 7}, 1, 2, 1},
    {"7x8 by 5 6", {7, 8, 56}, {'5', '6'}, {5, 56}, 1, 2, 2},
    {"7x8 by 5 alone", {7, 8, 56}, {'5'}, {5}, -1, 1, 0},
    {"7x8 by 3 5 6", {7, 8, 56}, {'3', '5', '6'}, {3, 35, 56}, 2, 3, 2},
    {"7x9 by 5 6 3", {7, 9, 63}, {'5', '6', '3'}, {5, 56, 63}, 2, 3, 2},
    {"1x6 by 5 Backspace 6", {1, 6, 6}, {'5', VK_BACK, '6'}, {5, 0, 6}, 2, 2, 1},
    {"7x8 on the numeric pad", {7, 8, 56}, {0x65, 0x66}, {5, 56}, 1, 2, 2},
    {"numeric pad without num lock", {1, 7, 7}, {'5', VK_INSERT, 0x67}, {5, 0, 7}, 2, 2, 1},
    {"Enter during a run clears", {7, 8, 56}, {'5', VK_RETURN, '5', '6'}, {5, 0, 5, 56}, 3, 3, 2},
    {"Shift during a run clears", {7, 8, 56}, {'3', VK_SHIFT, '5', '6'}, {3, 0, 5, 56}, 3, 3, 2},
    {"held key repeats", {5, 5, 25}, {'2', '2', '2', '5'}, {2, 22, 22, 25}, 3, 4, 2},
    {"codes next to the digit ranges clear", {7, 8, 56}, {'5', 0x2F, '5', 0x3A, '5', 0x5F, '5', 0x6A, '5', '6'},
     {5, 0, 5, 0, 5, 0, 5, 0, 5, 56}, 9, 6, 2},
};

class AnswerEntryTest : public GameFlowTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(AnswerEntryTest, EnteredValueAndScoring) {
    const EntryCase& c = GetParam();
    Start();
    Key(VK_RETURN);
    // Set after Enter, because starting the run shuffles the deck and would move the problem away
    // from the front.
    Game().drill.deck[0] = c.problem;
    headless::ClearSoundLog();
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
        Key(c.keys[k]);
        const ObservedGameWindow& g = Game();
        // Read before the frame runs, since the update that accepts an answer clears the entry.
        EXPECT_EQ(EnteredValue(g.drill.digitA, g.drill.digitB, g.drill.stampA, g.drill.stampB), c.values[k]) << "after key " << k;
        RunFrame();
        EXPECT_EQ(Game().drill.problemIndex, c.solvedAtKey >= 0 && static_cast<int>(k) >= c.solvedAtKey ? 1 : 0)
            << "after key " << k;
    }
    EXPECT_EQ(Game().drill.runKeys, c.runKeys);
    EXPECT_EQ(Game().drill.creditedKeys, c.creditedKeys);
    // Compared exactly, so the division comes before the multiplication as in the expected value;
    // another order of operations could differ in the last bit. With two credited keys out of
    // three it is 66.67.
    const double accuracy = c.solvedAtKey >= 0 ? static_cast<double>(c.creditedKeys) / c.runKeys * 100.0 : 0.0;
    EXPECT_EQ(Game().drill.accuracy, accuracy);
    EXPECT_EQ(CountSoundCalls("PlaySegmentEx"), c.solvedAtKey >= 0 ? 1 : 0);
    if (c.solvedAtKey >= 0) {  // the entry is cleared in full
        for (std::int32_t field : {Game().drill.digitA, Game().drill.digitB, Game().drill.stampA, Game().drill.stampB, Game().drill.problemKeys,
                                   Game().drill.nextIntoA}) {
            EXPECT_EQ(field, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, AnswerEntryTest, ::testing::ValuesIn(kEntryCases),
                         test_support::NameFromLabel());

TEST_F(GameFlowTest, AfterAClearTheFirstDigitGoesIntoSlotB) {
    Start();
    Key(VK_RETURN);
    // No frame runs in this test, so the answer is not checked and the slots keep what the keys
    // put there.
    Game().drill.deck[0] = Problem{9, 9, 81};
    Key('1');
    EXPECT_EQ(Game().drill.digitB, 1);
    EXPECT_EQ(Game().drill.digitA, 0);
    Key('2');
    EXPECT_EQ(Game().drill.digitA, 2);
    // The third digit goes back into slot B over the 1. Its stamp is the key's number within the
    // problem, 3 against 2 in slot A, so the entry reads 23.
    Key('3');
    EXPECT_EQ(Game().drill.digitB, 3);
    EXPECT_EQ(Game().drill.problemKeys, 3);
    EXPECT_EQ(Game().drill.stampA, 2);
    EXPECT_EQ(Game().drill.stampB, 3);
    Key(VK_BACK);  // the slots and the toggle clear; the stamps and counts stay
    EXPECT_EQ(Game().drill.digitA, 0);
    EXPECT_EQ(Game().drill.digitB, 0);
    EXPECT_EQ(Game().drill.nextIntoA, 0);
    EXPECT_EQ(Game().drill.stampA, 2);
    EXPECT_EQ(Game().drill.stampB, 3);
    // The count has to survive the clear. The next digit goes into slot B with stamp 4, later than
    // the 2 left in slot A, so the empty slot A is the tens digit and the new digit stands alone.
    EXPECT_EQ(Game().drill.problemKeys, 3);
    EXPECT_EQ(Game().drill.runKeys, 3);
}

TEST_F(GameFlowTest, FirstProblemWithOneWrongDigitGivesTwoThirds) {
    Start();
    Key(VK_RETURN);
    Game().drill.deck[0] = Problem{4, 6, 24};
    // The entry goes 0, 02, 24: three keys typed and two credited.
    Key('0');
    RunFrame();
    TypeNumber(24);
    RunFrame();
    EXPECT_EQ(Game().drill.problemIndex, 1);
    EXPECT_NEAR(Game().drill.accuracy, 66.666666666666, 1e-9);
}

// A whole run across the clock's wrap: 139 digit keys give 100.0, and the run time is taken modulo 2^32.
TEST_F(GameFlowTest, AFullRunEndsOnTheResultsScreenWithPollingOff) {
    Start();
    headless::SetClock(0xFFFFFF00u);
    Key(VK_RETURN);
    headless::ClearSoundLog();
    bool numpad = false;
    // Stops one problem short, so that the last answer's draw and update can be run apart and the
    // state set up between them.
    while (Game().drill.problemIndex < kDeckSize - 1) {
        TypeNumber(Game().drill.deck[Game().drill.problemIndex].product, numpad);
        numpad = !numpad;
        RunFrame();
    }
    EXPECT_TRUE(Game().updateHandler == &GameWindow::CheckAnswer);
    EXPECT_EQ(Game().polling, 1);
    // On a 32-bit clock this reads 0x100, less than the start value 0xFFFFFF00. The difference
    // modulo 2^32 is 0x200, or 512 ms, long enough to count as a record.
    headless::SetClock(0x100000100ull);
    TypeNumber(Game().drill.deck[kDeckSize - 1].product);
    (Game().*(Game().drawHandler))();
    // Filled after the draw half of the frame, so anything on the screen later was drawn by the
    // update that ends the run.
    FillScreenWithSentinel();
    Validate();
    Game().pollingCalls.clear();
    (Game().*(Game().updateHandler))();

    EXPECT_EQ(Game().drill.problemIndex, kDeckSize);
    // Of the 81 products, 23 are below 10 and take one key; the other 58 take two: 23 + 116 = 139.
    EXPECT_EQ(Game().drill.runKeys, 139);
    EXPECT_EQ(Game().drill.creditedKeys, 139);
    EXPECT_EQ(Game().drill.accuracy, 100.0);
    EXPECT_EQ(Game().drill.runTime, 0x200u);
    // The cue, once per solved problem, without repetition.
    int cues = 0;
    for (const headless::SoundCall& call : headless::SoundLog()) {
        if (call.operation == "PlaySegmentEx") cues += call.subject == "seikai01.wav";
        if (call.operation == "SetRepeats") {
            EXPECT_EQ(call.value, 0u);
        }
    }
    EXPECT_EQ(cues, kDeckSize);
    EXPECT_STREQ(soundTable.entries[0].name, "seikai01.wav");
    ExpectResultsHandlers();
    EXPECT_EQ(Game().polling, 0);
    // Polling goes off once the run time and the results handlers are in place, before the results are drawn.
    ASSERT_EQ(Game().pollingCalls.size(), 1u);
    const ObservedGameWindow::PollingCall& call = Game().pollingCalls[0];
    EXPECT_EQ(call.value, 0);
    EXPECT_EQ(call.runTime, 0x200u);
    EXPECT_TRUE(call.draw == &GameWindow::DrawResults);
    EXPECT_TRUE(call.update == &GameWindow::Idle);
    EXPECT_TRUE(call.key == &GameWindow::OnResultsKey);
    EXPECT_TRUE(std::all_of(call.screen.begin(), call.screen.end(), [](std::uint32_t p) { return p == kSentinel; }));
    // The results are drawn (and the record rule applied), the entry cleared, the window not invalidated.
    EXPECT_EQ(Game().bestTime, 0x200u);
    EXPECT_EQ(Game().bestAccuracy, 100.0);
    ExpectScreenDrawnBy(&GameWindow::DrawResults);
    for (std::int32_t field : {Game().drill.digitA, Game().drill.digitB, Game().drill.stampA, Game().drill.stampB, Game().drill.problemKeys,
                               Game().drill.nextIntoA}) {
        EXPECT_EQ(field, 0);
    }
    EXPECT_FALSE(AnythingInvalid());
}

TEST_F(GameFlowTest, ARunWithOneExtraDigitEndsAt139Of140) {
    Start();
    Key(VK_RETURN);
    Key('0');  // before the first problem's digits: never a product
    RunFrame();
    SolveRemaining();
    EXPECT_EQ(Game().drill.problemIndex, kDeckSize);
    EXPECT_EQ(Game().drill.runKeys, 140);
    EXPECT_EQ(Game().drill.creditedKeys, 139);
    EXPECT_NEAR(Game().drill.accuracy, 99.28571428571429, 1e-12);
    ExpectResultsHandlers();
}

// ----- Transitions

TEST_F(GameFlowTest, TitleIgnoresKeysOtherThanEnterAndShift) {
    Start();
    ExpectTitleHandlers();
    // 0x0E and 0x11 directly follow the codes of Enter (0x0D) and Shift (0x10), so a handler that
    // accepted a range instead of the two exact keys would show up here.
    for (std::int32_t key : {VK_ESCAPE, VK_SPACE, VK_BACK, 0x30, 0x35, 0x60, 0x41, VK_CONTROL, 0x0E, 0x11}) {
        FillScreenWithSentinel();
        Key(key);
        ExpectTitleHandlers();
        EXPECT_TRUE(ScreenIsSentinel()) << key;
        EXPECT_FALSE(AnythingInvalid()) << key;
    }
    EXPECT_TRUE(Game().pollingCalls.empty());
    EXPECT_EQ(Game().polling, 0);
}

TEST_F(GameFlowTest, EnterStartsARunWithoutDrawing) {
    Start();
    ObservedGameWindow& game = Game();
    // Leftovers that the run start must reset, and the ones it must keep.
    game.drill.problemIndex = 5;
    game.drill.accuracy = 50.0;
    game.drill.runTime = 7;
    game.drill.runKeys = 9;
    game.drill.creditedKeys = 8;
    game.drill.digitA = 3;
    game.drill.digitB = 4;
    game.drill.nextIntoA = 1;
    game.drill.stampA = 6;
    game.drill.stampB = 2;
    game.drill.problemKeys = 6;
    // The order before the run, compared below with the snapshot taken at the polling switch and
    // with the deck after the shuffle.
    std::array<Problem, kDeckSize> before{};
    std::copy(game.drill.deck.data(), game.drill.deck.data() + kDeckSize, before.begin());
    headless::SetClock(123456);
    FillScreenWithSentinel();

    Key(VK_RETURN);

    ExpectPlayHandlers();
    EXPECT_EQ(game.drill.runStart, 123456u);
    EXPECT_EQ(game.drill.problemIndex, 0);
    EXPECT_EQ(game.drill.accuracy, 0.0);
    EXPECT_EQ(game.drill.runTime, 0u);
    for (std::int32_t field : {game.drill.runKeys, game.drill.creditedKeys, game.drill.digitA, game.drill.digitB, game.drill.nextIntoA}) {
        EXPECT_EQ(field, 0);
    }
    // The old stamps do no harm. Both slots are 0 and the count stays at 6, so the next digit
    // enters slot B with stamp 7, later than slot A's 6, and reads as a single digit.
    EXPECT_EQ(game.drill.stampA, 6);
    EXPECT_EQ(game.drill.stampB, 2);
    EXPECT_EQ(game.drill.problemKeys, 6);
    // The title picture stays up until the polling loop draws the first play frame, which is why
    // the switch to polling belongs to the run start.
    EXPECT_TRUE(ScreenIsSentinel());
    EXPECT_FALSE(AnythingInvalid());
    // Polling goes on after the clock and the handlers, before the shuffle.
    ASSERT_EQ(game.pollingCalls.size(), 1u);
    const ObservedGameWindow::PollingCall& call = game.pollingCalls[0];
    EXPECT_EQ(call.value, 1);
    EXPECT_EQ(call.runStart, 123456u);
    EXPECT_TRUE(call.draw == &GameWindow::DrawPlay);
    EXPECT_TRUE(call.update == &GameWindow::CheckAnswer);
    EXPECT_TRUE(call.key == &GameWindow::OnPlayKey);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), call.deck.begin(), [](const Problem& a, const Problem& b) {
        return a.firstFactor == b.firstFactor && a.secondFactor == b.secondFactor;
    }));
    EXPECT_FALSE(std::equal(before.begin(), before.end(), game.drill.deck.data(), [](const Problem& a, const Problem& b) {
        return a.firstFactor == b.firstFactor && a.secondFactor == b.secondFactor;
    }));
    ExpectPermutation(game.drill.deck.data());
    EXPECT_EQ(game.polling, 1);
}

TEST_F(GameFlowTest, ShiftShowsTheRecordsWithoutChangingThePump) {
    Start();
    Game().bestTime = 4000;
    Game().bestAccuracy = 90.0;
    Game().drill.runTime = 4000;  // would tie the record; the records view sets it to 0 first
    Game().drill.accuracy = 95.0;
    FillScreenWithSentinel();
    Key(VK_SHIFT);
    ExpectResultsHandlers();
    EXPECT_EQ(Game().drill.runTime, 0u);
    EXPECT_EQ(Game().bestTime, 4000u);
    EXPECT_EQ(Game().bestAccuracy, 90.0);
    // Polling is off here, so no later frame would paint the records; the key handler has to draw
    // them itself.
    ExpectScreenDrawnBy(&GameWindow::DrawResults);
    EXPECT_TRUE(Game().pollingCalls.empty());
    EXPECT_EQ(Game().polling, 0);
    EXPECT_FALSE(AnythingInvalid());
}

TEST_F(GameFlowTest, EscAbandonsTheRunAndEnterStartsAFreshOne) {
    Start();
    headless::SetClock(10000);
    Key(VK_RETURN);
    for (int k = 0; k < 3; ++k) {
        TypeNumber(Game().drill.deck[Game().drill.problemIndex].product);
        RunFrame();
    }
    ASSERT_EQ(Game().drill.problemIndex, 3);
    // Leaves a half-finished entry that Esc must clear. No frame follows, so the two digits are
    // not checked.
    Key('3');
    Key('4');
    const std::int32_t stampA = Game().drill.stampA;
    const std::int32_t stampB = Game().drill.stampB;
    const std::int32_t runKeys = Game().drill.runKeys;
    std::array<Problem, kDeckSize> abandoned{};
    std::copy(Game().drill.deck.data(), Game().drill.deck.data() + kDeckSize, abandoned.begin());
    // Marks the window as painted, so the invalid area found after Esc comes from Esc itself.
    Validate();
    FillScreenWithSentinel();
    Game().pollingCalls.clear();

    Key(VK_ESCAPE);

    ExpectTitleHandlers();
    EXPECT_EQ(Game().drill.digitA, 0);
    EXPECT_EQ(Game().drill.digitB, 0);
    EXPECT_EQ(Game().drill.nextIntoA, 0);
    ExpectScreenDrawnBy(&GameWindow::DrawTitle);
    EXPECT_TRUE(Invalidated());
    EXPECT_TRUE(Game().pollingCalls.empty());
    EXPECT_EQ(Game().polling, 1);  // the title is now drawn every frame
    EXPECT_EQ(Game().drill.problemIndex, 3);  // the abandoned run's counters stay
    EXPECT_EQ(Game().drill.runKeys, runKeys);

    headless::SetClock(20000);
    Key(VK_RETURN);
    ExpectPlayHandlers();
    EXPECT_EQ(Game().drill.problemIndex, 0);
    EXPECT_EQ(Game().drill.runKeys, 0);
    EXPECT_EQ(Game().drill.creditedKeys, 0);
    EXPECT_EQ(Game().drill.runStart, 20000u);
    EXPECT_FALSE(std::equal(abandoned.begin(), abandoned.end(), Game().drill.deck.data(), [](const Problem& a, const Problem& b) {
        return a.firstFactor == b.firstFactor && a.secondFactor == b.secondFactor;
    }));
    // The stamps survive the run start; the next digit still stands alone.
    EXPECT_EQ(Game().drill.stampA, stampA);
    EXPECT_EQ(Game().drill.stampB, stampB);
    // The abandoned 3 and 4 left stamp 1 in slot B and 2 in slot A. The 7 goes into slot B as key
    // 3, so slot A, now 0, is the older one and the value is 07.
    Key('7');
    EXPECT_EQ(EnteredValue(Game().drill.digitA, Game().drill.digitB, Game().drill.stampA, Game().drill.stampB), 7);
    EXPECT_EQ(Game().bestTime, kNoRecordTime);  // the abandoned run was never recorded
}

class ResultsKeyTest : public GameFlowTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(ResultsKeyTest, ReturnsToTheTitleOnEnterOrEscOnly) {
    Start();
    // Opens the results as the records view, without a run, so polling is still off when the test
    // returns to the title.
    Key(VK_SHIFT);
    for (std::int32_t key : {VK_SHIFT, VK_SPACE, 0x35, 0x65, VK_BACK}) {
        FillScreenWithSentinel();
        Key(key);
        ExpectResultsHandlers();
        EXPECT_TRUE(ScreenIsSentinel()) << key;
        EXPECT_FALSE(AnythingInvalid()) << key;
    }
    // Wiped again, so the title found below must have been drawn by the key under test.
    FillScreenWithSentinel();
    Key(GetParam());
    ExpectTitleHandlers();
    ExpectScreenDrawnBy(&GameWindow::DrawTitle);
    EXPECT_TRUE(Invalidated());
    EXPECT_TRUE(Game().pollingCalls.empty());
    EXPECT_EQ(Game().polling, 0);
}

INSTANTIATE_TEST_SUITE_P(EnterAndEsc, ResultsKeyTest, ::testing::Values(VK_RETURN, VK_ESCAPE));

// After Esc the pump keeps polling; Shift then shows the records every frame, and they stay unchanged.
TEST_F(GameFlowTest, RecordsViewWhilePollingKeepsTheRecords) {
    Start();
    Game().bestTime = 3000;
    Game().bestAccuracy = 80.0;
    Key(VK_RETURN);
    Key(VK_ESCAPE);
    Key(VK_SHIFT);
    EXPECT_EQ(Game().polling, 1);
    // Each frame draws the results and applies the record rule once more. The run time of 0 set by
    // Shift falls under the minimum, so the records hold.
    for (int frame = 0; frame < 5; ++frame) RunFrame();
    EXPECT_EQ(Game().bestTime, 3000u);
    EXPECT_EQ(Game().bestAccuracy, 80.0);
    ExpectResultsHandlers();
}

// ----- The record rule

struct RecordCase {
    const char* label;
    std::uint32_t bestTime;
    double bestAccuracy;
    std::uint32_t runTime;
    double accuracy;
    // Whether the run takes over the record. Time and accuracy are replaced together, even if the
    // accuracy gets worse.
    bool replaced;
};
// The case by its label, so that the test's name is the same in every build.
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.label; }

// A run must last more than 100 ms. It then wins with a smaller time, compared unsigned, or with
// an equal time and a strictly higher accuracy: 4999 ms at 50% beats 5000 ms at 90%. In the last
// case the record carries the six decimals of the file, 99.285714, while the run has 139 / 140 *
// 100 = 99.2857142..., slightly more, so an equal performance replaces it.
const RecordCase kRecordCases[] = {
    {"faster, lower accuracy", 5000, 90.0, 4999, 50.0, true},
    {"equal time, higher accuracy", 5000, 90.0, 5000, 90.5, true},
    {"equal time, equal accuracy", 5000, 90.0, 5000, 90.0, false},
    {"equal time, lower accuracy", 5000, 90.0, 5000, 89.0, false},
    {"slower, perfect accuracy", 5000, 90.0, 5001, 100.0, false},
    {"100 ms is too fast", 5000, 90.0, 100, 100.0, false},
    {"101 ms counts", 5000, 90.0, 101, 10.0, true},
    {"no record yet", kNoRecordTime, 0.0, 60000, 70.0, true},
    {"records view", 5000, 90.0, 0, 100.0, false},
    {"records view without a record", kNoRecordTime, 0.0, 0, 0.0, false},
    {"unsigned compare: 2^31 beats no record", kNoRecordTime, 0.0, 0x80000000u, 1.0, true},
    {"unsigned compare: 2^31 loses to 5000", 5000, 90.0, 0x80000000u, 100.0, false},
    {"rounded stored accuracy is beaten by the unrounded one", 5000, 99.285714, 5000, 139.0 / 140.0 * 100.0, true},
};

class RecordRuleTest : public GameFlowTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordRuleTest, AppliesTheRule) {
    const RecordCase& c = GetParam();
    // Constructed without Start, as the rule works on fields alone and needs no created window.
    // The records are set afterwards because construction loads them.
    game_ = std::make_unique<ObservedGameWindow>();
    ObservedGameWindow& game = Game();
    game.bestTime = c.bestTime;
    game.bestAccuracy = c.bestAccuracy;
    game.drill.runTime = c.runTime;
    game.drill.accuracy = c.accuracy;
    // The rule has to be repeatable, since it runs with each drawing of the results. After a
    // replacement, time and accuracy equal the record and no longer beat it.
    for (int round = 0; round < 2; ++round) {  // applying it again changes nothing more
        game.ApplyRecordRule();
        EXPECT_EQ(game.bestTime, c.replaced ? c.runTime : c.bestTime);
        EXPECT_EQ(game.bestAccuracy, c.replaced ? c.accuracy : c.bestAccuracy);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordRuleTest, ::testing::ValuesIn(kRecordCases),
                         test_support::NameFromLabel());

}  // namespace
}  // namespace tovelmi
