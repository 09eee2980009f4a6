// SPDX-License-Identifier: MIT
// The practice history: the whole program played headless with the virtual clock writes exactly the rows of its
// runs (compared with the frames' own times and with a checked-in file), and under faults of the file (a folder
// where nothing can be created, a directory or a pipe in its place, a file at its bound, malformed or cut lines,
// a 4 GiB sparse file, kills during appends) the game plays, "Save.dat" is right and the file keeps whole runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "game/game_window.h"
#include "history/history_file.h"
#include "history/practice_history.h"
#include "platform/headless/headless.h"
#include "support/fresh_process.h"
#include "support/scratch_folder.h"
#include "window/window_registry.h"

namespace tovelmi {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

constexpr int kLookKey = 0x87;  // a key nothing handles: its key-up is the player's cue to look
constexpr std::uint64_t kEnter = 1000;
const std::string kNoRecord = "<DATA>-1</DATA>\r\n<DATAB>0.000000</DATAB>\r\n";

// Plays runs from the game window's own state: `runs` runs, of which the last is abandoned with Esc after
// `abandonAfter` solved problems (none abandoned when negative; the window closed instead when
// closeInstead), then closes the window. Each answer is typed
// after a pause that grows with its factors, one wrong digit before the answer of the fourth problem.
class Player {
public:
    Player(int runs, int abandonAfter, bool closeInstead = false)
        : runs_(runs), abandonAfter_(abandonAfter), closeInstead_(closeInstead) {}

    void Start(std::uint64_t at) {
        headless::ScriptKey(at, VK_RETURN);
        Again(at + 10);
    }

    void OnMessage(const headless::DeliveredMessage& m) {
        if (m.message == WM_KEYUP && m.wParam == static_cast<WPARAM>(kLookKey)) Look(m.window);
    }

    struct Typed {
        int run;
        int index;
        int first;
        int second;
        std::string keys;
        std::uint64_t lastKeyAt;
    };
    std::vector<Typed> typed;
    std::vector<std::uint64_t> runStarts;  // when Enter started each run
    int finishedRuns = 0;

private:
    void Look(HWND window) {
        const std::uint64_t now = headless::Clock();
        auto* game = dynamic_cast<GameWindow*>(windowRegistry.Find(window));
        if (game == nullptr) return Again(now);
        if (game->keyHandler == &GameWindow::OnResultsKey) {
            ++finishedRuns;
            if (finishedRuns == runs_) {
                headless::ScriptClose(now + 100);
                return;
            }
            headless::ScriptKey(now + 50, VK_RETURN);   // back to the title
            headless::ScriptKey(now + 100, VK_RETURN);  // the next run
            runStarts.push_back(now + 100);
            answered_ = -1;
            return Again(now + 100);
        }
        if (game->keyHandler != &GameWindow::OnPlayKey || game->drill.problemIndex == answered_) return Again(now);
        const int index = game->drill.problemIndex;
        const int run = static_cast<int>(runStarts.size()) - 1;
        if (run == runs_ - 1 && abandonAfter_ >= 0 && index == abandonAfter_) {
            if (!closeInstead_) headless::ScriptKey(now + 30, VK_ESCAPE);
            headless::ScriptClose(now + 300);
            return;
        }
        answered_ = index;
        const Problem& problem = game->drill.deck[index];
        const int product = problem.product;
        std::string keys;
        if (index == 3 && product >= 10) keys += static_cast<char>('0' + (product / 10 + 1) % 10);
        if (product >= 10) keys += static_cast<char>('0' + product / 10);
        keys += static_cast<char>('0' + product % 10);
        std::uint64_t at = now + 7u * static_cast<std::uint64_t>(problem.firstFactor + problem.secondFactor);
        for (char key : keys) headless::ScriptKey(at++, key);
        typed.push_back(Typed{run, index, problem.firstFactor, problem.secondFactor, keys, at - 1});
        Again(at);
    }

    void Again(std::uint64_t now) { headless::ScriptKeyUp(now + 20, kLookKey); }

