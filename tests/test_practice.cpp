// SPDX-License-Identifier: MIT
// One run of the drill and the practice runs, played headless from the screen: the run's events in order for a
// whole run and an abandoned one (and what is on the screen when the history hears of the end), a practice of
// chosen tables or of the slowest facts asks exactly its facts once each, never touches "Save.dat" nor shows
// "New Score!", writes its rows as practice, and the next run of the session is the same kind of practice.
// Also the history's practice rows and the report's counting of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/drill.h"
#include "game/game_window.h"
#include "game/practice_choice.h"
#include "game/state_lines.h"
#include "game_harness.h"
#include "history/history_file.h"
#include "history/practice_history.h"
#include "platform/headless/headless.h"
#include "report/practice_report.h"
#include "support/files.h"
#include "support/records_bytes.h"
#include "support/screens.h"

namespace tovelmi {
namespace {

namespace fs = std::filesystem;
using Fact = std::pair<int, int>;
using harness::GameHarness;
using test_support::Reader;

std::string TestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

test_support::Picture LastFrame() {
    const headless::Frame& frame = headless::Frames().back();
    return test_support::Picture{frame.width, frame.height, frame.pixels};
}

// Notes every event of the run as a line, and what the screen showed when the run ended or was abandoned.
class EventLog : public DrillListener {
public:
    explicit EventLog(const GameWindow& game) : game_(game) {}
    void RunStarted(const Drill& run) override { lines.push_back("started " + std::to_string(run.Length())); }
    void ProblemShown(const Drill&, std::int32_t index, std::uint32_t at) override {
        lines.push_back("shown " + std::to_string(index) + " at " + std::to_string(at));
    }
    void DigitTyped(const Drill&, std::int32_t digit) override { lines.push_back("digit " + std::to_string(digit)); }
    void Solved(const Drill&, std::int32_t index, std::uint32_t at) override {
        lines.push_back("solved " + std::to_string(index) + " at " + std::to_string(at));
    }
    void RunEnded(const Drill&) override {
        lines.push_back("ended");
        screenAtEnd = LastFrame();
        onResults = game_.keyHandler == &GameWindow::OnResultsKey;
    }
    void RunAbandoned(const Drill&) override {
        lines.push_back("abandoned");
        screenAtEnd = LastFrame();
        onTitle = game_.keyHandler == &GameWindow::OnTitleKey;
    }
    std::vector<std::string> lines;
    test_support::Picture screenAtEnd;
    bool onResults = false;
    bool onTitle = false;

private:
    const GameWindow& game_;
};

// A player at the headless window: each frame drawn at a clock reading of its own, the problem read off the
// screen, its product typed, and the frame after that checks the entry.
class ScreenPlayer {
public:
    explicit ScreenPlayer(GameWindow& game) : game_(game), clock_(headless::Clock()) {}

    void Key(std::int32_t key) { SendMessageA(game_.hwnd, WM_KEYDOWN, static_cast<WPARAM>(key), 0); }

    // One polled frame at the next clock reading; returns that reading.
    std::uint32_t Frame() {
        clock_ += 437;
        headless::SetClock(clock_);
        const DrawHandler draw = game_.drawHandler;
        if (draw != nullptr) (game_.*draw)();
        const auto at = static_cast<std::uint32_t>(clock_);
        const UpdateHandler update = game_.updateHandler;
        if (update != nullptr) (game_.*update)();
        return at;
    }

