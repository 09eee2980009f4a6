// SPDX-License-Identifier: MIT
// The sound engine's set-up and the sound slots, on the headless sound facility: the calls they make, in
// order, read back from its log, with the virtual clock for what is heard.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/headless/sound_log.h"
#include "platform/platform.h"
#include "sound/sound_engine.h"
#include "sound/sound_slots.h"
#include "support/fresh_process.h"
#include "support/scratch_folder.h"
#include "support/wave.h"

namespace tovelmi {
namespace {

namespace fs = std::filesystem;

using Bytes = std::string;

// Mono 16-bit PCM at 1000 Hz, so that a frame count is a length in milliseconds.
Bytes MakeWave(unsigned frames) {
    // The samples form a rising ramp, 1000 more per frame, cut to 16 bits and stored low byte
    // first as WAV wants. Frame 1 is 1000, or 0x03E8, so the bytes E8 03; frame 66 would be 66000
    // and wraps to 464. 200 frames make 400 bytes and 200 ms.
    Bytes samples;
    for (unsigned i = 0; i < frames; ++i) {
        const unsigned sample = (i * 1000) & 0xFFFF;
        samples += static_cast<char>(sample & 0xFF);
        samples += static_cast<char>(sample >> 8);
    }
    return test_support::WaveBytes(1000, 16, 1, samples);
}

// A standard MIDI file with one track: a note on and off.
Bytes MakeMidi() {
    // The header chunk holds 6 bytes: format 0, one track, 96 ticks to a quarter note. The track
    // length of 12 counts three events of four bytes each, note on, note off 96 ticks later and
    // end of track, so it must change with any event added or removed.
    const unsigned char file[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                  'M', 'T', 'r', 'k', 0, 0, 0, 12, 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    // The size is passed because the data holds zero bytes; a string built from the pointer alone
    // would end right after "MThd".
    return Bytes(reinterpret_cast<const char*>(file), sizeof file);
}

void WriteFile(const fs::path& path, const Bytes& bytes) { test_support::WriteWholeFile(path, bytes); }

// Turns the log into text that a test can compare as one list. Results, values and times are left
// out, so a call that failed looks the same here as one that succeeded; tests that care read the
// log entry itself.
std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const headless::SoundCall& call : headless::SoundLog()) {
        // A call without a subject gives the bare operation, with no trailing space, so expected
        // lists write "InitAudio" but "Unload other.wav".
        calls.push_back(call.subject.empty() ? call.operation : call.operation + " " + call.subject);
    }
    return calls;
}

// Counts by operation alone, whatever the subject or result, so failed calls count too. The
// comparison adds 0 or 1 for each entry.
int CountCalls(const std::string& operation) {
    int count = 0;
    for (const headless::SoundCall& call : headless::SoundLog()) count += call.operation == operation;
    return count;
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    for (const std::string& t : texts) {
        if (t == text) return true;
    }
    return false;
}

// Counts the engine's interface pointers that are set, from 0 to 4. The sum does not tell which
// ones they are; the failure tests rely on the fixed order of the set-up steps for that.
int EngineReferences() {
    return (soundEngine.loader != nullptr) + (soundEngine.performance != nullptr) +
           (soundEngine.audioPath != nullptr) + (soundEngine.soundBuffer != nullptr);
}

// Each test gets a fresh facility, an executable "installed" in a folder of its own holding the cue, and an
// empty current folder elsewhere; at the end every object made must have been freed.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Reset();
        headless::ResetSound();
        ASSERT_TRUE(root_.Create("sound"));
        programFolder_ = root_ / "program";
        elsewhere_ = root_ / "elsewhere";
        fs::create_directories(programFolder_);
        fs::create_directories(elsewhere_);
        // The engine takes its search folder from this path, so it must be set before InitSound
        // runs. The last part stands for the executable and is dropped, leaving the program
        // folder.
        headless::SetModuleFileName((programFolder_ / "tovelmi").string());
        WriteFile(programFolder_ / "seikai01.wav", MakeWave(200));
        savedFolder_ = fs::current_path();
        // With the current folder empty, a cue that loads can only have come through the search
        // directory. The old folder is saved first because the current folder belongs to the whole
        // process.
        fs::current_path(elsewhere_);
    }

    void TearDown() override {
        // The engine and the slots must let go of their objects before the count below. The count
        // in turn comes before the facility is reset, so that it shows what the test itself left
        // behind.
        test_support::ShutDownSound();
        const headless::LiveSoundObjects live = headless::SoundObjects();
        EXPECT_EQ(live.loaders + live.performances + live.audioPaths + live.buffers + live.segments +
                      live.segmentStates,
                  0);
        headless::ResetSound();
        // The current folder lies inside the scratch folder, so the process has to leave it before
        // the removal; some platforms refuse to delete a folder in use.
        fs::current_path(savedFolder_);
        root_.Remove();
    }

    // The engine set up, with the log of the set-up cleared.
    void StartEngine() {
        // Clearing the log after the set-up makes entry 0 the first call that the test itself
        // causes. A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_EQ(InitSound(), 1);
        headless::ClearSoundLog();
    }

    // Ends in a slash because the engine hands over its folder that way and the log is compared as
    // text.
    std::string ProgramFolder() const { return programFolder_.string() + "/"; }

    test_support::ScratchFolder root_;
    fs::path programFolder_, elsewhere_, savedFolder_;
};

TEST_F(SoundTest, SetUpRunsItsStepsInOrderAndSearchesTheExecutablesFolder) {
    EXPECT_EQ(InitSound(), 1);
    const std::vector<std::string> expected = {
        "CoInitialize",
        "CoCreateInstance DirectMusicLoader",
        "CoCreateInstance DirectMusicPerformance",
        "InitAudio",
        "GetDefaultAudioPath",
        "GetObjectInPath",
        "SetSearchDirectory " + ProgramFolder(),
        "SetGlobalParam PerfMasterTempo=1",
    };
    EXPECT_EQ(Calls(), expected);
    // An HRESULT is a failure only when negative, so codes such as S_FALSE, which is 1, pass as
    // well.
    for (const headless::SoundCall& call : headless::SoundLog()) EXPECT_GE(call.result, 0) << call.operation;
    // Entry 3 is InitAudio in the list above, counting from zero; this index has to follow if a
    // step is put before it.
    EXPECT_EQ(headless::SoundLog()[3].value, 64u);  // performance channels
    EXPECT_EQ(EngineReferences(), 4);

    // Found beside the executable although the current folder is another one.
    ASSERT_NE(fs::current_path(), programFolder_);
    EXPECT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    EXPECT_NE(soundTable.segment[0], nullptr);
}

TEST_F(SoundTest, SetUpGoesOnWhenComIsAlreadyInitialised) {
    // The test takes the first initialisation on this thread, so the engine's own call gets
    // S_FALSE. That is a success code, and a set-up that accepted nothing but S_OK would stop here
    // with no references.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    headless::ClearSoundLog();
    EXPECT_EQ(InitSound(), 1);
    ASSERT_FALSE(headless::SoundLog().empty());
    EXPECT_EQ(headless::SoundLog()[0].operation, "CoInitialize");
    EXPECT_EQ(headless::SoundLog()[0].result, S_FALSE);
    EXPECT_EQ(EngineReferences(), 4);
}

TEST_F(SoundTest, ComMakesOnlyTheTwoClassesWithTheirInterfaces) {
    constexpr DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
    // The pointer starts out as its own address, a handy non-null value, so that finding null
    // afterwards proves the call wrote it. The loop below sets it again before each case for the
    // same reason.
    void* object = &object;
    EXPECT_LT(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, context, IID_IDirectMusicLoader8, &object), 0);
    EXPECT_EQ(object, nullptr);  // COM is not initialised on this thread yet
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);

    struct Case {
        const GUID& clsid;
        const GUID& iid;
        HRESULT expected;
    };
    // The three successes are followed by two known classes asked for a foreign interface, then
    // two classes that cannot be made at all. The segment class is among the latter although
    // segments exist: they come from loading a file, not from CoCreateInstance.
    const Case cases[] = {
        {CLSID_DirectMusicLoader, IID_IDirectMusicLoader8, S_OK},
        {CLSID_DirectMusicLoader, IID_IUnknown, S_OK},
        {CLSID_DirectMusicPerformance, IID_IDirectMusicPerformance8, S_OK},
        {CLSID_DirectMusicLoader, IID_IDirectMusicPerformance8, E_NOINTERFACE},
        {CLSID_DirectMusicPerformance, IID_IDirectMusicSegment8, E_NOINTERFACE},
        {CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, REGDB_E_CLASSNOTREG},
        {GUID_NULL, IID_IUnknown, REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        object = &object;
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, context, c.iid, &object), c.expected);
        if (c.expected != S_OK) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        // The answer is a counted reference: one more from QueryInterface, freed at the last Release.
        ASSERT_NE(object, nullptr);
        // A void pointer has to be cast back to the interface it was asked for before it is
        // converted to IUnknown; a direct cast would be right only if both shared one address.
        IUnknown* unknown = c.iid == IID_IDirectMusicLoader8        ? static_cast<IDirectMusicLoader8*>(object)
                            : c.iid == IID_IDirectMusicPerformance8 ? static_cast<IDirectMusicPerformance8*>(object)
                                                                    : static_cast<IUnknown*>(object);
        void* again = nullptr;
        EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, &again), S_OK);
        // Creation gives one reference and QueryInterface a second, so this Release leaves 1. The
        // refused query below must add none, or the final Release would return 1 instead of 0.
        EXPECT_EQ(static_cast<IUnknown*>(again)->Release(), 1u);
        EXPECT_EQ(unknown->QueryInterface(IID_IDirectSoundBuffer8, &again), E_NOINTERFACE);
        EXPECT_EQ(unknown->Release(), 0u);
    }
    const headless::LiveSoundObjects live = headless::SoundObjects();
    EXPECT_EQ(live.loaders + live.performances, 0);
}

struct FailedStep {
    const char* operation;
    const char* subject;
    bool noDevice;   // the step fails because the machine has no audio device
    int references;  // engine references that the steps before it set
};

// GoogleTest finds this by the type's namespace and uses it to show the parameter in its output,
// so it has to stay in the same namespace as the type.
void PrintTo(const FailedStep& step, std::ostream* out) {
    *out << step.operation << (step.noDevice ? " without a device" : "") << " " << step.subject;
}

class SoundSetUpFailure : public SoundTest, public ::testing::WithParamInterface<FailedStep> {};

TEST_P(SoundSetUpFailure, EndsAtTheStepAndLeavesTheSlotsHarmless) {
    const FailedStep& step = GetParam();
    if (step.noDevice) {
        headless::SetAudioDevicePresent(false);
    } else {
        // The subject narrows the failure to one of several calls with the same operation. Failing
        // the performance must leave the loader's CoCreateInstance working, or the expected one
        // reference would not be there.
        headless::FailSoundCall(step.operation, E_FAIL, step.subject);
    }
    EXPECT_EQ(InitSound(), 0);
    // The failing call is logged too, so it must be the last entry: nothing may be attempted after
    // it.
    const headless::SoundCall& last = headless::SoundLog().back();
    EXPECT_EQ(last.operation, step.operation);
    EXPECT_LT(last.result, 0);
    EXPECT_EQ(EngineReferences(), step.references);
    // The master tempo is the final step of a full set-up, so no run that ends early may reach it.
    EXPECT_EQ(CountCalls("SetGlobalParam"), 0);

    // The game still asks for the cue on every correct answer: nothing breaks and nothing is heard.
    for (int answer = 0; answer < 3; ++answer) {
        // The name still gets entry 0 each time, even when there is no loader to read the file
        // with. The result of the play is not checked, just the silence after it.
        EXPECT_EQ(FindOrLoadSound("seikai01.wav"), 0);
        PlaySlot(0, 0);
        EXPECT_EQ(headless::PlayingSound(), "");
    }
    // Stopping and unloading must also cope with a slot that never got a segment, and unloading
    // still has to free the name.
    StopSlot(0);
    UnloadAllSounds();
    EXPECT_EQ(soundTable.entries[0].name[0], '\0');
}

// The last number grows only with steps that store a pointer. InitAudio stores none, so it and
// GetDefaultAudioPath both fail with 2, the loader and the performance; GetObjectInPath fails with
// 3 and SetSearchDirectory with 4. InitAudio is listed twice, once for a missing device and once
// for a forced error.
INSTANTIATE_TEST_SUITE_P(EachStep, SoundSetUpFailure,
                         ::testing::Values(FailedStep{"CoInitialize", "", false, 0},
                                           FailedStep{"CoCreateInstance", "DirectMusicLoader", false, 0},
                                           FailedStep{"CoCreateInstance", "DirectMusicPerformance", false, 1},
                                           FailedStep{"InitAudio", "", true, 2},
                                           FailedStep{"InitAudio", "", false, 2},
                                           FailedStep{"GetDefaultAudioPath", "", false, 2},
                                           FailedStep{"GetObjectInPath", "", false, 3},
                                           FailedStep{"SetSearchDirectory", "", false, 4}));

TEST_F(SoundTest, EveryCorrectAnswerOfARunUsesEntryZero) {
    StartEngine();
    // Only the first round loads and downloads; the other 80 find the name in the table and just
    // raise its use count. Each round makes its own play call.
    for (int answer = 0; answer < 81; ++answer) {
        ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
        ASSERT_TRUE(PlaySlot(0, 0));
    }
    EXPECT_EQ(soundTable.entries[0].useCount, 81);
    EXPECT_EQ(soundTable.entries[1].name[0], '\0');
    EXPECT_EQ(soundTable.entries[1].useCount, 0);
    EXPECT_EQ(CountCalls("LoadObjectFromFile"), 1);
    EXPECT_EQ(CountCalls("Download"), 1);
    EXPECT_EQ(CountCalls("PlaySegmentEx"), 81);
}

// None means that no file is written at all, so the loader has nothing to find under that name.
enum class Contents { None, Garbage, CutInsideFormat };
struct UnloadableFile {
    const char* name;
    Contents contents;
};

void PrintTo(const UnloadableFile& file, std::ostream* out) { *out << file.name; }

class SoundUnloadableFile : public SoundTest, public ::testing::WithParamInterface<UnloadableFile> {};

TEST_P(SoundUnloadableFile, NamesItsEntryOnceWithoutASound) {
    const UnloadableFile& file = GetParam();
    if (file.contents == Contents::Garbage) WriteFile(programFolder_ / file.name, Bytes(64, 'x'));
    if (file.contents == Contents::CutInsideFormat) {
        const Bytes wave = MakeWave(100);
        // In the usual WAV layout the format data starts at byte 20, after the 12-byte RIFF header
        // and the 8-byte chunk header, and is 16 bytes long. Keeping 30 bytes therefore ends the
        // file 10 bytes into it.
        WriteFile(programFolder_ / file.name, Bytes(wave.begin(), wave.begin() + 30));
    }
    StartEngine();
    for (int answer = 0; answer < 3; ++answer) {
        EXPECT_EQ(FindOrLoadSound(file.name), 0);
        // Playing a valid slot without a segment reports success and makes no play call. An index
        // outside the slots reports failure instead.
        EXPECT_TRUE(PlaySlot(0, 0));
    }
    EXPECT_STREQ(soundTable.entries[0].name, file.name);
    EXPECT_EQ(soundTable.entries[0].useCount, 3);
    EXPECT_EQ(soundTable.segment[0], nullptr);
    // The name stays in the table after the failed load, so the second and third requests find it
    // and do not try the file again. The single debug message below follows from that.
    EXPECT_EQ(CountCalls("LoadObjectFromFile"), 1);
    EXPECT_LT(headless::SoundLog()[0].result, 0);
    EXPECT_EQ(CountCalls("PlaySegmentEx"), 0);
    EXPECT_EQ(headless::PlayingSound(), "");
    EXPECT_EQ(headless::DebugLog(), std::vector<std::string>{std::string("[") + file.name + "]のロードに失敗"});
}

INSTANTIATE_TEST_SUITE_P(Files, SoundUnloadableFile,
                         ::testing::Values(UnloadableFile{"seikai02.wav", Contents::None},
                                           UnloadableFile{"garbage.wav", Contents::Garbage},
                                           UnloadableFile{"cut.wav", Contents::CutInsideFormat}));

