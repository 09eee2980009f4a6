// SPDX-License-Identifier: MIT
// Soak: thousands of whole runs through the whole program on the headless backend, over many launches that
// share one records file. A random player types every run from the deck it reads at the run's start: wrong
// digits, non-digit keys, misses, numeric-pad digits, abandoned runs, the records view. After every run the
// game's records must be the best of all finished runs so far (worked out here from the runs themselves),
// after every launch the records file must hold exactly that record, and memory must not grow.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "window/frame_pacer.h"
#include "game/game_window.h"
#include "platform/headless/headless.h"
#include "platform/headless/sound_log.h"
#include "sound/sound_engine.h"
#include "support/fresh_process.h"
#include "support/records_bytes.h"
#include "support/sanitizer_build.h"
#include "support/scratch_folder.h"
#include "window/window_registry.h"


namespace tovelmi {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

// The sanitizer build runs about ten times slower, so it plays a tenth of the runs.
constexpr int kLaunches = kSanitizerBuild ? 10 : 20;
constexpr int kRunsPerLaunch = kSanitizerBuild ? 100 : 500;
constexpr int kWarmUpLaunches = 2;
constexpr int kLookKey = 0x87;         // a key that nothing handles: its key-up is the player's cue to look
constexpr std::uint64_t kPeriod = 33;  // the frame period at 30 frames per second

// A record as the results screen and the file carry it.
struct Record {
    std::uint32_t time;
    double accuracy;
};

// The best of a set of finished runs, worked out from all of them rather than step by step: the shortest
// time wins, and among runs of that time the highest accuracy. Runs of 100 ms or less never count (a run of
// the soak lasts seconds, so the tie of such a run with the loaded record does not arise here).
class BestOfRuns {
public:
    explicit BestOfRuns(Record loaded) : loaded_(loaded) {}
    void Add(Record run) {
        const Record before = Best();
        runs_.push_back(run);
        const Record after = Best();
        fasterRuns += after.time < before.time;
        moreAccurateTies += after.time == before.time && after.accuracy > before.accuracy;
    }
    Record Best() const {
        Record best = loaded_;
        for (const Record& run : runs_) {
            if (run.time <= 100) continue;
            if (std::pair(run.time, -run.accuracy) < std::pair(best.time, -best.accuracy)) best = run;
        }
        return best;
    }
    int fasterRuns = 0;
    int moreAccurateTies = 0;

private:
    Record loaded_;
    std::vector<Record> runs_;
};

// The record the next launch reads back from a file holding `record`: the accuracy has six decimals there.
Record ReloadedRecord(Record record) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", record.accuracy);
    return Record{record.time == 0 ? 0xFFFFFFFFu : record.time, std::strtod(text, nullptr)};
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Plays one launch: runs until `runs` have finished, then closes the window.
class SoakPlayer {
public:
    SoakPlayer(std::uint32_t seed, int runs, Record loaded) : random_(seed), runsLeft_(runs), best_(loaded) {}

    void Start(std::uint64_t at) { Look(at, Expect::Title); }

    void OnMessage(const headless::DeliveredMessage& m) {
        if (game_ == nullptr) game_ = dynamic_cast<GameWindow*>(windowRegistry.Find(m.window));
        if (m.message == WM_KEYUP && m.wParam == static_cast<WPARAM>(kLookKey) && failure.empty()) OnLook();
    }

    std::string failure;
    int finishedRuns = 0;
    int abandonedRuns = 0;
    int recordsViews = 0;
    long long digitKeys = 0;
    Record Best() const { return best_.Best(); }
    int FasterRuns() const { return best_.fasterRuns; }
    int MoreAccurateTies() const { return best_.moreAccurateTies; }

private:
    enum class Expect { Title, Results, RecordsView, RunStarted, RunFinished };

    void Look(std::uint64_t at, Expect expect) {
        expect_ = expect;
        headless::ScriptKeyUp(at, kLookKey);
    }

    void Fail(const std::string& what) {
        failure = what;
        headless::ScriptClose(headless::Clock() + 1);
    }

    bool Shows(DrawHandler screen) const { return game_ != nullptr && game_->drawHandler == screen; }

    bool RecordsAreBest(const char* when) {
        const Record best = best_.Best();
        if (game_->bestTime == best.time && game_->bestAccuracy == best.accuracy) return true;
        std::ostringstream text;
        text << when << ": the game holds " << game_->bestTime << " ms / " << game_->bestAccuracy
             << "%, the best of the runs is " << best.time << " ms / " << best.accuracy << "%";
        Fail(text.str());
        return false;
    }

    int Chance() { return std::uniform_int_distribution<int>(0, 99)(random_); }
    int Digit() { return std::uniform_int_distribution<int>(0, 9)(random_); }