    // Plays the run Enter starts until the results show, or until `stopAfter` problems are solved, then Esc.
    // The events a run must give come out in `expected`.
    void Play(int stopAfter = -1) {
        Key(VK_RETURN);
        expected.push_back("started " + std::to_string(game_.drill.Length()));
        for (int guard = 0; guard < 1000 && game_.keyHandler == &GameWindow::OnPlayKey; ++guard) {
            const std::uint32_t shownAt = Frame();
            const test_support::PlayText text = test_support::ReadPlay(Reader(), LastFrame());
            ASSERT_TRUE(text.HasProblem()) << "frame " << guard;
            // The counter: problems solved so far.
            const std::string solved = text.status.substr(text.status.find(' ') + 1);
            ASSERT_EQ(solved, std::to_string(asked.size())) << text.status;
            const int index = static_cast<int>(asked.size());
            if (index == stopAfter) {
                expected.push_back("shown " + std::to_string(index) + " at " + std::to_string(shownAt));
                Key(VK_ESCAPE);
                expected.push_back("abandoned");
                return;
            }
            asked.emplace_back(text.firstFactor, text.secondFactor);
            expected.push_back("shown " + std::to_string(index) + " at " + std::to_string(shownAt));
            const std::string digits = std::to_string(text.firstFactor * text.secondFactor);
            for (char d : digits) {
                Key(d);
                expected.push_back(std::string("digit ") + d);
            }
            const std::uint32_t acceptedAt = Frame();
            expected.push_back("solved " + std::to_string(index) + " at " + std::to_string(acceptedAt));
        }
        expected.push_back("ended");
    }

    std::vector<Fact> asked;
    std::vector<std::string> expected;

private:
    GameWindow& game_;
    std::uint64_t clock_;  // goes on from where the clock stands
};

// Every fact, with `keep` saying which are expected.
std::set<Fact> FactsWhere(const std::function<bool(int, int)>& keep) {
    std::set<Fact> facts;
    for (int a = 1; a <= 9; ++a)
        for (int b = 1; b <= 9; ++b)
            if (keep(a, b)) facts.insert({a, b});
    return facts;
}

// The session's choice set for the test and put back to the plain game afterwards.
class PracticeTest : public ::testing::Test {
protected:
    void TearDown() override { SetPracticeChoice(PracticeChoice{}); }
    static PracticeChoice Tables(std::uint32_t tables) { return PracticeChoice{PracticeKind::Tables, tables, 20}; }
    static PracticeChoice Slowest(int count) { return PracticeChoice{PracticeKind::Slowest, 0, count}; }
};

// ---------------------------------------------------------------------------------------------------------
// The run's events

TEST_F(PracticeTest, WholeRunGivesItsEventsInOrderAndEndsWithTheResultsOnTheScreen) {
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    EventLog log(game);
    game.drill.AddListener(&log);
    ScreenPlayer player(game);
    player.Play();
    ASSERT_EQ(player.asked.size(), 81u);
    EXPECT_EQ(log.lines, player.expected);
    // The results were presented before the history heard of the end (and so before it wrote anything).
    EXPECT_TRUE(log.onResults);
    EXPECT_EQ(test_support::ReadResults(Reader(), log.screenAtEnd).clear, "CLEAR!");
    EXPECT_EQ(game.drill.NeededKeys(), 139);
}

TEST_F(PracticeTest, AbandonedRunGivesItsEventsAndEndsWithTheTitleOnTheScreen) {
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    EventLog log(game);
    game.drill.AddListener(&log);
    ScreenPlayer player(game);
    player.Play(3);
    EXPECT_EQ(log.lines, player.expected);
    EXPECT_TRUE(log.onTitle);
    EXPECT_TRUE(test_support::ReadTitle(Reader(), log.screenAtEnd).IsTitle());
    // Nothing more is told once the run is over: a window closed now abandons nothing again.
    harness.EndGame();
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "abandoned"), 1);
}

// The state lines a front end can take (the browser's live region): each made from the screen it tells.
std::vector<std::string>* toldLines = nullptr;
void TakeLine(const char* line) { toldLines->push_back(line); }

std::string Asked(const Fact& fact) {
    return std::to_string(fact.first) + " x " + std::to_string(fact.second) + " =";
}

TEST_F(PracticeTest, StateLinesTellTheTitleEachProblemSolvedTheResultsAndTheRecordAsTheScreensShowThem) {
    std::vector<std::string> lines;
    toldLines = &lines;
    SetStateLineSink(&TakeLine);
    struct Unset {
        ~Unset() { SetStateLineSink(nullptr); }
    } unset;
    const std::string title = "Quorvantelisma. Hit enter key to start.";
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    EXPECT_EQ(lines, std::vector<std::string>{title});

    // A whole run: each problem as it is first shown, read off the play screen; "solved" and the next; the
    // result line with the accuracy and time of the results screen.
    ScreenPlayer player(game);
    player.Play();
    ASSERT_EQ(player.asked.size(), 81u);
    const test_support::ResultsText results = test_support::ReadResults(Reader(), LastFrame());
    ASSERT_EQ(results.clear, "CLEAR!");
    std::vector<std::string> expected{title, Asked(player.asked[0])};
    for (std::size_t k = 1; k < player.asked.size(); ++k) {
        expected.push_back("solved");
        expected.push_back("solved. " + Asked(player.asked[k]));
    }
    expected.push_back("solved");
    expected.push_back("solved. CLEAR! " + results.runAccuracy + " " + results.runTime);
    EXPECT_EQ(lines, expected);

    // Back to the title, then the records view: the record as it shows it.
    player.Key(VK_RETURN);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), title);
    player.Key(VK_SHIFT);
    const test_support::ResultsText record = test_support::ReadResults(Reader(), LastFrame());
    ASSERT_EQ(record.recordAccuracy.rfind("HI ", 0), 0u) << record.recordAccuracy;
    EXPECT_EQ(lines.back(), record.recordAccuracy + " " + record.recordTime);
    EXPECT_EQ(record.recordTime, results.runTime);
    player.Key(VK_ESCAPE);

    // A run left at its third problem: its problems, then the title; nothing more at shutdown.
    lines.clear();
    player.asked.clear();
    player.Play(2);
    ASSERT_EQ(player.asked.size(), 2u);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], Asked(player.asked[0]));
    EXPECT_EQ(lines[1], "solved");
    EXPECT_EQ(lines[2], "solved. " + Asked(player.asked[1]));
    EXPECT_EQ(lines[3], "solved");
    EXPECT_EQ(lines[4].rfind("solved. ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], title);
    harness.EndGame();
    EXPECT_EQ(lines.size(), 6u);
}

// A run still going when the window is destroyed is abandoned then, after the records are written.
TEST_F(PracticeTest, RunGoingAtShutdownIsAbandoned) {
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    EventLog log(game);
    game.drill.AddListener(&log);
    ScreenPlayer player(game);
    player.Key(VK_RETURN);
    player.Frame();
    harness.EndGame();
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), "abandoned");
    EXPECT_EQ(test_support::ReadWholeFile(harness.Folder() / kRecordsFileName), test_support::kNoRecordFile);
}

// The run alone, without a window: clock readings handed in, a deck of three facts, one wrong digit.
class PlainLog : public DrillListener {
public:
    void RunStarted(const Drill&) override { lines.push_back("started"); }
    void ProblemShown(const Drill&, std::int32_t index, std::uint32_t at) override {
        lines.push_back("shown " + std::to_string(index) + " at " + std::to_string(at));
    }
    void DigitTyped(const Drill&, std::int32_t digit) override { lines.push_back("digit " + std::to_string(digit)); }
    void Solved(const Drill&, std::int32_t index, std::uint32_t at) override {
        lines.push_back("solved " + std::to_string(index) + " at " + std::to_string(at));
    }
    void RunEnded(const Drill&) override { lines.push_back("ended"); }
    void RunAbandoned(const Drill&) override { lines.push_back("abandoned"); }
    std::vector<std::string> lines;
};