    int runs_;
    int abandonAfter_;
    bool closeInstead_;
    int answered_ = -1;
};

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartAsFreshProcess();
        previous_ = fs::current_path();
        ASSERT_TRUE(scratch_.Create("history"));
        folder_ = scratch_.Path();
        headless::SetModuleFileName((folder_ / "tovelmi").string());
    }
    void TearDown() override {
        headless::SetMessageHook({});
        fs::current_path(previous_);
        scratch_.Remove();
    }

    int Play(Player& player) {
        player.Start(kEnter);
        player.runStarts.push_back(kEnter);
        headless::SetMessageHook([&](const headless::DeliveredMessage& m) { player.OnMessage(m); });
        char commandLine[] = "";
        const int code = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWNORMAL);
        headless::SetMessageHook({});
        return code;
    }

    fs::path History() const { return folder_ / "History.csv"; }
    std::optional<std::string> Records() const { return ReadWholeFile(folder_ / "Save.dat"); }

    bool HistoryWarned() const {
        for (const std::string& line : headless::DebugLog()) {
            if (line.rfind("History not written: ", 0) == 0) return true;
        }
        return false;
    }

    fs::path previous_;
    test_support::ScratchFolder scratch_;
    fs::path folder_;
};

std::string StartText(std::uint64_t clock) {
    const std::uint64_t ms = headless::kDefaultWallClockEpoch + clock;
    const std::uint64_t inDay = ms % 86'400'000u;
    // The default epoch is 2024-03-01T09:00:00.000Z; the plays here stay within that day.
    return FormatRunStart(2024, 3, 1, static_cast<unsigned>(inDay / 3'600'000u),
                          static_cast<unsigned>(inDay / 60'000u % 60u), static_cast<unsigned>(inDay / 1000u % 60u),
                          static_cast<unsigned>(inDay % 1000u));
}

// ---------------------------------------------------------------------------------------------------------

TEST_F(HistoryTest, TwoFinishedRunsAndOneAbandonedGiveTheirRowsWithTheClocksMilliseconds) {
    constexpr int kAbandonAfter = 7;
    Player player(3, kAbandonAfter);
    ASSERT_EQ(Play(player), 0);
    ASSERT_EQ(player.finishedRuns, 2);
    ASSERT_EQ(player.typed.size(), 81u + 81u + kAbandonAfter);

    const auto text = ReadWholeFile(History());
    ASSERT_TRUE(text);
    // One header line, then one line per solved problem.
    EXPECT_EQ(text->substr(0, kHistoryHeader.size()), kHistoryHeader);
    EXPECT_EQ(static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')), 1u + 81u + 81u + kAbandonAfter);

    const PracticeHistory history = ParseHistory(*text);
    EXPECT_EQ(history.skippedLines, 0u);
    ASSERT_EQ(history.runs.size(), 3u);
    EXPECT_TRUE(history.runs[0].finished);
    EXPECT_TRUE(history.runs[1].finished);
    EXPECT_FALSE(history.runs[2].finished);
    EXPECT_EQ(history.runs[2].problems.size(), static_cast<std::size_t>(kAbandonAfter));

    // The frames give the times: a problem is shown by the first frame after the one that accepted the previous
    // answer (the first of a run by the first frame at or after Enter), and accepted by the first frame at or
    // after its last key.
    std::set<std::uint64_t> frames;
    for (const headless::Frame& frame : headless::Frames()) frames.insert(frame.time);
    auto frameAtOrAfter = [&](std::uint64_t t) { return *frames.lower_bound(t); };
    std::size_t k = 0;
    for (std::size_t r = 0; r < history.runs.size(); ++r) {
        const PracticeRun& run = history.runs[r];
        EXPECT_EQ(run.start, StartText(player.runStarts[r])) << "run " << r;
        std::uint64_t shown = frameAtOrAfter(player.runStarts[r]);
        std::set<std::pair<int, int>> facts;
        std::uint64_t lastAccepted = 0;
        for (const SolvedProblem& problem : run.problems) {
            const Player::Typed& typed = player.typed[k++];
            ASSERT_EQ(typed.run, static_cast<int>(r));
            const std::uint64_t accepted = frameAtOrAfter(typed.lastKeyAt);
            EXPECT_EQ(problem.index, typed.index);
            EXPECT_EQ(problem.firstFactor, typed.first);
            EXPECT_EQ(problem.secondFactor, typed.second);
            EXPECT_EQ(problem.keys, typed.keys);
            EXPECT_EQ(problem.milliseconds, accepted - shown) << "run " << r << " problem " << problem.index;
            facts.insert({problem.firstFactor, problem.secondFactor});
            shown = frameAtOrAfter(accepted + 1);
            lastAccepted = accepted;
        }
        EXPECT_EQ(facts.size(), run.problems.size());
        // A finished run keeps the time the results show: from Enter to the frame that accepted the last answer.
        EXPECT_EQ(run.runMs, run.finished ? lastAccepted - player.runStarts[r] : 0u) << "run " << r;
    }

    // The drill itself is as ever: no record was broken by the history, and it is saved.
    EXPECT_NE(Records(), kNoRecord);
    EXPECT_FALSE(HistoryWarned());

    // Byte for byte as the checked-in file (the seed is the clock at start-up, so the shuffles are fixed).
    const fs::path expected = fs::path(TOVELMI_HISTORY_DATA_DIR) / "expected_history.csv";
    if (std::getenv("TOVELMI_UPDATE_GOLDEN") != nullptr) std::ofstream(expected, std::ios::binary) << *text;
    EXPECT_EQ(ReadWholeFile(expected), text) << "TOVELMI_UPDATE_GOLDEN=1 rewrites " << expected;
}

TEST_F(HistoryTest, ARunLeftOpenByClosingTheWindowIsRecordedAsAbandoned) {
    // The close comes while the fifth problem is up.
    Player player(1, 4, true);
    ASSERT_EQ(Play(player), 0);
    const auto text = ReadWholeFile(History());
    ASSERT_TRUE(text);
    const PracticeHistory history = ParseHistory(*text);
    ASSERT_EQ(history.runs.size(), 1u);
    EXPECT_FALSE(history.runs[0].finished);
    EXPECT_EQ(history.runs[0].problems.size(), 4u);
}

// ---------------------------------------------------------------------------------------------------------
// Faults of the file: a short run (two problems solved, then Esc) under each; the game plays to its end, the
// records file is what the drill writes, and the history is what the case expects.

PracticeRun SyntheticRun(int n, bool finished) {
    PracticeRun run;
    run.start = FormatRunStart(2023, 1 + n % 12, 1 + n % 28, n % 24, n % 60, n % 60, n % 1000);
    run.finished = finished;
    const int count = finished ? 81 : 5;
    for (int k = 0; k < count; ++k) {
        const int first = k / 9 + 1;
        const int second = k % 9 + 1;
        const int product = first * second;
        std::string keys = product >= 10 ? std::to_string(product) : std::to_string(product);
        run.problems.push_back(SolvedProblem{k, first, second, static_cast<std::uint32_t>(500 + 37 * k + n), keys});
    }
    return run;
}

std::string SyntheticHistory(std::size_t atLeast, int& runs) {
    std::string text(kHistoryHeader);
    runs = 0;
    while (text.size() < atLeast) text += FormatRun(SyntheticRun(runs++, true));
    return text;
}

struct FaultCase {
    const char* name;
    void (*prepare)(const fs::path& folder);
    // What the history holds afterwards (given its text, or none when there is no file).
    void (*check)(const std::optional<std::string>& history, const fs::path& folder);
    bool warned;  // the debugger channel tells that the history was not written
    bool inProc;  // the program lives in /proc, where no file can be made (whoever runs the test)
};
// The case by its name, so that the test's name is the same in every build.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

void ExpectPlayedRunOnly(const std::optional<std::string>& history) {
    ASSERT_TRUE(history);
    const PracticeHistory parsed = ParseHistory(*history);
    ASSERT_FALSE(parsed.runs.empty());
    EXPECT_FALSE(parsed.runs.back().finished);
    EXPECT_EQ(parsed.runs.back().problems.size(), 2u);
}

const FaultCase kFaultCases[] = {
    {"NoFileYet", [](const fs::path&) {},
     [](const std::optional<std::string>& h, const fs::path&) {
         ExpectPlayedRunOnly(h);
         EXPECT_EQ(h->substr(0, kHistoryHeader.size()), kHistoryHeader);
         EXPECT_EQ(ParseHistory(*h).runs.size(), 1u);
     },
     false, false},
    {"FolderWhereNoFileCanBeMade", [](const fs::path&) {},
     [](const std::optional<std::string>& h, const fs::path&) { EXPECT_FALSE(h); }, true, true},
    {"FileIsADirectory", [](const fs::path& f) { fs::create_directory(f / "History.csv"); },
     [](const std::optional<std::string>&, const fs::path& f) { EXPECT_TRUE(fs::is_directory(f / "History.csv")); },
     true, false},
    {"FileIsANamedPipe", [](const fs::path& f) { ASSERT_EQ(mkfifo((f / "History.csv").c_str(), 0600), 0); },
     [](const std::optional<std::string>&, const fs::path& f) { EXPECT_TRUE(fs::is_fifo(f / "History.csv")); }, true,
     false},
    {"MalformedLinesAndACutLastLine",
     [](const fs::path& f) {
         std::ofstream out(f / "History.csv", std::ios::binary);
         out << kHistoryHeader << "garbage\n" << FormatRun(SyntheticRun(1, false)) << "1,2,3\n\xff\xfe\n"
             << "2023-01-01T00:00:00.000Z,finished,0,7,";  // no line feed: a line cut short
     },
     [](const std::optional<std::string>& h, const fs::path&) {
         ExpectPlayedRunOnly(h);
         const PracticeHistory parsed = ParseHistory(*h);
         EXPECT_EQ(parsed.runs.size(), 2u);  // the synthetic run and the one played
         EXPECT_EQ(parsed.skippedLines, 3u);  // three malformed lines; the cut one is gone
         EXPECT_EQ(h->find("2023-01-01T00:00:00.000Z,finished,0,7,"), std::string::npos);
     },
     false, false},
    {"FilePastItsBoundIsTrimmed",
     [](const fs::path& f) {
         int runs = 0;
         std::ofstream(f / "History.csv", std::ios::binary) << SyntheticHistory(kHistoryLimit, runs);
     },
     [](const std::optional<std::string>& h, const fs::path&) {
         ExpectPlayedRunOnly(h);
         EXPECT_LE(h->size(), kHistoryKept + kHistoryHeader.size());
         EXPECT_GT(h->size(), kHistoryKept / 2);
         EXPECT_EQ(h->substr(0, kHistoryHeader.size()), kHistoryHeader);
         // The newest runs stay, in order, the oldest are gone.
         int runs = 0;
         const std::string before = SyntheticHistory(kHistoryLimit, runs);
         const PracticeHistory parsed = ParseHistory(*h);
         EXPECT_EQ(parsed.skippedLines, 0u);
         ASSERT_GE(parsed.runs.size(), 2u);
         EXPECT_EQ(parsed.runs[parsed.runs.size() - 2].start, SyntheticRun(runs - 1, true).start);
         EXPECT_NE(parsed.runs.front().start, SyntheticRun(0, true).start);
     },
     false, false},
    {"SparseFileOf4GiB",
     [](const fs::path& f) {
         const int fd = open((f / "History.csv").c_str(), O_WRONLY | O_CREAT, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(ftruncate(fd, (off_t{4} << 30) + 100), 0);
         close(fd);
     },
     [](const std::optional<std::string>&, const fs::path& f) {
         // Trimmed to the played run alone; nothing of the zeros is read but the tail.
         std::string h;
         ASSERT_LT(fs::file_size(f / "History.csv"), 1u << 20);
         h = *ReadWholeFile(f / "History.csv");
         ExpectPlayedRunOnly(h);
         EXPECT_EQ(ParseHistory(h).runs.size(), 1u);
         EXPECT_EQ(h.substr(0, kHistoryHeader.size()), kHistoryHeader);
     },
     false, false},
};

class HistoryFaultTest : public HistoryTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(HistoryFaultTest, TheGamePlaysAndTheRecordsAreRight) {
    const FaultCase& c = GetParam();
    if (c.inProc) headless::SetModuleFileName("/proc/tovelmi");
    c.prepare(folder_);
    if (HasFatalFailure()) return;
    const auto started = std::chrono::steady_clock::now();
    Player player(1, 2);
    EXPECT_EQ(Play(player), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "something blocked";
    EXPECT_EQ(player.typed.size(), 2u) << "the run was not played";
    EXPECT_EQ(HistoryWarned(), c.warned);
    if (c.inProc) {
        EXPECT_FALSE(fs::exists("/proc/Save.dat"));
    } else {
        EXPECT_EQ(Records(), kNoRecord);
        EXPECT_EQ(TemporaryFilesIn(folder_), std::vector<std::string>{});
    }
    c.check(fs::is_regular_file(History()) ? ReadWholeFile(History()) : std::nullopt, folder_);
}

INSTANTIATE_TEST_SUITE_P(Faults, HistoryFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------

// A child appends runs without end and is killed at a random moment, 200 times: the file always holds whole
// runs only, also across the trims that the growing file causes.
TEST_F(HistoryTest, KillsDuringAppendsLeaveOnlyWholeRuns) {
    const std::string path = History().string();
    const PracticeRun run = SyntheticRun(3, true);
    const std::string block = FormatRun(run);
    std::mt19937 random(20240301);
    std::uniform_int_distribution<int> delay(0, 4000);
    for (int kill = 0; kill < 200; ++kill) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string why;
            for (;;) {
                if (!AppendRun(path, run, why)) _exit(3);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << WEXITSTATUS(status);
        const auto text = ReadWholeFile(History());
        if (!text) continue;  // killed before its first append
        if (text->empty()) continue;
        ASSERT_EQ(text->substr(0, kHistoryHeader.size()), kHistoryHeader) << "kill " << kill;
        ASSERT_EQ((text->size() - kHistoryHeader.size()) % block.size(), 0u) << "kill " << kill;
        const PracticeHistory parsed = ParseHistory(*text);
        ASSERT_EQ(parsed.skippedLines, 0u) << "kill " << kill;
        ASSERT_EQ(parsed.runs.size(), (text->size() - kHistoryHeader.size()) / block.size());
    }
}

// ---------------------------------------------------------------------------------------------------------
// The reader alone: a table of texts and what it keeps.

struct ParseCase {
    const char* name;
    std::string text;
    std::size_t runs;
    std::size_t skipped;
};
// The case by its name, so that the test's name is the same in every build.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

std::string Line(const char* start, const char* outcome, int index, int a, int b, const char* ms, const char* keys) {
    return std::string(start) + "," + outcome + "," + std::to_string(index) + "," + std::to_string(a) + "," +
           std::to_string(b) + "," + ms + "," + keys + "\n";
}

const char* const kStart = "2024-03-01T09:00:01.000Z";

std::vector<ParseCase> ParseCases() {
    const std::string whole = FormatRun(SyntheticRun(0, true));
    const std::string shortRun = FormatRun(SyntheticRun(0, false));
    std::string withoutLast = whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1);
    std::string crlf;
    for (char c : shortRun) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return {
        {"Empty", "", 0, 0},
        {"HeaderAlone", std::string(kHistoryHeader), 0, 0},
        {"WholeRunWithoutHeader", whole, 1, 0},
        {"FinishedRunMissingItsLastLine", withoutLast, 0, 80},
        {"RunStartingPastIndexZero", whole.substr(whole.find('\n') + 1), 0, 80},
        {"CrLfLineEnds", crlf, 1, 0},
        {"SameFactsTwice", Line(kStart, "abandoned", 0, 7, 8, "10", "56") + Line(kStart, "abandoned", 1, 7, 8, "10", "56"),
         0, 2},
        {"BadFields",
         Line("2024-13-01T09:00:01.000Z", "abandoned", 0, 7, 8, "10", "56") +
             Line(kStart, "won", 0, 7, 8, "10", "56") + Line(kStart, "abandoned", 0, 0, 8, "10", "56") +
             Line(kStart, "abandoned", 0, 7, 8, "-1", "56") + Line(kStart, "abandoned", 0, 7, 8, "4294967296", "56") +
             Line(kStart, "abandoned", 0, 7, 8, "10", "5") + Line(kStart, "abandoned", 0, 7, 8, "10", "5a6") +
             Line(kStart, "abandoned", 0, 7, 8, "010", "56") + Line(kStart, "abandoned", 81, 7, 8, "10", "56") +
             Line(kStart, "abandoned", 0, 7, 8, "10", "56,1,2") + Line(kStart, "abandoned", 0, 7, 8, "10", "56,x") +
             Line(kStart, "abandoned", 0, 7, 8, "10", "56,01"),
         0, 12},
        {"GoodBetweenBad", "x\n" + Line(kStart, "abandoned", 0, 1, 7, "4294967295", "07") + "\n", 1, 2},
    };
}

class HistoryParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HistoryParseTest, KeepsWholeRunsAndCountsWhatItSkips) {
    const PracticeHistory history = ParseHistory(GetParam().text);
    EXPECT_EQ(history.runs.size(), GetParam().runs);
    EXPECT_EQ(history.skippedLines, GetParam().skipped);
    for (const PracticeRun& run : history.runs) EXPECT_EQ(ParseHistory(FormatRun(run)).runs.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Texts, HistoryParseTest, ::testing::ValuesIn(ParseCases()),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovelmi
