// SPDX-License-Identifier: MIT
// The whole program on the headless backend, from WinMain's first step to its last, driven by timed keys.
// A player reads the screen the way a person would: the text of each presented frame is recognised by
// matching the font atlas's glyphs, and the answers are typed from what the play screen shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "window/frame_pacer.h"
#include "platform/headless/headless.h"
#include "platform/headless/sound_log.h"
#include "sound/sound_engine.h"
#include "support/fresh_process.h"
#include "support/scratch_folder.h"
#include "support/screen_text.h"
#include "support/screens.h"
#include "support/wave.h"
#include "window/window_registry.h"

namespace tovelmi {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

constexpr int kLookKey = 0x87;  // a key that nothing handles: its key-up is the player's cue to look

// ---------------------------------------------------------------------------------------------------------
// Reading the screen: a presented frame read the way a player reads it, through the font atlas.

Picture Shown(const headless::Frame& frame) { return PictureOf(frame.pixels.data(), frame.width, frame.height); }
TitleText Title(const headless::Frame& frame) { return ReadTitle(Reader(), Shown(frame)); }
PlayText Play(const headless::Frame& frame) { return ReadPlay(Reader(), Shown(frame)); }
ResultsText Results(const headless::Frame& frame) { return ReadResults(Reader(), Shown(frame)); }

// ---------------------------------------------------------------------------------------------------------
// The program in a folder of its own

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartAsFreshProcess();
        ASSERT_TRUE(Reader().Loaded()) << "the font atlas resource is missing";

        previous_ = fs::current_path();
        ASSERT_TRUE(folder_.Create("playback"));
        headless::SetModuleFileName((folder_ / "tovelmi").string());
    }
    void TearDown() override {
        headless::SetMessageHook({});
        fs::current_path(previous_);
        folder_.Remove();
    }

    int RunProgram() {
        char commandLine[] = "";
        return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWNORMAL);
    }

    std::optional<std::string> Records() const { return ReadWholeFile(folder_ / "Save.dat"); }

    // A short correct-answer cue beside the executable: 100 ms of silence, 16-bit mono at 22050 Hz.
    void WriteCue() const { WriteWholeFile(folder_ / "seikai01.wav", SilentWave(22050, 16, 1, 2205)); }

    void WriteRecords(const std::string& text) const { WriteWholeFile(folder_ / "Save.dat", text); }

    // From `from` to `to` (inclusive) a frame is presented every 1000 / 30 ms, one per period; `counts` gives
    // the times at which a screen change or a paint adds frames.
    void ExpectPaced(std::uint64_t from, std::uint64_t to, const std::map<std::uint64_t, int>& counts) const {
        std::map<std::uint64_t, int> seen;
        for (const headless::Frame& frame : headless::Frames()) {
            if (frame.time >= from && frame.time <= to) ++seen[frame.time];
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.begin()->first, from);
        std::uint64_t expected = from;
        for (const auto& [time, count] : seen) {
            ASSERT_EQ(time, expected) << "frames are not 33 ms apart";
            const auto special = counts.find(time);
            EXPECT_EQ(count, special != counts.end() ? special->second : 1) << "frames at " << time;
            expected += 33;
        }
        EXPECT_GE(expected, to + 1);
    }

    fs::path previous_;
    ScratchFolder folder_;
};

// Plays a whole run from what the screen shows: at each look it reads the latest frame and, when the play
// screen shows a problem it has not answered yet, types the product; once, it types a wrong digit first.
class Player {
public:
    enum class Ending { Close, EndSession };

    explicit Player(Ending ending) : ending_(ending) {}

    void Start(std::uint64_t at) { headless::ScriptKeyUp(at, kLookKey); }

    // Called by the message hook, before the window sees the message.
    void OnMessage(const headless::DeliveredMessage& m) {
        if (m.message == WM_KEYUP && m.wParam == static_cast<WPARAM>(kLookKey)) Look();
    }

    int wrongDigits = 0;
    int problemsTyped = 0;
    std::optional<headless::Frame> resultsFrame;
    std::vector<std::string> problemsSeen;
    std::string failure;

private:
    void Look() {
        const std::uint64_t now = headless::Clock();
        const auto& frames = headless::Frames();
        if (frames.empty()) return Again(now);
        const headless::Frame& frame = frames.back();
        if (Results(frame).clear == "CLEAR!") {
            resultsFrame = frame;
            if (ending_ == Ending::Close) {
                headless::ScriptClose(now + 300);
            } else {
                headless::ScriptEndSession(now + 300);
            }
            return;
        }
        const PlayText play = Play(frame);
        const std::string& problem = play.problem;
        const std::string& progress = play.status;
        const auto space = progress.find(' ');
        if (!play.HasProblem() || space == std::string::npos) {
            failure = "not a play screen: '" + problem + "' '" + progress + "'";
            return;
        }
        const int index = std::stoi(progress.substr(space + 1));
        if (index != answered_) {
            answered_ = index;
            problemsSeen.push_back(problem);
            const int product = play.firstFactor * play.secondFactor;
            std::vector<int> digits;
            if (product >= 10) {
                if (wrongDigits == 0 && index >= 3) {
                    digits.push_back((product / 10 + 1) % 10);  // not the tens digit, so it cannot complete it
                    ++wrongDigits;
                }
                digits.push_back(product / 10);
            }
            digits.push_back(product % 10);
            std::uint64_t at = now + 1;
            for (int digit : digits) headless::ScriptKey(at++, '0' + digit);
            ++problemsTyped;
        }
        Again(now);
    }

    void Again(std::uint64_t now) { headless::ScriptKeyUp(now + 20, kLookKey); }

    Ending ending_;
    int answered_ = -1;
};

void PrintTo(Player::Ending ending, std::ostream* out) {
    *out << (ending == Player::Ending::Close ? "closed" : "end of session");
}

// ---------------------------------------------------------------------------------------------------------
// A whole run

struct WholeRun {
    explicit WholeRun(Player p) : player(p) {}
    int exitCode = 0;
    Player player;
    bool endingSeen = false;
    DWORD endingTime = 0;
    std::optional<std::string> recordsBeforeEnding;  // Save.dat when the ending began
    std::vector<UINT> endingMessages;  // from the ending message on, the messages that close the program
};

class WholeRunTest : public PlaybackTest, public ::testing::WithParamInterface<Player::Ending> {
protected:
    static constexpr std::uint64_t kEnter = 1000;

    void PlayWholeRun(WholeRun& run) {
        WriteCue();
        headless::ScriptKey(kEnter, VK_RETURN);
        run.player.Start(kEnter + 10);
        headless::SetMessageHook([&](const headless::DeliveredMessage& m) {
            run.player.OnMessage(m);
            if (m.message == WM_CLOSE || m.message == WM_QUERYENDSESSION) {
                if (!run.endingSeen) {
                    run.recordsBeforeEnding = ReadWholeFile(folder_ / "Save.dat");
                    run.endingTime = static_cast<DWORD>(headless::Clock());
                }
                run.endingSeen = true;
            }
            if (run.endingSeen && (m.message == WM_QUERYENDSESSION || m.message == WM_CLOSE ||
                                   m.message == WM_DESTROY || m.message == WM_NCDESTROY)) {
                run.endingMessages.push_back(m.message);
            }
        });
        run.exitCode = RunProgram();
        headless::SetMessageHook({});
    }
};

