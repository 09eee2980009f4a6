// SPDX-License-Identifier: MIT
// Every ending keeps the record, in a real window on a private Xvfb: the X server going away on the title,
// in a run and on the results after a new record (the program ends by itself, at once, with 0, having
// written the records once more), a kill one second after "New Score!" (the record was written when it was
// set), and second launches whatever their XDG_RUNTIME_DIR says (one instance per user and display).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "frame.h"
#include "game_instance.h"
#include "keyboard.h"
#include "player.h"
#include "support/screen_text.h"
#include "support/screens.h"
#include "virtual_screen.h"
#include "x_window.h"

namespace tovelmi::e2e {

using namespace test_support;
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr milliseconds kStartTimeout = 20s;
constexpr milliseconds kScreenTimeout = 5s;
constexpr milliseconds kExitTimeout = 10s;

// Both values are shown shortened: the time without its last digit (754321 reads back as 75432)
// and the accuracy to two decimals (97.887324 as "HI 97.89%").
const std::string kOldRecord = RecordFileBytes(754321, 97.887324);

// One started program. `window` stays 0 unless Launch() found a window; `log` receives the
// program's output and is printed by TearDown() when the test failed.
struct Game {
    ChildProcess process;
    Window window = 0;
    fs::path log;
};

class Endings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Reader().Loaded());
        std::string error;
        ASSERT_TRUE(copy_.Create(TOVELMI_GAME_EXECUTABLE, TOVELMI_GAME_CUE, &error)) << error;
        runtime_ = copy_.Root() / "runtime";
        fs::create_directory(runtime_);
        StartScreen();
    }
    // The programs are ended before their logs are read. After a failure the copied folder is
    // kept, because the logs and the records file are in it.
    void TearDown() override {
        for (auto& game : games_) game->process.Kill();
        if (HasFailure()) {
            copy_.Keep();
            std::cout << "kept for inspection: " << copy_.Root() << "\n";
            for (auto& game : games_) std::cout << "program output:\n" << ReadFile(game->log) << "\n";
        }
    }

    // Also called in the middle of a test, once the first server is gone. The player and the
    // keyboard were built on the old screen's connection, so they go before the screen is
    // replaced; a new player comes only with the next Launch().
    void StartScreen() {
        player_.reset();
        keyboard_.reset();
        screen_ = std::make_unique<VirtualScreen>();
        std::string error;
        ASSERT_TRUE(screen_->Start(copy_.Root().string(), false, &error)) << error;
        keyboard_.emplace(screen_->DisplayName(), screen_->Connection());
    }
    Display* X() const { return screen_->Connection(); }

    // Starts the program; `runtime` is its XDG_RUNTIME_DIR (none: unset).
    Game* Start(const std::optional<fs::path>& runtime) {
        auto game = std::make_unique<Game>();
        // Games are never taken out of `games_`, so its size gives every start its own log:
        // tovelmi-1.log, then tovelmi-2.log.
        game->log = copy_.Root() / ("tovelmi-" + std::to_string(games_.size() + 1) + ".log");
        SpawnOptions options;
        options.argv = {copy_.Executable().string()};
        options.setEnv = {{"DISPLAY", screen_->DisplayName()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
                          {"LSAN_OPTIONS", LeakSanitizerOptions(TOVELMI_LEAK_SUPPRESSIONS)}};
        // The program must see only the private X display, not a Wayland session the tests may be
        // running in.
        options.unsetEnv = {"WAYLAND_DISPLAY"};
        if (runtime) {
            options.setEnv.emplace_back("XDG_RUNTIME_DIR", runtime->string());
        } else {
            // Unset is a case of its own, different from an empty value, and must not depend on
            // what the test's own environment holds.
            options.unsetEnv.push_back("XDG_RUNTIME_DIR");
        }
        options.workingDirectory = copy_.Folder().string();
        options.outputPath = game->log.string();
        std::string error;
        EXPECT_TRUE(game->process.Start(options, &error)) << error;
        // The vector owns the games through pointers, so the Game* handed out stays valid when
        // later starts make the vector grow.
        games_.push_back(std::move(game));
        return games_.back().get();
    }

    // Starts the program and waits until it can be typed to: window found by name and process id,
    // viewable, focused. Returns null, with a failure recorded, if no such window comes in time.
    // From then on Type() and the WaitFor functions act on this newest game.
    Game* Launch() {
        Game* game = Start(runtime_);
        const bool found = WaitUntil(kStartTimeout, [&] {
            if (!game->process.Running()) return false;
            const auto window = FindWindowOf(X(), "Tovelmi", game->process.Pid());
            if (!window) return false;
            const auto geometry = ClientGeometry(X(), *window);
            // A window can exist before it is mapped, and X refuses the input focus to a window
            // that is not viewable.
            if (!geometry || !geometry->viewable) return false;
            game->window = *window;
            return true;
        }, 5ms);
        if (!found) {
            ADD_FAILURE() << "no window of the program appeared";
            return nullptr;
        }
        SetFocus(X(), game->window);
        EXPECT_TRUE(WaitUntil(kScreenTimeout, [&] { return HasFocus(X(), game->window); }));
        player_.emplace(X(), game->window, *keyboard_, Reader());
        return game;
    }

    void Type(const std::string& key) { ASSERT_TRUE(keyboard_->Tap(key)) << keyboard_->LastError(); }
    // Needs the player made by Launch(). A timeout is recorded as a non-fatal failure and also
    // returned, so that callers can stop the test with ASSERT_TRUE.
    bool WaitFor(const std::function<bool(const Frame&)>& accept, const std::string& what) {
        const bool seen = player_->WaitForFrame(accept, kScreenTimeout).has_value();
        EXPECT_TRUE(seen) << what << " did not appear";
        return seen;
    }
    bool WaitForTitle() {
        return WaitFor([](const Frame& f) { return ReadTitle(Reader(), f).IsTitle(); }, "the title screen");
    }
    // The status must match exactly and a problem must be readable in the same frame: "0% 0"
    // before the first answer, "100% 1" after one right answer.
    bool WaitForPlay(const std::string& status) {
        return WaitFor([&](const Frame& f) {
            const PlayText t = ReadPlay(Reader(), f);
            return t.HasProblem() && t.status == status;
        }, "a play screen reading \"" + status + "\"");
    }

    // Reads the two factors off the screen and types their product digit by digit: 7 x 8 gives "5"
    // then "6", while 2 x 3 gives only "6", with no leading zero. This works for products up to
    // 99.
    void SolveShownProblem() {
        const auto frame = player_->Capture();
        ASSERT_TRUE(frame);
        const PlayText t = ReadPlay(Reader(), *frame);
        ASSERT_TRUE(t.HasProblem());
        const int product = t.firstFactor * t.secondFactor;
        std::vector<std::string> keys;
        if (product >= 10) keys.push_back(std::to_string(product / 10));
        keys.push_back(std::to_string(product % 10));
        ASSERT_TRUE(keyboard_->Tap(keys)) << keyboard_->LastError();
    }

    // A whole run to the results; the record it sets, as the file must hold it.
    std::optional<std::string> PlayWholeRun() {
        // The program must be on the title here, and the record in force must be one this run
        // beats, or "New Score!" is not shown.
        Type("Return");
        RunReport run = player_->PlayRun(RunPlan{});
        EXPECT_TRUE(run.finished && run.failure.empty()) << run.failure;
        if (!run.finished) return std::nullopt;
        EXPECT_EQ(run.results.newScore, "New Score!");
        const auto shown = ParseShownTime(run.results.runTime);
        EXPECT_TRUE(shown);
        if (!shown) return std::nullopt;
        // The record is saved just after the results that show it are on the screen: it must be in the file
        // within moments of them.
        const std::regex stored_record("<DATA>([0-9]+)</DATA>\r\n<DATAB>[0-9.]+</DATAB>\r\n");
        const auto end = std::chrono::steady_clock::now() + 1s;
        std::string bytes = ReadFile(copy_.RecordsFile());
        std::smatch m;
        // The whole file has to match, so a missing or half-written one just means another try.
        // The time must agree too, so that an older record still in the file is not taken for the
        // new one.
        while (!(std::regex_match(bytes, m, stored_record) && std::stoul(m[1]) / 10 == *shown) &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(2ms);
            bytes = ReadFile(copy_.RecordsFile());
        }
        // `m` points into `bytes`, which the loop may have replaced, so the match is made again on
        // the final content before `m` is read below.
        EXPECT_TRUE(std::regex_match(bytes, m, stored_record))
            << "Save.dat holds \"" << bytes << "\" right after the new record";
        if (m.empty()) return std::nullopt;
        const unsigned stored = static_cast<unsigned>(std::stoul(m[1]));
        EXPECT_EQ(stored / 10, *shown) << "the stored time is not the one shown";
        // The screen lacks the last digit of the time, so 754320 to 754329 all look alike there;
        // the exact figure is taken from the file. The accuracy is known beforehand: 139 of 140,
        // about 99.29%.
        EXPECT_EQ(bytes, RecordFileBytes(stored, 139.0 / 140.0 * 100.0));
        return bytes;
    }

    // The next launch shows `bytes`' record in its records view, and ends normally.
    void ExpectNextLaunchShows(const std::string& bytes) {
        // The bytes are compared before the launch, while no program started here can have
        // rewritten them.
        EXPECT_EQ(ReadFile(copy_.RecordsFile()), bytes);
        Game* next = Launch();
        ASSERT_TRUE(next) << "the next launch did not start";
        ASSERT_TRUE(WaitForTitle());
        Type("Shift_L");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(bytes, m, std::regex("<DATA>([0-9]+)</DATA>\r\n<DATAB>([0-9.]+)</DATAB>\r\n")));
        char accuracy[64];
        std::snprintf(accuracy, sizeof accuracy, "HI %.2f%%", std::stod(m[2]));
        EXPECT_TRUE(WaitFor([&](const Frame& f) {
            const ResultsText r = ReadResults(Reader(), f);
            // The time is compared without its last digit, as the screen shows it, and the
            // accuracy as the text formatted above.
            return r.clear.empty() && r.recordAccuracy == accuracy &&
                   ParseShownTime(r.recordTime) == std::stoul(m[1]) / 10;
        }, std::string("the records view with ") + accuracy));
        ASSERT_TRUE(SendDeleteWindow(X(), next->window));
        const auto status = next->process.Wait(kExitTimeout);
        ASSERT_TRUE(status && status->exited && status->code == 0);
    }

    // Members are destroyed in reverse order: the games first, then the player and the keyboard,
    // then the screen they were built on, and the copied folder last.
    GameCopy copy_;
    fs::path runtime_;
    std::unique_ptr<VirtualScreen> screen_;
    std::optional<Keyboard> keyboard_;
    std::optional<Player> player_;
    std::vector<std::unique_ptr<Game>> games_;
};