    void OnLook() {
        // Frames and sound calls are not looked at here; kept, they would only fill the memory.
        headless::ClearFrames();
        headless::ClearSoundLog();
        const std::uint64_t now = headless::Clock();
        switch (expect_) {
            case Expect::Title:
                if (!Shows(&GameWindow::DrawTitle)) return Fail("the title screen is not shown");
                if (!RecordsAreBest("on the title")) return;
                return ChooseOnTitle(now);
            case Expect::RecordsView:
                if (!Shows(&GameWindow::DrawResults) || game_->drill.runTime != 0) return Fail("no records view");
                if (!RecordsAreBest("in the records view")) return;
                return LeaveResults(now);
            case Expect::Results:
                if (!Shows(&GameWindow::DrawResults)) return Fail("the results screen is not shown");
                return LeaveResults(now);
            case Expect::RunStarted:
                if (!Shows(&GameWindow::DrawPlay) || game_->drill.problemIndex != 0) return Fail("no run has started");
                return PlanRun(now);
            case Expect::RunFinished:
                return CheckFinishedRun();
        }
    }

    void ChooseOnTitle(std::uint64_t now) {
        if (runsLeft_ == 0) {
            headless::ScriptClose(now + 5);
            return;
        }
        const int chance = Chance();
        if (chance < 8) {
            headless::ScriptKeyDown(now + 1, VK_SHIFT);
            ++recordsViews;
            return Look(now + 5, Expect::RecordsView);
        }
        if (chance < 12) {
            headless::ScriptKeyDown(now + 1, 'A');  // does nothing on the title
            return Look(now + 5, Expect::Title);
        }
        enterAt_ = now + 1;
        headless::ScriptKeyDown(enterAt_, VK_RETURN);
        Look(now + 3, Expect::RunStarted);
    }

    void LeaveResults(std::uint64_t now) {
        const int chance = Chance();
        if (chance < 10) {
            headless::ScriptKeyDown(now + 1, VK_SPACE);  // does nothing on the results screen
            return Look(now + 5, game_->drill.runTime == 0 ? Expect::RecordsView : Expect::Results);
        }
        headless::ScriptKeyDown(now + 1, chance < 55 ? VK_RETURN : VK_ESCAPE);
        Look(now + 5, Expect::Title);
    }

    // Keys of one frame period, starting just after `base`; every one of them reaches the game before the
    // frame that ends the period.
    struct Period {
        std::uint64_t base;
        int offset = 1;
    };
    void Key(Period& period, int key) {
        headless::ScriptKeyDown(period.base + static_cast<std::uint64_t>(period.offset++), key);
    }
    void TypeDigit(Period& period, int digit) {
        Key(period, (Chance() < 30 ? VK_NUMPAD0 : '0') + digit);
        ++typed_;
    }
    void TypeClear(Period& period) {
        static constexpr int kClearing[] = {VK_BACK, VK_SHIFT, VK_SPACE, 'A', VK_RETURN, VK_TAB, 0x6A /* pad * */};
        Key(period, kClearing[std::uniform_int_distribution<int>(0, 6)(random_)]);
    }
    // Up to three stray keys, wrong digits and clearing keys.
    bool TypeNoise(Period& period) {
        const int count = Chance() < 70 ? 0 : std::uniform_int_distribution<int>(1, 3)(random_);
        for (int i = 0; i < count; ++i) {
            if (Chance() < 60) TypeDigit(period, Digit()); else TypeClear(period);
        }
        return count > 0;
    }
    // Leaves the entry holding `value`, whatever it held before.
    void TypeValue(Period& period, int value, bool entryClear) {
        if (value >= 10) {
            TypeDigit(period, value / 10);
        } else if (!entryClear || Chance() < 30) {
            if (Chance() < 50) TypeClear(period); else TypeDigit(period, 0);
        }
        TypeDigit(period, value % 10);
    }

    void PlanRun(std::uint64_t now) {
        typed_ = 0;
        std::uint64_t period = 0;
        const bool abandon = Chance() < 10;
        const int abandonAt = std::uniform_int_distribution<int>(0, 80)(random_);
        for (int index = 0; index < 81; ++index) {
            const int product = game_->drill.deck[index].product;
            bool entryClear = true;  // a solved problem clears the entry
            if (Chance() < 3) {
                // A miss: the period ends with a wrong value, which must not solve the problem.
                Period p{now + kPeriod * period++};
                TypeNoise(p);
                int wrong = std::uniform_int_distribution<int>(0, 98)(random_);
                if (wrong >= product) ++wrong;
                TypeValue(p, wrong, false);
                entryClear = false;
            }
            Period p{now + kPeriod * period};
            if (abandon && index == abandonAt) {
                TypeNoise(p);
                Key(p, VK_ESCAPE);
                ++abandonedRuns;
                return Look(p.base + kPeriod + 5, Expect::Title);
            }
            if (TypeNoise(p)) entryClear = false;
            TypeValue(p, product, entryClear);
            ++period;
        }
        endFrame_ = now + kPeriod * period;
        Look(endFrame_ + 5, Expect::RunFinished);
    }