TEST_F(SoundTest, ASecondPlayCutsOffTheFirstAndStartsAgain) {
    StartEngine();
    ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    headless::ClearSoundLog();
    headless::SetClock(1000);
    EXPECT_TRUE(PlaySlot(0, 0));
    // The first play would run from 1000 to 1200, so the second one at 1150 falls in the middle of
    // it.
    headless::SetClock(1150);
    EXPECT_EQ(headless::PlayingSound(), "seikai01.wav");
    EXPECT_TRUE(PlaySlot(0, 0));
    const std::vector<std::string> play = {"StopEx seikai01.wav", "SetGlobalParam PerfMasterTempo=1",
                                           "SetRepeats seikai01.wav", "PlaySegmentEx seikai01.wav"};
    std::vector<std::string> expected = play;
    expected.insert(expected.end(), play.begin(), play.end());
    EXPECT_EQ(Calls(), expected);
    // Each play makes four calls, so entry 4 is the StopEx that opens the second one. Entry 2 is
    // the first SetRepeats, where 0 means no repeats beyond the one playing.
    EXPECT_EQ(headless::SoundLog()[4].time, 1150u);
    EXPECT_EQ(headless::SoundLog()[2].value, 0u);  // once

    // The cue is 200 ms long and was restarted at 1150.
    headless::SetClock(1349);
    EXPECT_EQ(headless::PlayingSound(), "seikai01.wav");
    headless::SetClock(1350);
    EXPECT_EQ(headless::PlayingSound(), "");
    // Only the latest playing is kept.
    EXPECT_EQ(headless::SoundObjects().segmentStates, 1);
    EXPECT_NE(soundTable.segmentState[0], nullptr);
}

TEST_F(SoundTest, ALoopingPlayRepeatsUntilStopped) {
    StartEngine();
    ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    EXPECT_TRUE(PlaySlot(0, 1));
    // SetRepeats comes just before PlaySegmentEx, which makes it the last entry but one.
    EXPECT_EQ(headless::SoundLog()[headless::SoundLog().size() - 2].value, DMUS_SEG_REPEAT_INFINITE);
    // 60000 ms is 300 times the length of the cue, far past the end of a single play.
    headless::AdvanceClock(60000);
    EXPECT_EQ(headless::PlayingSound(), "seikai01.wav");
    StopSlot(0);
    EXPECT_EQ(headless::PlayingSound(), "");
    EXPECT_NE(soundTable.segmentState[0], nullptr);  // kept after the stop
}

TEST_F(SoundTest, OnlyTheFirstFiftyNamesCarryASound) {
    StartEngine();
    for (int index = 0; index < 51; ++index) {
        const std::string name = "sound" + std::to_string(index) + ".wav";
        // Every file exists, the one for index 50 as well, so a missing load there is due to the
        // slot limit and not to the file.
        WriteFile(programFolder_ / name, MakeWave(10));
        ASSERT_EQ(FindOrLoadSound(name.c_str()), index);
    }
    // The name table is longer than the slots: entry 50 keeps its name, yet there are just 50 load
    // calls for 51 names.
    EXPECT_STREQ(soundTable.entries[50].name, "sound50.wav");
    EXPECT_EQ(CountCalls("LoadObjectFromFile"), 50);
    EXPECT_NE(soundTable.segment[49], nullptr);
    EXPECT_EQ(LoadSlot(50, "sound50.wav"), -1);
    EXPECT_FALSE(PlaySlot(50, 0));
    EXPECT_TRUE(PlaySlot(49, 0));
    EXPECT_EQ(headless::PlayingSound(), "sound49.wav");
}