// ---------------------------------------------------------------------------------------------------------
// The X server goes away (a log-off, a dropped remote display).

enum class Moment { Title, MidRun, ResultsAfterNewRecord };

struct LossCase {
    const char* name;
    Moment moment;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const LossCase& c, std::ostream* out) { *out << c.name; }

const LossCase kLossCases[] = {
    {"OnTheTitle", Moment::Title},
    {"MidRun", Moment::MidRun},
    {"OnTheResultsAfterANewRecord", Moment::ResultsAfterNewRecord},
};

class DisplayLoss : public Endings, public ::testing::WithParamInterface<LossCase> {};

// Brings the program to the wanted moment, takes the display away and times the ending. `expected`
// stays the old record unless a whole run has set a new one: a run broken off after one answer
// must not change it.
TEST_P(DisplayLoss, EndsAtOnceWithZeroAndTheNextLaunchShowsTheRecord) {
    WriteFile(copy_.RecordsFile(), kOldRecord);
    Game* game = Launch();
    ASSERT_TRUE(game);
    ASSERT_TRUE(WaitForTitle());
    std::string expected = kOldRecord;
    if (GetParam().moment == Moment::MidRun) {
        Type("Return");
        ASSERT_TRUE(WaitForPlay("0% 0"));
        SolveShownProblem();
        ASSERT_TRUE(WaitForPlay("100% 1"));
    } else if (GetParam().moment == Moment::ResultsAfterNewRecord) {
        WriteFile(copy_.RecordsFile(), kNoRecordFile);  // so that the run is a new record
        const auto record = PlayWholeRun();
        ASSERT_TRUE(record);
        expected = *record;
    }
    // Watching starts only now, so the writes made while preparing the case, by the test or by the
    // program, are not counted.
    FileWrites writes(copy_.Folder());
    ASSERT_TRUE(writes.Watching());
    player_.reset();
    // The clock starts before the server is stopped, so the measured time includes the stopping
    // itself.
    const auto lost = std::chrono::steady_clock::now();
    screen_->Stop();
    const auto status = game->process.Wait(kExitTimeout);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lost).count();
    ASSERT_TRUE(status) << "the program was left running after its display went away";
    std::cout << "ended " << seconds * 1000.0 << " ms after the display went away\n";
    EXPECT_LT(seconds, 2.0);
    EXPECT_TRUE(status->exited && status->code == 0) << "the program ended with " << Describe(*status);
    // Exactly one write is wanted in every case, even on the title, where the record has not
    // changed.
    EXPECT_EQ(writes.Count("Save.dat"), 1);

    StartScreen();
    ExpectNextLaunchShows(expected);
}