    void CheckFinishedRun() {
        if (!Shows(&GameWindow::DrawResults) || game_->drill.problemIndex != 81) {
            return Fail("the run did not finish when its last answer was typed");
        }
        if (game_->drill.runKeys != typed_ || game_->drill.creditedKeys != 139) {
            return Fail("the run counted " + std::to_string(game_->drill.runKeys) + " digit keys and credited " +
                        std::to_string(game_->drill.creditedKeys) + "; typed were " + std::to_string(typed_));
        }
        const double accuracy = 139.0 / typed_ * 100.0;
        if (game_->drill.accuracy != accuracy) return Fail("the run's accuracy is not 139 / digit keys");
        // The run starts when Enter is handled (at once on a waiting title, at the next frame on a polling
        // one) and ends at the frame that sees the last answer.
        const std::uint64_t longest = endFrame_ - enterAt_;
        if (game_->drill.runTime > longest || game_->drill.runTime + kPeriod < longest) {
            return Fail("run time " + std::to_string(game_->drill.runTime) + " ms for a run of " +
                        std::to_string(longest) + " ms");
        }
        best_.Add(Record{game_->drill.runTime, accuracy});
        if (!RecordsAreBest("after a finished run")) return;
        ++finishedRuns;
        --runsLeft_;
        digitKeys += typed_;
        LeaveResults(headless::Clock());
    }

    std::mt19937 random_;
    int runsLeft_;
    BestOfRuns best_;
    GameWindow* game_ = nullptr;
    Expect expect_ = Expect::Title;
    std::uint64_t enterAt_ = 0;
    std::uint64_t endFrame_ = 0;
    int typed_ = 0;
};

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        ASSERT_TRUE(folder_.Create("soak"));
    }
    void TearDown() override {
        headless::SetMessageHook({});
        fs::current_path(previous_);
        folder_.Remove();
    }

    // One launch of the whole program, as a fresh process would start it.
    int Launch(SoakPlayer& player) {
        StartAsFreshProcess();
        headless::SetModuleFileName((folder_ / "tovelmi").string());
        // The 32-bit millisecond count wraps about 1000 s into every launch, in the middle of its runs.
        headless::SetClock((launches_ + 1) * 0x1'0000'0000ull - 1'000'000);
        headless::SetMessageHook([&player](const headless::DeliveredMessage& m) { player.OnMessage(m); });
        player.Start(headless::Clock() + 100);
        char commandLine[] = "";
        const int exitCode = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWNORMAL);
        headless::SetMessageHook({});
        fs::current_path(previous_);
        ++launches_;
        return exitCode;
    }

    std::optional<std::string> RecordsFile() const { return ReadWholeFile(folder_ / "Save.dat"); }

    fs::path previous_;
    ScratchFolder folder_;
    std::uint64_t launches_ = 0;
};

TEST_F(Soak, ThousandsOfRunsKeepTheRecordRuleTheRecordsFileAndTheMemory) {
    Record expected{0xFFFFFFFFu, 0.0};  // no records file yet
    std::size_t heapAfterWarmUp = 0;
    std::size_t residentAfterWarmUp = 0;
    int finished = 0, abandoned = 0, views = 0, faster = 0, ties = 0;
    long long digitKeys = 0;
    for (int launch = 0; launch < kLaunches; ++launch) {
        SoakPlayer player(1234u + static_cast<std::uint32_t>(launch), kRunsPerLaunch, expected);
        ASSERT_EQ(Launch(player), 0);
        ASSERT_EQ(player.failure, "") << "launch " << launch;
        ASSERT_EQ(player.finishedRuns, kRunsPerLaunch) << "launch " << launch;
        finished += player.finishedRuns;
        abandoned += player.abandonedRuns;
        views += player.recordsViews;
        faster += player.FasterRuns();
        ties += player.MoreAccurateTies();
        digitKeys += player.digitKeys;

        // The file holds the launch's record, to the byte; the next launch reads it back rounded.
        const Record best = player.Best();
        ASSERT_EQ(RecordsFile(), RecordFileBytes(best.time, best.accuracy)) << "launch " << launch;
        expected = ReloadedRecord(best);
        EXPECT_FALSE(fs::exists(folder_ / "Save.dat.tmp"));

        if (launch + 1 == kWarmUpLaunches) {
            heapAfterWarmUp = HeapInUse();
            residentAfterWarmUp = ResidentBytes();
        }
    }
    std::cout << finished << " runs finished, " << abandoned << " abandoned, " << views << " records views, "
              << faster << " records set by a faster run, " << ties << " by a tie with a higher accuracy, "
              << digitKeys << " digit keys\n";
    EXPECT_EQ(finished, kLaunches * kRunsPerLaunch);
    EXPECT_GT(abandoned, 0);
    EXPECT_GT(views, 0);
    EXPECT_GT(faster, 1);
    EXPECT_GT(ties, 0);

    // The heap in use comes back to where it was after the warm-up, give or take 64 KiB (the sanitizer's
    // allocator keeps freed blocks in quarantine).
    if (!kSanitizerBuild) {
        EXPECT_LE(HeapInUse(), heapAfterWarmUp + 64 * 1024);
    }
    EXPECT_LE(ResidentBytes(), residentAfterWarmUp + 32u * 1024 * 1024);
}

}  // namespace
}  // namespace tovelmi