TEST_F(SoundTest, IndicesOutsideTheSlotsAreRefused) {
    StartEngine();
    ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    headless::ClearSoundLog();
    // 50 is the first index past the slots. 50 and 99 are still usable as name entries, so a
    // name's index must not be taken for a slot without a check; 255 is the largest value
    // FindOrLoadSound's return type can hold.
    for (int index : {-1, 50, 99, 255}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(LoadSlot(index, "seikai01.wav"), -1);
        EXPECT_FALSE(PlaySlot(index, 0));
        StopSlot(index);
        UnloadSlot(index);
    }
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

TEST_F(SoundTest, AnEmptyNameIsFoundAtTheFirstFreeEntryWhichStaysFree) {
    StartEngine();
    ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    headless::ClearSoundLog();
    // A free entry has an empty name, so an empty request matches it by plain comparison. The use
    // count goes up, but nothing is stored or loaded, which is why the second request gives 1
    // again.
    EXPECT_EQ(FindOrLoadSound(""), 1);
    EXPECT_EQ(FindOrLoadSound(""), 1);
    EXPECT_EQ(soundTable.entries[1].name[0], '\0');
    EXPECT_EQ(soundTable.entries[1].useCount, 2);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    // The entry is still the one a new name gets.
    EXPECT_EQ(FindOrLoadSound("other.wav"), 1);
    EXPECT_STREQ(soundTable.entries[1].name, "other.wav");
}

TEST_F(SoundTest, NamesContainingDotMidAreMarkedAsStandardMidiFiles) {
    struct Case {
        const char* name;
        bool midi;
        bool marked;
    };
    const Case cases[] = {
        {"theme.mid", true, true},
        {"theme.mid.wav", false, true},  // anywhere in the name
        {"THEME.MID", true, false},      // the search is case-sensitive
        {"theme.wav", false, false},
    };
    StartEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The contents follow the real type while the marking follows the name, so "theme.mid.wav"
        // is a wave that gets the MIDI mark and must still load and play.
        WriteFile(programFolder_ / c.name, c.midi ? MakeMidi() : MakeWave(50));
        headless::ClearSoundLog();
        const std::uint8_t entry = FindOrLoadSound(c.name);
        // There are more name entries than slots, so the index is checked before it is used on the
        // segment array.
        ASSERT_LT(entry, kSoundSlots);
        EXPECT_NE(soundTable.segment[entry], nullptr);
        EXPECT_EQ(Contains(Calls(), std::string("SetParam ") + c.name), c.marked);
        // The download has to come last, after the MIDI mark where there is one.
        EXPECT_EQ(Calls().back(), std::string("Download ") + c.name);
        EXPECT_TRUE(PlaySlot(entry, 0));
        EXPECT_EQ(headless::PlayingSound(), c.name);
    }
}

struct FailedLoadStep {
    const char* failing;
    const char* name;
};

void PrintTo(const FailedLoadStep& step, std::ostream* out) { *out << step.failing << " " << step.name; }

class SoundFailedLoadStep : public SoundTest, public ::testing::WithParamInterface<FailedLoadStep> {};

// LoadSlot still returns 0 when a step after the file load fails, because the segment is there. A
// later play therefore reaches PlaySegmentEx and reports its failure, unlike a slot with no
// segment, where no call is made and the play counts as a success.
TEST_P(SoundFailedLoadStep, KeepsTheSegmentAndPlaysAreStillTried) {
    WriteFile(programFolder_ / "theme.mid", MakeMidi());
    StartEngine();
    headless::FailSoundCall(GetParam().failing);
    EXPECT_EQ(LoadSlot(0, GetParam().name), 0);
    EXPECT_NE(soundTable.segment[0], nullptr);
    EXPECT_FALSE(PlaySlot(0, 0));
    EXPECT_EQ(CountCalls("PlaySegmentEx"), 1);
    EXPECT_EQ(headless::PlayingSound(), "");
}

// SetParam is called only for names containing ".mid", so that failure needs the MIDI file; the
// Download failure can use the cue.
INSTANTIATE_TEST_SUITE_P(Steps, SoundFailedLoadStep,
                         ::testing::Values(FailedLoadStep{"Download", "seikai01.wav"},
                                           FailedLoadStep{"SetParam", "theme.mid"}));