// The case names become the last part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Endings, DisplayLoss, ::testing::ValuesIn(kLossCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Killed outright one second after "New Score!": the record was written when it was set.

TEST_F(Endings, KilledASecondAfterANewScoreKeepsTheRecord) {
    Game* game = Launch();
    ASSERT_TRUE(game);
    ASSERT_TRUE(WaitForTitle());
    const auto record = PlayWholeRun();
    ASSERT_TRUE(record);
    std::this_thread::sleep_for(1s);
    game->process.Signal(SIGKILL);
    const auto status = game->process.Wait(kExitTimeout);
    // SIGKILL cannot be caught, so the program had no chance to save while ending; whatever the
    // next launch shows was written before.
    ASSERT_TRUE(status && !status->exited && status->signal == SIGKILL);
    ExpectNextLaunchShows(*record);
}

// ---------------------------------------------------------------------------------------------------------
// One instance per user and display, whatever the second launch's XDG_RUNTIME_DIR.

TEST_F(Endings, SecondLaunchOnTheSameDisplayExitsWhateverItsRuntimeFolder) {
    Game* first = Launch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForTitle());
    const fs::path other = copy_.Root() / "other-runtime";
    fs::create_directory(other);
    // The first instance's own folder, none at all, and a different folder that exists.
    const std::optional<fs::path> runtimes[] = {runtime_, std::nullopt, other};
    for (const auto& runtime : runtimes) {
        // Start() and not Launch(), which would wait for a window that must not appear.
        Game* second = Start(runtime);
        const auto status = second->process.Wait(kExitTimeout);
        ASSERT_TRUE(status) << "the second instance did not end";
        // An exit status keeps only its low eight bits, so -1 arrives as 255.
        EXPECT_TRUE(status->exited && status->code == 255)
            << "with XDG_RUNTIME_DIR " << (runtime ? runtime->string() : "unset") << ": " << Describe(*status);
    }
    // The refused launches must have left the first instance alone: still running, with the only
    // window of that name, and still closing normally.
    EXPECT_TRUE(first->process.Running());
    EXPECT_EQ(FindWindowsNamed(X(), "Tovelmi").size(), 1u);
    ASSERT_TRUE(SendDeleteWindow(X(), first->window));
    const auto status = first->process.Wait(kExitTimeout);
    ASSERT_TRUE(status && status->exited && status->code == 0);
}

}  // namespace
}  // namespace tovelmi::e2e
