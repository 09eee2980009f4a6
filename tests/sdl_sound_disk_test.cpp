// SPDX-License-Identifier: MIT
// The sound slots on the real SDL2_mixer facility, heard through SDL's disk audio driver: the cue's samples
// must be in the file the driver writes, a second play must cut off the first and start it again, and the
// device must close when nothing is heard and open again for the next play.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/sound_com.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "sound/sound_engine.h"
#include "sound/sound_slots.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace tovelmi {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kFrameBytes = 4;  // 16-bit stereo
constexpr Uint32 kTimeoutMs = 10000;
constexpr std::uint32_t kIdleCloseMs = 20;  // the backend's own delay
// Long enough for the device to stay open while a test reads what was written, unless it asks otherwise.
constexpr std::uint32_t kHoldOpenMs = 3000;
constexpr std::uint32_t kShortIdleCloseMs = 300;

// Counts the mixer's buffers that carry sound, to pace the test by what has been played.
std::atomic<int> audibleBuffers{0};
std::atomic<int> mixedBuffers{0};

void CountBuffer(void*, Uint8* stream, int length) {
    ++mixedBuffers;
    for (int i = 0; i < length; ++i) {
        if (stream[i] != 0) {
            ++audibleBuffers;
            return;
        }
    }
}

bool WaitFor(const std::atomic<int>& counter, int atLeast) {
    const Uint32 start = SDL_GetTicks();
    while (counter.load() < atLeast) {
        if (SDL_GetTicks() - start > kTimeoutMs) return false;
        SDL_Delay(1);
    }
    return true;
}

bool WaitUntilQuiet() {
    const Uint32 start = SDL_GetTicks();
    while (Mix_Playing(-1) != 0 || Mix_PlayingMusic() != 0) {
        if (SDL_GetTicks() - start > kTimeoutMs) return false;
        SDL_Delay(1);
    }
    // A few more buffers, so that the last one with sound has been written.
    return WaitFor(mixedBuffers, mixedBuffers.load() + 4);
}

bool DeviceOpen() { return Mix_QuerySpec(nullptr, nullptr, nullptr) != 0; }

bool WaitUntilClosed() {
    const Uint32 start = SDL_GetTicks();
    while (DeviceOpen()) {
        if (SDL_GetTicks() - start > kTimeoutMs) return false;
        SDL_Delay(1);
    }
    return SDL_GetAudioStatus() == SDL_AUDIO_STOPPED;
}

Bytes ReadFile(const std::string& path) {
    const std::string bytes = test_support::ReadWholeFile(path).value_or("");
    return Bytes(bytes.begin(), bytes.end());
}

// One second of middle C at 120 beats a minute, 96 ticks a beat, written to `name` in `folder`.
std::string WriteSong(const test_support::ScratchFolder& folder, const char* name) {
    const unsigned char song[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                  'M', 'T', 'r', 'k', 0, 0, 0, 13, 0, 0x90, 60, 110, 0x81, 0x40, 0x80, 60, 0,
                                  0, 0xFF, 0x2F, 0};
    const std::string path = (folder / name).string();
    if (!test_support::WriteWholeFile(path, std::string(reinterpret_cast<const char*>(song), sizeof song))) return "";
    return path;
}

int LiveObjects() {
    const sound::LiveSoundObjects live = sound::CountLiveSoundObjects();
    return live.loaders + live.performances + live.audioPaths + live.buffers + live.segments + live.segmentStates;
}

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(GetModuleHandleA(nullptr), path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.rfind(kPathSeparator) + 1);
}

// Frame-aligned offsets at which `pattern` occurs in `data`.
std::vector<std::size_t> Occurrences(const Bytes& data, const Bytes& pattern) {
    std::vector<std::size_t> found;
    for (std::size_t at = 0; at + pattern.size() <= data.size(); at += kFrameBytes) {
        if (std::memcmp(data.data() + at, pattern.data(), pattern.size()) == 0) found.push_back(at);
    }
    return found;
}

// The cue as the mixer holds it, converted to the device's format (which must be open).
Bytes MixedCue() {
    Mix_Chunk* reference = Mix_LoadWAV((ProgramFolder() + "seikai01.wav").c_str());
    if (reference == nullptr) return {};
    const Bytes cue(reference->abuf, reference->abuf + reference->alen);
    Mix_FreeChunk(reference);
    return cue;
}

// The cue's opening, past its first frames (which may be silent): it marks where each play began.
Bytes Opening(const Bytes& cue) {
    std::size_t leading = 0;
    while (leading < cue.size() && cue[leading] == 0) ++leading;
    const std::size_t length = std::min(cue.size(), (leading / kFrameBytes + 64) * kFrameBytes);
    return Bytes(cue.begin(), cue.begin() + static_cast<std::ptrdiff_t>(length));
}

class SdlDiskSound : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Create("disk-audio"));
        output_ = (scratch_ / "heard.raw").string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
        // Slower than real time (30 ms for each 256-frame buffer), to leave room for the second play.
        setenv("SDL_DISKAUDIODELAY", "30", 1);
        sdl::SetSoundIdleClose(kHoldOpenMs);
        ASSERT_EQ(InitSound(), 1);
        Mix_SetPostMix(CountBuffer, nullptr);
    }

    // Closes the device, which closes the driver's file. A sound loaded straight into a slot has no name in
    // the table, and unloading all sounds lets go only of named entries' sounds: every slot is unloaded too,
    // or its segment would keep the performance, and with it the device, for the next case.
    void CloseEngine() {
        Mix_SetPostMix(nullptr, nullptr);
        UnloadAllSounds();
        for (int slot = 0; slot < kSoundSlots; ++slot) UnloadSlot(slot);
        if (soundEngine.soundBuffer != nullptr) soundEngine.soundBuffer->Release();
        if (soundEngine.audioPath != nullptr) soundEngine.audioPath->Release();
        if (soundEngine.performance != nullptr) soundEngine.performance->Release();
        if (soundEngine.loader != nullptr) soundEngine.loader->Release();
        soundEngine = SoundEngine{};
    }

    void TearDown() override {
        CloseEngine();
        EXPECT_EQ(LiveObjects(), 0);
        sdl::SetSoundIdleClose(kIdleCloseMs);
        sdl::SetSoundExtraCloseTime(0);
        scratch_.Remove();
    }

    test_support::ScratchFolder scratch_;
    std::string output_;
};

TEST_F(SdlDiskSound, TheCueIsHeardAndASecondPlayRestartsIt) {
    ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    const Bytes cue = MixedCue();
    ASSERT_GT(cue.size(), 64 * kFrameBytes) << Mix_GetError();
    const int audibleBefore = audibleBuffers.load();
    ASSERT_TRUE(PlaySlot(0, 0));
    ASSERT_TRUE(WaitFor(audibleBuffers, audibleBefore + 3));
    ASSERT_EQ(Mix_Playing(-1), 1) << "the first play ended before the second one";
    ASSERT_TRUE(PlaySlot(0, 0));
    ASSERT_TRUE(WaitUntilQuiet());
    CloseEngine();

    const Bytes heard = ReadFile(output_);
    const std::vector<std::size_t> starts = Occurrences(heard, Opening(cue));
    ASSERT_EQ(starts.size(), 2u);

    // The first play was cut off, unmixed, where the second began; the second played the whole cue.
    const std::size_t first = starts[0];
    const std::size_t second = starts[1];
    ASSERT_LT(second - first, cue.size());
    EXPECT_EQ(std::memcmp(heard.data() + first, cue.data(), second - first), 0);
    ASSERT_LE(second + cue.size(), heard.size());
    EXPECT_EQ(std::memcmp(heard.data() + second, cue.data(), cue.size()), 0);
    for (std::size_t at = second + cue.size(); at < heard.size(); ++at) ASSERT_EQ(heard[at], 0) << at;
}

// Set-up only looks for a device; loading the cue opens it, and it closes once the cue has been quiet for
// the idle delay (the backend's own, which closes it after each cue, and a longer one). The disk driver
// writes its file afresh at every opening, so each closed file holds what was heard while the device was open.
TEST_F(SdlDiskSound, TheDeviceClosesWhenQuietAndThePlayAfterOpensItAgain) {
    ASSERT_FALSE(DeviceOpen());
    for (const std::uint32_t idleClose : {kIdleCloseMs, kShortIdleCloseMs}) {
        SCOPED_TRACE(idleClose);
        sdl::SetSoundIdleClose(idleClose);
        UnloadAllSounds();
        ASSERT_TRUE(WaitUntilClosed());
        ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
        ASSERT_TRUE(DeviceOpen());
        const Bytes cue = MixedCue();
        ASSERT_GT(cue.size(), 64 * kFrameBytes) << Mix_GetError();

        for (int play = 0; play < 2; ++play) {
            SCOPED_TRACE(play);
            const int audibleBefore = audibleBuffers.load();
            ASSERT_TRUE(PlaySlot(0, 0));
            EXPECT_TRUE(DeviceOpen());
            ASSERT_TRUE(WaitUntilClosed());
            EXPECT_GE(audibleBuffers.load(), audibleBefore + 3);

            const Bytes heard = ReadFile(output_);
            const std::vector<std::size_t> starts = Occurrences(heard, Opening(cue));
            ASSERT_EQ(starts.size(), 1u);
            ASSERT_LE(starts[0] + cue.size(), heard.size());
            EXPECT_EQ(std::memcmp(heard.data() + starts[0], cue.data(), cue.size()), 0);
        }
    }
}

TEST_F(SdlDiskSound, AMidiFileIsHeardThroughTheSoundfont) {
    test_support::ScratchFolder folder("midi");
    ASSERT_TRUE(folder.Made());
    const std::string path = WriteSong(folder, "theme.mid");
    ASSERT_FALSE(path.empty());

    // An absolute name is used as it is; ".mid" in it asks for the standard MIDI marking.
    EXPECT_EQ(LoadSlot(0, path.c_str()), 1) << Mix_GetError();
    const int audibleBefore = audibleBuffers.load();
    EXPECT_TRUE(PlaySlot(0, 0));
    EXPECT_TRUE(WaitFor(audibleBuffers, audibleBefore + 3));
    StopSlot(0);
    EXPECT_EQ(Mix_PlayingMusic(), 0);
}

// A song loaded straight into a slot, played, and the engine closed: nothing of it stays alive, and an
// engine set up afresh in the same process opens the device again and plays the cue whole.
TEST_F(SdlDiskSound, AfterASongInASlotAFreshEngineHearsTheCue) {
    test_support::ScratchFolder folder("midi");
    ASSERT_TRUE(folder.Made());
    const std::string path = WriteSong(folder, "theme.mid");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(LoadSlot(0, path.c_str()), 1) << Mix_GetError();
    ASSERT_TRUE(PlaySlot(0, 0));
    CloseEngine();
    EXPECT_EQ(LiveObjects(), 0);
    ASSERT_TRUE(WaitUntilClosed());

    sdl::SetSoundIdleClose(kIdleCloseMs);
    ASSERT_EQ(InitSound(), 1);
    ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    const Bytes cue = MixedCue();
    ASSERT_GT(cue.size(), 64 * kFrameBytes) << Mix_GetError();
    ASSERT_TRUE(PlaySlot(0, 0));
    ASSERT_TRUE(WaitUntilClosed());
    const Bytes heard = ReadFile(output_);
    const std::vector<std::size_t> starts = Occurrences(heard, Opening(cue));
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_LE(starts[0] + cue.size(), heard.size());
    EXPECT_EQ(std::memcmp(heard.data() + starts[0], cue.data(), cue.size()), 0);
}

}  // namespace
}  // namespace tovelmi

namespace tovelmi {
namespace {

// A cue played while the quiet device is closing (a close made slow, as a sound server's is): the play
// returns without waiting for the close, and the cue is heard whole on the device opened again after it.
TEST_F(SdlDiskSound, ACuePlayedWhileTheDeviceClosesIsHeardWhole) {
    sdl::SetSoundIdleClose(kShortIdleCloseMs);
    sdl::SetSoundExtraCloseTime(300);
    ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    const Bytes cue = MixedCue();
    ASSERT_GT(cue.size(), 64 * kFrameBytes) << Mix_GetError();
    ASSERT_TRUE(PlaySlot(0, 0));
    const Uint32 start = SDL_GetTicks();
    while (!sdl::SoundDeviceClosing()) {
        ASSERT_LT(SDL_GetTicks() - start, kTimeoutMs);
        SDL_Delay(1);
    }
    ASSERT_TRUE(PlaySlot(0, 0));
    EXPECT_TRUE(sdl::SoundDeviceClosing());  // the play did not wait for the close
    while (sdl::SoundDeviceClosing()) {
        ASSERT_LT(SDL_GetTicks() - start, kTimeoutMs);
        SDL_Delay(1);
    }
    EXPECT_TRUE(DeviceOpen());
    sdl::SetSoundExtraCloseTime(0);
    ASSERT_TRUE(WaitUntilClosed());
    const Bytes heard = ReadFile(output_);
    const std::vector<std::size_t> starts = Occurrences(heard, Opening(cue));
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_LE(starts[0] + cue.size(), heard.size());
    EXPECT_EQ(std::memcmp(heard.data() + starts[0], cue.data(), cue.size()), 0);
}

}  // namespace
}  // namespace tovelmi