TEST_F(SoundTest, AFailedPlayKeepsTheEarlierPlaying) {
    StartEngine();
    ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    ASSERT_TRUE(PlaySlot(0, 0));
    IDirectMusicSegmentState8* earlier = soundTable.segmentState[0];
    ASSERT_NE(earlier, nullptr);
    headless::FailSoundCall("PlaySegmentEx");
    EXPECT_FALSE(PlaySlot(0, 0));
    // The stored state is replaced only once a new play has succeeded, so the slot keeps the same
    // pointer and still owns it.
    EXPECT_EQ(soundTable.segmentState[0], earlier);
}

TEST_F(SoundTest, UnloadingAllLetsAKnownNameLoadIntoEntryZeroAgain) {
    WriteFile(programFolder_ / "other.wav", MakeWave(50));
    StartEngine();
    ASSERT_EQ(FindOrLoadSound("other.wav"), 0);
    // The cue is put in entry 1 on purpose, so that its return to entry 0 after the unloading
    // shows that the table really was emptied.
    ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 1);
    ASSERT_TRUE(PlaySlot(1, 0));
    headless::ClearSoundLog();
    UnloadAllSounds();
    // Unloading does not stop a sound that is playing.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Unload other.wav", "Unload seikai01.wav"}));
    EXPECT_EQ(headless::PlayingSound(), "seikai01.wav");
    for (const SoundSlot& entry : soundTable.entries) {
        EXPECT_EQ(entry.name[0], '\0');
        EXPECT_EQ(entry.useCount, 0);
    }
    // The table has given up its references even though the cue is still heard, so playing on does
    // not depend on the slot.
    EXPECT_EQ(headless::SoundObjects().segments, 0);
    EXPECT_EQ(headless::SoundObjects().segmentStates, 0);

    headless::ClearSoundLog();
    EXPECT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"LoadObjectFromFile seikai01.wav", "Download seikai01.wav"}));
    EXPECT_EQ(soundTable.entries[0].useCount, 1);
}

TEST_F(SoundTest, ANewNameIsRefusedWhenEveryEntryIsNamed) {
    StartEngine();
    // None of these files exists. The first 50 names try a load that fails, the rest merely take
    // an entry, and the table is full without a single segment.
    for (int index = 0; index < kSoundNameEntries; ++index) {
        const std::string name = "missing" + std::to_string(index) + ".wav";
        ASSERT_EQ(FindOrLoadSound(name.c_str()), index);
    }
    headless::ClearSoundLog();
    const std::uint8_t refused = FindOrLoadSound("seikai01.wav");
    EXPECT_EQ(refused, kNoSoundEntry);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    // The refusal value is outside the slots, so a caller may pass it straight on to the slot
    // functions, which turn it down.
    EXPECT_EQ(LoadSlot(refused, "seikai01.wav"), -1);
    EXPECT_FALSE(PlaySlot(refused, 0));
    // Names already in the table are still found.
    EXPECT_EQ(FindOrLoadSound("missing99.wav"), 99);
    EXPECT_EQ(FindOrLoadSound("missing0.wav"), 0);
}

TEST_F(SoundTest, ANameTooLongForAnEntryIsRefusedNotCut) {
    StartEngine();
    // The entry's length includes the terminating zero, so the longest name that fits is one
    // character shorter.
    const std::string longest(kSoundNameLength - 1, 'a');
    const std::string tooLong(kSoundNameLength, 'a');
    const std::uint8_t refused = FindOrLoadSound(tooLong.c_str());
    EXPECT_EQ(refused, kNoSoundEntry);
    EXPECT_EQ(soundTable.entries[0].name[0], '\0');
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    EXPECT_FALSE(PlaySlot(refused, 0));

    // A name that fits is kept whole, and the longer one still does not match it.
    EXPECT_EQ(FindOrLoadSound(longest.c_str()), 0);
    EXPECT_EQ(std::string(soundTable.entries[0].name), longest);
    // No such file exists, so the load fails and no Download follows.
    EXPECT_EQ(Calls(), std::vector<std::string>{"LoadObjectFromFile " + longest});
    // The two names differ only in the last character. Cutting the longer one to fit would make it
    // match entry 0 and raise its use count to 2.
    EXPECT_EQ(FindOrLoadSound(tooLong.c_str()), kNoSoundEntry);
    EXPECT_EQ(soundTable.entries[0].useCount, 1);
}

}  // namespace
}  // namespace tovelmi