TEST_P(WholeRunTest, TitleRunResultsAndTheRecordSavedWhenSetAndAgainAtTheEnd) {
    WholeRun run{Player(GetParam())};
    PlayWholeRun(run);
    const Player& player = run.player;
    ASSERT_EQ(player.failure, "");
    EXPECT_EQ(run.exitCode, 0);

    // The title, shown by the first paint.
    const auto& frames = headless::Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().time, 0u);
    EXPECT_EQ(Title(frames.front()).title, "Quorvantelisma");
    EXPECT_EQ(Title(frames.front()).prompt, "Hit enter key to start.");

    // A whole run: 81 different problems, each typed from the screen, one wrong digit among them.
    EXPECT_EQ(player.problemsTyped, 81);
    EXPECT_EQ(std::set<std::string>(player.problemsSeen.begin(), player.problemsSeen.end()).size(), 81u);
    EXPECT_EQ(player.wrongDigits, 1);

    // The results: 139 of 140 digit keys were needed, and a first finished run is the record.
    ASSERT_TRUE(player.resultsFrame);
    const headless::Frame& results = *player.resultsFrame;
    const auto runTime = static_cast<std::uint32_t>(results.time - kEnter);
    EXPECT_EQ(Results(results).runAccuracy, "99.29%");
    EXPECT_EQ(Results(results).clear, "CLEAR!");
    EXPECT_EQ(Results(results).runTime, FormatTime(runTime));
    EXPECT_EQ(Results(results).recordAccuracy, "HI 99.29%");
    EXPECT_EQ(Results(results).recordTime, FormatTime(runTime));
    EXPECT_EQ(Results(results).newScore, "New Score!");

    // One frame every 33 ms from the Enter key to the results. The first frame after Enter is not delayed, so
    // two frames share that time; the last play frame and the results share theirs. Then the pump blocks:
    // the results are the last frame.
    ExpectPaced(kEnter, results.time, {{kEnter, 2}, {results.time, 2}});
    EXPECT_EQ(frames.back().time, results.time);

    // The cue: loaded once, played at each of the 81 frames that accepted an answer, unloaded at shutdown.
    std::set<std::uint64_t> frameTimes;
    for (const headless::Frame& frame : frames) frameTimes.insert(frame.time);
    int loads = 0;
    int plays = 0;
    int unloadsAfterEnding = 0;
    DWORD lastPlay = 0;
    for (const headless::SoundCall& call : headless::SoundLog()) {
        if (call.operation == "LoadObjectFromFile" && SUCCEEDED(call.result)) ++loads;
        if (call.operation == "PlaySegmentEx" && SUCCEEDED(call.result)) {
            ++plays;
            lastPlay = call.time;
            EXPECT_TRUE(frameTimes.count(call.time)) << "a cue at " << call.time << " without a frame";
        }
        if (call.operation == "Unload" && call.time >= run.endingTime) ++unloadsAfterEnding;
    }
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(plays, 81);
    EXPECT_EQ(lastPlay, results.time);
    EXPECT_EQ(unloadsAfterEnding, 1);

    // The record reached the file when the results set it, before any ending; shutdown writes it again,
    // after the window has gone.
    const std::string record = "<DATA>" + std::to_string(runTime) + "</DATA>\r\n<DATAB>99.285714</DATAB>\r\n";
    EXPECT_TRUE(run.endingSeen);
    EXPECT_EQ(run.recordsBeforeEnding, record);
    const std::vector<UINT> closing =
        GetParam() == Player::Ending::Close
            ? std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}
            : std::vector<UINT>{WM_QUERYENDSESSION, WM_CLOSE, WM_DESTROY, WM_NCDESTROY};
    EXPECT_EQ(run.endingMessages, closing);
    EXPECT_EQ(Records(), record);
    EXPECT_EQ(test_support::TemporaryFilesIn(folder_), std::vector<std::string>{});
    EXPECT_TRUE(headless::Windows().empty());
    EXPECT_FALSE(headless::MutexExists("v96yvr"));
}

INSTANTIATE_TEST_SUITE_P(Endings, WholeRunTest, ::testing::Values(Player::Ending::Close, Player::Ending::EndSession),
                         [](const ::testing::TestParamInfo<Player::Ending>& info) {
                             return info.param == Player::Ending::Close ? std::string("Close")
                                                                        : std::string("EndSession");
                         });

// ---------------------------------------------------------------------------------------------------------

TEST_F(PlaybackTest, EscAbandonsTheRunAndTheTitleIsRedrawnEveryFrameUntilShiftShowsTheRecords) {
    headless::ScriptKey(1000, VK_RETURN);
    headless::ScriptKey(1040, '5');
    headless::ScriptKey(1100, VK_ESCAPE);
    headless::ScriptKey(1400, VK_SHIFT);
    headless::ScriptClose(1700);
    EXPECT_EQ(RunProgram(), 0);

    const auto& frames = headless::Frames();
    std::uint64_t escFrame = 0;
    std::uint64_t shiftFrame = 0;
    for (const headless::Frame& frame : frames) {
        const bool title = Title(frame).prompt == "Hit enter key to start.";
        const bool records = Results(frame).recordAccuracy == "HI 0.00%";
        if (frame.time > 1000 && title && escFrame == 0) escFrame = frame.time;
        if (records && shiftFrame == 0) shiftFrame = frame.time;
        if (frame.time > 1132 && frame.time < 1400) {
            EXPECT_TRUE(title) << frame.time;
        }
        if (records) {
            // The records view alone: no record yet, and nothing of the abandoned run.
            EXPECT_EQ(Results(frame).recordTime, "1193:02:47:29");
            EXPECT_EQ(Results(frame).runTime, "");
            EXPECT_EQ(Results(frame).runAccuracy, "");
            EXPECT_EQ(Results(frame).clear, "");
            EXPECT_EQ(Results(frame).newScore, "");
        }
    }
    // The keys reach the program at the first pump after their time: frames come at 1000 + 33 k.
    EXPECT_EQ(escFrame, 1000u + 33 * 4);
    EXPECT_EQ(shiftFrame, 1000u + 33 * 13);
    // Polling stays on after Esc: the title, then the records view, are presented every frame until the end.
    // Esc draws the title, the frame draws it again and the invalidated window is painted; Shift draws the
    // records view before the frame does.
    ExpectPaced(1000, 1699, {{1000, 2}, {escFrame, 3}, {shiftFrame, 2}});
    EXPECT_EQ(Records(), "<DATA>-1</DATA>\r\n<DATAB>0.000000</DATAB>\r\n");
}

TEST_F(PlaybackTest, ShiftOnTheTitleShowsTheStoredRecordsAndTheyStayUnchanged) {
    const std::string stored = "<DATA>83450</DATA>\r\n<DATAB>97.500000</DATAB>\r\n";
    WriteRecords(stored);
    headless::ScriptKey(1000, VK_SHIFT);
    headless::ScriptKey(1500, VK_ESCAPE);
    headless::ScriptClose(2000);
    EXPECT_EQ(RunProgram(), 0);

    const auto& frames = headless::Frames();
    // The pump blocks throughout: a frame when the records view is drawn, then the title again (drawn, and
    // painted once more after the invalidation), and nothing in between.
    std::vector<const headless::Frame*> shown;
    for (const headless::Frame& frame : frames) {
        if (frame.time >= 1000) shown.push_back(&frame);
    }
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0]->time, 1000u);
    EXPECT_EQ(Results(*shown[0]).recordAccuracy, "HI 97.50%");
    EXPECT_EQ(Results(*shown[0]).recordTime, "0:01:23:45");
    EXPECT_EQ(Results(*shown[0]).runTime, "");
    EXPECT_EQ(Results(*shown[0]).newScore, "");
    for (std::size_t k = 1; k < shown.size(); ++k) {
        EXPECT_EQ(shown[k]->time, 1500u);
        EXPECT_EQ(Title(*shown[k]).prompt, "Hit enter key to start.");
    }
    EXPECT_EQ(Records(), stored);
}

}  // namespace
}  // namespace tovelmi