TEST(DrillAlone, RunsFromTheClockReadingsItIsGiven) {
    Drill run;
    PlainLog log;
    run.AddListener(&log);
    EXPECT_EQ(run.Length(), 81);
    EXPECT_EQ(run.NeededKeys(), 139);
    run.UseFacts({Problem{7, 8, 56}, Problem{1, 7, 7}, Problem{9, 9, 81}});
    EXPECT_EQ(run.Length(), 3);
    EXPECT_EQ(run.NeededKeys(), 5);
    run.Start(1000);
    run.Deal();
    std::uint32_t now = 1000;
    int wrongAt = -1;  // the first two-digit product gets a wrong digit before its own
    for (int k = 0; k < 3; ++k) {
        run.NoteFrame(now += 100);
        const Problem problem = run.deck[static_cast<std::size_t>(k)];
        if (wrongAt < 0 && problem.product >= 10) {
            wrongAt = k;
            EXPECT_EQ(run.Key('4'), DrillKey::Digit);  // a wrong digit first: the last two count
        }
        for (char d : std::to_string(problem.product)) {
            EXPECT_EQ(run.Key(d), DrillKey::Digit);
        }
        run.NoteFrame(now += 250);
        ASSERT_TRUE(run.Accept());
        EXPECT_EQ(run.Advance(), k == 2);
        run.ClearEntryFully();
        EXPECT_FALSE(run.Accept());  // nothing typed for the next one
    }
    run.StopClock(now);
    run.End();
    run.Abandon();  // over already: nothing more is told
    EXPECT_EQ(run.runTime, now - 1000);
    EXPECT_EQ(run.runKeys, 6);
    EXPECT_EQ(run.creditedKeys, 5);
    EXPECT_DOUBLE_EQ(run.accuracy, 5.0 / 6.0 * 100.0);
    std::vector<std::string> expected = {"started"};
    std::uint32_t at = 1000;
    for (int k = 0; k < 3; ++k) {
        expected.push_back("shown " + std::to_string(k) + " at " + std::to_string(at += 100));
        if (k == wrongAt) expected.push_back("digit 4");
        for (char d : std::to_string(run.deck[static_cast<std::size_t>(k)].product)) {
            expected.push_back(std::string("digit ") + d);
        }
        expected.push_back("solved " + std::to_string(k) + " at " + std::to_string(at += 250));
    }
    expected.push_back("ended");
    EXPECT_EQ(log.lines, expected);
    // The record rule on the run's figures: faster replaces, equal needs a strictly higher accuracy.
    EXPECT_TRUE(run.SetsRecord(run.runTime + 1, 100.0));
    EXPECT_FALSE(run.SetsRecord(run.runTime, run.accuracy));
    EXPECT_TRUE(run.SetsRecord(run.runTime, run.accuracy - 1.0));
    EXPECT_FALSE(run.SetsRecord(run.runTime - 1, 0.0));
    // Esc asks to leave; another key only clears.
    EXPECT_EQ(run.Key(VK_ESCAPE), DrillKey::Leave);
    EXPECT_EQ(run.Key(VK_SHIFT), DrillKey::Cleared);
}

// ---------------------------------------------------------------------------------------------------------
// Practice runs

struct TablesCase {
    const char* name;
    std::uint32_t tables;
    std::function<bool(int, int)> contains;
    std::size_t count;
};

void PrintTo(const TablesCase& c, std::ostream* os) { *os << c.name; }

class TablesPractice : public PracticeTest, public ::testing::WithParamInterface<TablesCase> {};

TEST_P(TablesPractice, AsksEveryFactOfTheTablesOnceAndNeverTouchesTheRecord) {
    const TablesCase& c = GetParam();
    SetPracticeChoice(Tables(c.tables));
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    // A record slower than any practice here, so that a run that counted would beat it; the file is dated in
    // the past, so any rewrite shows in its time.
    const fs::path records = harness.Folder() / kRecordsFileName;
    const std::string recordBytes = test_support::RecordFileBytes(3'600'000, 91.5);
    ASSERT_TRUE(test_support::WriteWholeFile(records, recordBytes));
    const std::array<timespec, 2> past{{{1'000'000'000, 0}, {1'000'000'000, 0}}};
    ASSERT_EQ(::utimensat(AT_FDCWD, records.c_str(), past.data(), 0), 0);
    const auto writtenAt = fs::last_write_time(records);
    game.LoadRecords();

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ScreenPlayer player(game);
        player.Play();
        EXPECT_EQ(player.asked.size(), c.count);
        EXPECT_EQ(std::set<Fact>(player.asked.begin(), player.asked.end()), FactsWhere(c.contains));
        const test_support::ResultsText results = test_support::ReadResults(Reader(), LastFrame());
        EXPECT_EQ(results.clear, "CLEAR!");
        EXPECT_EQ(results.runAccuracy, "100.00%");
        EXPECT_EQ(results.newScore, "");
        EXPECT_EQ(results.recordAccuracy, "HI 91.50%");
        EXPECT_EQ(results.recordTime, "1:00:00:00");
        EXPECT_EQ(game.bestTime, 3'600'000u);
        // Enter goes to the title; the next Enter starts the same kind of practice.
        player.Key(VK_RETURN);
        EXPECT_TRUE(test_support::ReadTitle(Reader(), LastFrame()).IsTitle());
    }
    harness.EndGame();
    EXPECT_EQ(test_support::ReadWholeFile(records), recordBytes);
    EXPECT_EQ(fs::last_write_time(records), writtenAt);

    const std::optional<std::string> history = test_support::ReadWholeFile(harness.Folder() / kHistoryFileName);
    ASSERT_TRUE(history.has_value());
    const PracticeHistory parsed = ParseHistory(*history);
    ASSERT_EQ(parsed.runs.size(), 2u);
    for (const PracticeRun& run : parsed.runs) {
        EXPECT_TRUE(run.practice);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.problems.size(), c.count);
    }
    // Every row after the header carries the practice outcome.
    std::size_t rows = 0;
    for (std::size_t from = history->find('\n') + 1; from < history->size(); from = history->find('\n', from) + 1) {
        EXPECT_EQ(history->substr(history->find(',', from), 10), ",practice,");
        ++rows;
    }
    EXPECT_EQ(rows, 2 * c.count);
}

const TablesCase kTablesCases[] = {
    {"Seven", 1u << 7, [](int a, int b) { return a == 7 || b == 7; }, 17},
    {"SixSevenEight", (1u << 6) | (1u << 7) | (1u << 8),
     [](int a, int b) { return a == 6 || a == 7 || a == 8 || b == 6 || b == 7 || b == 8; }, 45},
    {"One", 1u << 1, [](int a, int b) { return a == 1 || b == 1; }, 17},
    {"AllNine", 0x3FEu, [](int, int) { return true; }, 81},
};

INSTANTIATE_TEST_SUITE_P(Tables, TablesPractice, ::testing::ValuesIn(kTablesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A practice left with Esc is written as practice-abandoned; the plain game's records stay as they were.
TEST_F(PracticeTest, AbandonedPracticeIsWrittenAsSuch) {
    SetPracticeChoice(Tables(1u << 9));
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    ScreenPlayer player(harness.Game());
    player.Play(4);
    const std::optional<std::string> history = test_support::ReadWholeFile(harness.Folder() / kHistoryFileName);
    ASSERT_TRUE(history.has_value());
    const PracticeHistory parsed = ParseHistory(*history);
    ASSERT_EQ(parsed.runs.size(), 1u);
    EXPECT_TRUE(parsed.runs[0].practice);
    EXPECT_FALSE(parsed.runs[0].finished);
    EXPECT_EQ(parsed.runs[0].problems.size(), 4u);
    EXPECT_NE(history->find(",practice-abandoned,3,"), std::string::npos);
    harness.EndGame();
    EXPECT_FALSE(fs::exists(harness.Folder() / kRecordsFileName));
}

// A history of 12 runs: the two oldest (full runs, outside the last ten) solve every fact; in the last ten, 9 x 1, 3 x 2 and 2 x 3 are never solved, fifteen facts are slow with medians of their own, five
// more share one median (three tried three times, two five times), and every other fact is fast.
std::string PreparedHistory() {
    std::vector<std::vector<std::uint32_t>> times(81);  // times[fact][run in the last ten]
    auto at = [](int a, int b) { return (a - 1) * 9 + (b - 1); };
    for (int k = 0; k < 81; ++k) times[k] = std::vector<std::uint32_t>(10, 500);
    for (Fact f : {Fact{9, 1}, Fact{3, 2}, Fact{2, 3}}) times[at(f.first, f.second)].clear();
    const Fact slow[] = {{8, 9}, {9, 8}, {7, 8}, {8, 7}, {6, 9}, {9, 6}, {7, 9}, {9, 7},
                         {6, 8}, {8, 6}, {4, 7}, {7, 4}, {6, 7}, {7, 6}, {8, 8}};
    for (int s = 0; s < 15; ++s) {
        // Medians from 6000 down by 100, each from four times whose middle pair averages to it.
        const std::uint32_t median = 6000u - 100u * static_cast<std::uint32_t>(s);
        times[at(slow[s].first, slow[s].second)] = {median - 400, median - 100, median + 100, median + 4000};
    }
    for (Fact f : {Fact{2, 4}, Fact{3, 4}, Fact{2, 7}}) times[at(f.first, f.second)] = {1500, 1500, 1500};
    for (Fact f : {Fact{3, 6}, Fact{4, 5}}) times[at(f.first, f.second)] = {1500, 1500, 1500, 1500, 1500};

    std::string text(kHistoryHeader);
    for (int old = 0; old < 2; ++old) {
        PracticeRun run{"2026-01-0" + std::to_string(old + 1) + "T10:00:00.000Z", true, false, {}};
        for (int k = 0; k < 81; ++k) {
            const int a = k / 9 + 1, b = k % 9 + 1;
            run.problems.push_back(SolvedProblem{k, a, b, 100u, std::to_string(a * b)});
        }
        text += FormatRun(run);
    }
    for (int r = 0; r < 10; ++r) {
        // Practice runs of whatever facts they asked, finished and abandoned: every kind counts.
        PracticeRun run{"2026-02-" + std::to_string(10 + r) + "T10:00:00.000Z", r % 3 != 0, true, {}};
        for (int k = 0; k < 81; ++k) {
            if (static_cast<std::size_t>(r) >= times[k].size()) continue;
            const int a = k / 9 + 1, b = k % 9 + 1;
            run.problems.push_back(SolvedProblem{static_cast<std::int32_t>(run.problems.size()), a, b,
                                                 times[k][static_cast<std::size_t>(r)], std::to_string(a * b)});
        }
        text += FormatRun(run);
    }
    return text;
}

TEST_F(PracticeTest, SlowestAsksTheSlowestFactsOfTheLastTenRuns) {
    const std::string prepared = PreparedHistory();
    ASSERT_EQ(ParseHistory(prepared).runs.size(), 12u);
    ASSERT_EQ(ParseHistory(prepared).skippedLines, 0u);
    SetPracticeChoice(Slowest(20));
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    ASSERT_TRUE(test_support::WriteWholeFile(harness.Folder() / kHistoryFileName, prepared));
    ScreenPlayer player(harness.Game());
    player.Play();
    // The never solved, the fifteen slow ones, and of the five sharing a median the two tried fewer times
    // with the larger products (2 x 7 and 3 x 4, not 2 x 4).
    const std::set<Fact> expected = {{9, 1}, {3, 2}, {2, 3}, {8, 9}, {9, 8}, {7, 8}, {8, 7}, {6, 9}, {9, 6}, {7, 9},
                                     {9, 7}, {6, 8}, {8, 6}, {4, 7}, {7, 4}, {6, 7}, {7, 6}, {8, 8}, {2, 7}, {3, 4}};
    EXPECT_EQ(player.asked.size(), 20u);
    EXPECT_EQ(std::set<Fact>(player.asked.begin(), player.asked.end()), expected);
}

TEST_F(PracticeTest, SlowestCountsCutTheRankingWhereTheyShould) {
    const PracticeHistory history = ParseHistory(PreparedHistory());
    // Five: the three never solved first (9 x 1, then 3 x 2 before 2 x 3 for the larger first factor), then
    // the two slowest medians.
    std::vector<Problem> five = SlowestFacts(history, 5);
    std::set<Fact> got;
    for (const Problem& p : five) got.insert({p.firstFactor, p.secondFactor});
    EXPECT_EQ(got, (std::set<Fact>{{9, 1}, {3, 2}, {2, 3}, {8, 9}, {9, 8}}));
    EXPECT_EQ(SlowestFacts(history, 81).size(), 81u);
    // Three only: the never solved alone.
    got.clear();
    for (const Problem& p : SlowestFacts(history, 3)) got.insert({p.firstFactor, p.secondFactor});
    EXPECT_EQ(got, (std::set<Fact>{{9, 1}, {3, 2}, {2, 3}}));
    got.clear();
    for (const Problem& p : SlowestFacts(history, 2)) got.insert({p.firstFactor, p.secondFactor});
    EXPECT_EQ(got, (std::set<Fact>{{9, 1}, {3, 2}}));
    for (const Problem& p : SlowestFacts(history, 20)) EXPECT_EQ(p.product, p.firstFactor * p.secondFactor);
}

TEST_F(PracticeTest, SlowestWithoutHistoryAsksAllEightyOne) {
    SetPracticeChoice(Slowest(20));
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    ScreenPlayer player(harness.Game());
    player.Play();
    EXPECT_EQ(player.asked.size(), 81u);
    EXPECT_EQ(std::set<Fact>(player.asked.begin(), player.asked.end()), FactsWhere([](int, int) { return true; }));
    EXPECT_EQ(test_support::ReadResults(Reader(), LastFrame()).newScore, "");
    harness.EndGame();
    EXPECT_FALSE(fs::exists(harness.Folder() / kRecordsFileName));
}

// The next practice is chosen again from the history as it is then: after a first practice of the slowest
// (all 81, no history), the second asks the slowest 20 of the run just played.
TEST_F(PracticeTest, SlowestIsChosenAgainForEachRun) {
    SetPracticeChoice(Slowest(20));
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    ScreenPlayer first(game);
    first.Play();
    ASSERT_EQ(first.asked.size(), 81u);
    first.Key(VK_RETURN);
    ScreenPlayer second(game);
    second.Play();
    EXPECT_EQ(second.asked.size(), 20u);
    const std::optional<std::string> history = test_support::ReadWholeFile(harness.Folder() / kHistoryFileName);
    ASSERT_TRUE(history.has_value());
    const PracticeHistory parsed = ParseHistory(*history);
    ASSERT_EQ(parsed.runs.size(), 2u);
    std::set<Fact> expected;
    for (const Problem& p : SlowestFacts(PracticeHistory{{parsed.runs[0]}, 0}, 20)) {
        expected.insert({p.firstFactor, p.secondFactor});
    }
    EXPECT_EQ(std::set<Fact>(second.asked.begin(), second.asked.end()), expected);
}

// The browser's controls may change the kind between runs: the source is asked at each run's start, and a
// run of all 81 after a practice is a full run again, which sets the record.
PracticeChoice NextChoice() {
    static int calls = 0;
    return ParsePracticeText(calls++ == 0 ? "tables 4" : "");
}

TEST_F(PracticeTest, ChoiceSourceIsAskedAtEachRunStart) {
    GameHarness harness(TestName());
    ASSERT_TRUE(harness.created());
    GameWindow& game = harness.Game();
    SetPracticeChoiceSource(&NextChoice);
    ScreenPlayer practice(game);
    practice.Play();
    EXPECT_EQ(practice.asked.size(), 17u);
    EXPECT_EQ(test_support::ReadResults(Reader(), LastFrame()).newScore, "");
    practice.Key(VK_RETURN);
    ScreenPlayer full(game);
    full.Play();
    EXPECT_EQ(full.asked.size(), 81u);
    EXPECT_EQ(std::set<Fact>(full.asked.begin(), full.asked.end()), FactsWhere([](int, int) { return true; }));
    EXPECT_EQ(test_support::ReadResults(Reader(), LastFrame()).newScore, "New Score!");
    EXPECT_EQ(game.bestTime, game.drill.runTime);
}

TEST(PracticeText, AsThePageGivesIt) {
    struct Case {
        const char* text;
        PracticeKind kind;
        std::uint32_t tables;
        int count;
    };
    const Case cases[] = {
        {"", PracticeKind::All, 0, 20},           {"tables 7,8", PracticeKind::Tables, (1u << 7) | (1u << 8), 20},
        {"tables 1-9", PracticeKind::Tables, 0x3FE, 20}, {"slowest 20", PracticeKind::Slowest, 0, 20},
        {"slowest 5", PracticeKind::Slowest, 0, 5},   {"slowest", PracticeKind::Slowest, 0, 20},
        {"slowest 4", PracticeKind::All, 0, 20},      {"tables 0", PracticeKind::All, 0, 20},
        {"tables ", PracticeKind::All, 0, 20},        {"tables x", PracticeKind::All, 0, 20},
        {"everything", PracticeKind::All, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PracticeChoice choice = ParsePracticeText(c.text);
        EXPECT_EQ(choice.kind, c.kind);
        if (c.kind == PracticeKind::Tables) {
            EXPECT_EQ(choice.tables, c.tables);
        }
        if (c.kind == PracticeKind::Slowest) {
            EXPECT_EQ(choice.count, c.count);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The history's practice rows and the report

TEST(PracticeRows, RoundTripWithTheirOutcomes) {
    struct Case {
        bool finished;
        std::size_t problems;
        const char* outcome;
    };
    for (const Case& c : {Case{true, 17, ",practice,"}, Case{false, 5, ",practice-abandoned,"},
                          Case{true, 1, ",practice,"}}) {
        PracticeRun run{"2026-03-01T08:00:00.000Z", c.finished, true, {}};
        const std::vector<Problem> facts = TablesFacts(1u << 7);
        for (std::size_t k = 0; k < c.problems; ++k) {
            run.problems.push_back(SolvedProblem{static_cast<std::int32_t>(k), facts[k].firstFactor,
                                                 facts[k].secondFactor, 1000, std::to_string(facts[k].product)});
        }
        const std::string text = std::string(kHistoryHeader) + FormatRun(run);
        EXPECT_NE(text.find(c.outcome), std::string::npos) << text;
        const PracticeHistory parsed = ParseHistory(text);
        ASSERT_EQ(parsed.runs.size(), 1u) << text;
        EXPECT_EQ(parsed.skippedLines, 0u);
        EXPECT_TRUE(parsed.runs[0].practice);
        EXPECT_EQ(parsed.runs[0].finished, c.finished);
        EXPECT_EQ(parsed.runs[0].problems.size(), c.problems);
    }
}

TEST(PracticeRows, ReportCountsTheirTimesButTrendsOnlyFullFinishedRuns) {
    PracticeRun full{"2026-03-01T08:00:00.000Z", true, false, {}};
    for (int k = 0; k < 81; ++k) {
        const int a = k / 9 + 1, b = k % 9 + 1;
        full.problems.push_back(SolvedProblem{k, a, b, 1000, std::to_string(a * b) + (k == 0 ? "5" : "")});
    }
    PracticeRun practice{"2026-03-02T08:00:00.000Z", true, true, {}};
    practice.problems.push_back(SolvedProblem{0, 7, 8, 3000, "56"});
    practice.problems.push_back(SolvedProblem{1, 8, 7, 5000, "56"});
    const std::string text = std::string(kHistoryHeader) + FormatRun(full) + FormatRun(practice);
    const ReportSummary summary = SummariseHistory(ParseHistory(text));
    EXPECT_EQ(summary.runs, 2u);
    ASSERT_EQ(summary.finished.size(), 1u);
    EXPECT_EQ(summary.finished[0].start, full.start);
    // 139 needed keys of 140 typed.
    EXPECT_DOUBLE_EQ(summary.finished[0].accuracy, 139.0 / 140.0 * 100.0);
    const FactSummary& sevenEight = summary.facts[(7 - 1) * 9 + (8 - 1)];
    EXPECT_EQ(sevenEight.tries, 2u);
    EXPECT_EQ(sevenEight.medianMs, 2000u);
    EXPECT_EQ(summary.facts[(8 - 1) * 9 + (7 - 1)].medianMs, 3000u);
}

}  // namespace
}  // namespace tovelmi
