// SPDX-License-Identifier: MIT
// The sound slots on the real SDL audio facility (songs through SDL2_mixer, loaded for the first song),
// heard through SDL's disk audio driver: the cue's samples must be in the file the driver writes, a second
// play must cut off the first and start it again, cues close together must share one open device whose
// callback is paused between them, and the device must close when nothing is heard and open again for the
// next play. Where a PulseAudio server answers (one of the test's own), cues play on one stream of the
// program's, corked between them, with no device and no thread of their own.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <pulse/simple.h>

#include <mutex>
#include <thread>

#include "platform/core/sound_com.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "sound/sound_engine.h"
#include "sound/sound_slots.h"
#include "sound_server.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace tovelmi {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kFrameBytes = 4;  // 16-bit stereo
constexpr Uint32 kTimeoutMs = 10000;
constexpr std::uint32_t kIdleCloseMs = 20;  // shorter than the backend's own, which is 250 ms
// Long enough for the device to stay open while a test reads what was written, unless it asks otherwise.
constexpr std::uint32_t kHoldOpenMs = 3000;
constexpr std::uint32_t kShortIdleCloseMs = 300;
constexpr const char* kMixerLibrary = "libSDL2_mixer-2.0.so.0";

// Counts the mixer's buffers that carry sound, to pace the test by what has been played.
std::atomic<int> audibleBuffers{0};
std::atomic<int> mixedBuffers{0};

void CountBuffer(const std::uint8_t* stream, int length) {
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

// Songs are counted through the mixer's own hook, once the program has loaded the library.
void CountSongBuffer(void*, Uint8* stream, int length) { CountBuffer(stream, length); }

bool MixerLoaded() {
    void* mixer = dlopen(kMixerLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (mixer != nullptr) dlclose(mixer);
    return mixer != nullptr;
}

template <typename Function>
Function MixerFunction(const char* name) {
    void* mixer = dlopen(kMixerLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (mixer == nullptr) return nullptr;
    auto function = reinterpret_cast<Function>(dlsym(mixer, name));
    dlclose(mixer);  // still loaded by the program
    return function;
}

bool SongPlaying() {
    auto playing = MixerFunction<int (*)()>("Mix_PlayingMusic");
    return playing != nullptr && playing() != 0;
}

bool WaitUntil(bool (*condition)()) {
    const Uint32 start = SDL_GetTicks();
    while (!condition()) {
        if (SDL_GetTicks() - start > kTimeoutMs) return false;
        SDL_Delay(1);
    }
    return true;
}

// The wave output pauses its callback at the end of a sound, so the buffer that ended it is the last one
// mixed; it has been written once the device is closed.
bool WaitUntilQuiet() {
    return WaitUntil([] { return !sdl::SoundHeard() && !SongPlaying(); });
}

bool DeviceOpen() { return sdl::SoundDeviceOpen(); }

bool WaitUntilOpen() { return WaitUntil(&sdl::SoundDeviceOpen); }

bool WaitUntilClosed() {
    return WaitUntil([] { return !sdl::SoundDeviceOpen() && !sdl::SoundDeviceClosing(); });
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

// The cue converted by SDL to the device's format, 16-bit stereo at 44.1 kHz.
Bytes MixedCue() {
    SDL_AudioSpec spec{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV((ProgramFolder() + "seikai01.wav").c_str(), &spec, &data, &length) == nullptr) return {};
    SDL_AudioCVT convert{};
    Bytes cue;
    if (SDL_BuildAudioCVT(&convert, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, 2, 44100) >= 0) {
        cue.assign(data, data + length);
        cue.resize(static_cast<std::size_t>(length) * static_cast<std::size_t>(convert.len_mult));
        convert.buf = cue.data();
        convert.len = static_cast<int>(length);
        if (convert.needed != 0 && SDL_ConvertAudio(&convert) != 0) cue.clear();
        else cue.resize(convert.needed != 0 ? static_cast<std::size_t>(convert.len_cvt) : length);
    }
    SDL_FreeWAV(data);
    return cue;
}

// The cue's opening, past its first frames (which may be silent): it marks where each play began.
Bytes Opening(const Bytes& cue) {
    std::size_t leading = 0;
    while (leading < cue.size() && cue[leading] == 0) ++leading;
    const std::size_t length = std::min(cue.size(), (leading / kFrameBytes + 64) * kFrameBytes);
    return Bytes(cue.begin(), cue.begin() + static_cast<std::ptrdiff_t>(length));
}

// Closes the engine and the device with it (which closes the driver's file). A sound loaded straight into a
// slot has no name in the table, and unloading all sounds lets go only of named entries' sounds: every slot
// is unloaded too, or its segment would keep the performance, and with it the device, for the next case.
void CloseEngine() {
    UnloadAllSounds();
    for (int slot = 0; slot < kSoundSlots; ++slot) UnloadSlot(slot);
    if (soundEngine.soundBuffer != nullptr) soundEngine.soundBuffer->Release();
    if (soundEngine.audioPath != nullptr) soundEngine.audioPath->Release();
    if (soundEngine.performance != nullptr) soundEngine.performance->Release();
    if (soundEngine.loader != nullptr) soundEngine.loader->Release();
    soundEngine = SoundEngine{};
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
        sdl::SetSoundObserver(CountBuffer);
    }

    void TearDown() override {
        CloseEngine();
        sdl::SetSoundObserver(nullptr);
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
    ASSERT_GT(cue.size(), 64 * kFrameBytes) << SDL_GetError();
    const int audibleBefore = audibleBuffers.load();
    ASSERT_TRUE(PlaySlot(0, 0));
    ASSERT_TRUE(WaitFor(audibleBuffers, audibleBefore + 3));
    ASSERT_TRUE(sdl::SoundHeard()) << "the first play ended before the second one";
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

// Neither set-up nor loading the cue opens a device; playing it does, and it closes once the cue has been
// quiet for the idle delay (a short one, which closes it after each cue, and a longer one). The disk driver
// writes its file afresh at every opening, so each closed file holds what was heard while the device was open.
TEST_F(SdlDiskSound, TheDeviceClosesWhenQuietAndThePlayAfterOpensItAgain) {
    ASSERT_FALSE(DeviceOpen());
    for (const std::uint32_t idleClose : {kIdleCloseMs, kShortIdleCloseMs}) {
        SCOPED_TRACE(idleClose);
        sdl::SetSoundIdleClose(idleClose);
        UnloadAllSounds();
        ASSERT_TRUE(WaitUntilClosed());
        ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
        EXPECT_FALSE(DeviceOpen());
        const Bytes cue = MixedCue();
        ASSERT_GT(cue.size(), 64 * kFrameBytes) << SDL_GetError();

        for (int play = 0; play < 2; ++play) {
            SCOPED_TRACE(play);
            const int audibleBefore = audibleBuffers.load();
            ASSERT_TRUE(PlaySlot(0, 0));
            EXPECT_TRUE(WaitUntilOpen());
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

    // The cue alone does not load the mixer library; the first song does.
    ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    ASSERT_TRUE(PlaySlot(0, 0));
    ASSERT_TRUE(WaitUntilQuiet());
    EXPECT_FALSE(MixerLoaded());

    // An absolute name is used as it is; ".mid" in it asks for the standard MIDI marking.
    ASSERT_EQ(LoadSlot(1, path.c_str()), 1) << SDL_GetError();
    ASSERT_TRUE(MixerLoaded());
    auto setPostMix = MixerFunction<void (*)(void (*)(void*, Uint8*, int), void*)>("Mix_SetPostMix");
    ASSERT_NE(setPostMix, nullptr);
    setPostMix(CountSongBuffer, nullptr);
    const int audibleBefore = audibleBuffers.load();
    EXPECT_TRUE(PlaySlot(1, 0));
    EXPECT_TRUE(WaitFor(audibleBuffers, audibleBefore + 3));
    EXPECT_TRUE(SongPlaying());
    StopSlot(1);
    EXPECT_FALSE(SongPlaying());
    setPostMix(nullptr, nullptr);
}

// A song loaded straight into a slot, played, and the engine closed: nothing of it stays alive, and an
// engine set up afresh in the same process opens the device again and plays the cue whole.
TEST_F(SdlDiskSound, AfterASongInASlotAFreshEngineHearsTheCue) {
    test_support::ScratchFolder folder("midi");
    ASSERT_TRUE(folder.Made());
    const std::string path = WriteSong(folder, "theme.mid");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(LoadSlot(0, path.c_str()), 1) << SDL_GetError();
    ASSERT_TRUE(PlaySlot(0, 0));
    CloseEngine();
    EXPECT_EQ(LiveObjects(), 0);
    ASSERT_TRUE(WaitUntilClosed());

    sdl::SetSoundIdleClose(kIdleCloseMs);
    ASSERT_EQ(InitSound(), 1);
    ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    const Bytes cue = MixedCue();
    ASSERT_GT(cue.size(), 64 * kFrameBytes) << SDL_GetError();
    ASSERT_TRUE(PlaySlot(0, 0));
    ASSERT_TRUE(WaitUntilOpen());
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

// Cues closer together than the idle delay: the device is opened once, its callback is not run while
// nothing is heard (no buffer passes between the cues), and the second cue, played on the open device,
// is heard whole.
TEST_F(SdlDiskSound, CuesWithinTheIdleDelayShareOneDevicePausedBetweenThem) {
    ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    const Bytes cue = MixedCue();
    ASSERT_GT(cue.size(), 64 * kFrameBytes) << SDL_GetError();
    const std::uint32_t openingsBefore = sdl::SoundDeviceOpenings();
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(play);
        ASSERT_TRUE(PlaySlot(0, 0));
        ASSERT_TRUE(WaitUntilOpen());
        ASSERT_TRUE(WaitUntilQuiet());
        const int mixed = mixedBuffers.load();
        SDL_Delay(200);  // about seven of the disk driver's buffers
        EXPECT_EQ(mixedBuffers.load(), mixed);
        EXPECT_TRUE(DeviceOpen());
    }
    EXPECT_EQ(sdl::SoundDeviceOpenings(), openingsBefore + 1);
    CloseEngine();

    const Bytes heard = ReadFile(output_);
    const std::vector<std::size_t> starts = Occurrences(heard, Opening(cue));
    ASSERT_EQ(starts.size(), 2u);
    for (const std::size_t start : starts) {
        ASSERT_LE(start + cue.size(), heard.size());
        EXPECT_EQ(std::memcmp(heard.data() + start, cue.data(), cue.size()), 0) << start;
    }
}

// Without a sound card, SDL's ALSA driver finds none: the cue is silent, and alsa-lib's complaints about
// the missing card do not reach stderr.
TEST(SdlAlsaSound, NoCardSaysNothingOnStderr) {
    if (access("/dev/snd", F_OK) == 0) GTEST_SKIP() << "this machine has sound devices";
    char pattern[] = "/tmp/tovelmi-stderr-XXXXXX";
    const int log = mkstemp(pattern);
    ASSERT_GE(log, 0);
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(log, 2);
    const std::uint32_t openingsBefore = sdl::SoundDeviceOpenings();
    const int initialised = InitSound();
    const bool loaded = FindOrLoadSound("seikai01.wav") == 0;
    PlaySlot(0, 0);
    const bool tried = WaitUntil([] { return !sdl::SoundHeard(); });
    CloseEngine();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(log);
    const std::string said = test_support::ReadWholeFile(pattern).value_or("?");
    unlink(pattern);
    EXPECT_EQ(initialised, 1);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(tried);
    EXPECT_EQ(sdl::SoundDeviceOpenings(), openingsBefore);
    EXPECT_EQ(said.find("ALSA"), std::string::npos) << said;
}

// What the server's null sink mixes, read from its monitor in the stream's own format.
class MonitorRecording {
public:
    bool Start(const std::string& server) {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, 44100, 2};
        pa_buffer_attr attributes{};
        attributes.maxlength = attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<uint32_t>(-1);
        attributes.fragsize = 1024;
        stream_ = pa_simple_new(server.c_str(), "sound test", PA_STREAM_RECORD, "cue.monitor", "monitor", &spec,
                                nullptr, &attributes, nullptr);
        if (stream_ == nullptr) return false;
        thread_ = std::thread([this] {
            unsigned char block[1024];
            while (!stop_ && pa_simple_read(stream_, block, sizeof block, nullptr) == 0) {
                std::lock_guard lock(mutex_);
                heard_.insert(heard_.end(), block, block + sizeof block);
            }
        });
        return true;
    }
    Bytes Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (stream_ != nullptr) pa_simple_free(stream_);
        stream_ = nullptr;
        std::lock_guard lock(mutex_);
        return heard_;
    }
    ~MonitorRecording() { Stop(); }

private:
    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Bytes heard_;
};

// The cue's ending, up to its last sound: it marks where each play ended. The null sink's monitor misses the
// first milliseconds of a sound that starts on an idle sink (the sink rewinds to mix it in at once, and its
// monitor has already passed on the part rewound), so plays heard through it are found by their ending.
Bytes Ending(const Bytes& cue) {
    std::size_t end = cue.size();
    while (end > 0 && cue[end - 1] == 0) --end;
    end = (end + kFrameBytes - 1) / kFrameBytes * kFrameBytes;
    const std::size_t begin = end > 64 * kFrameBytes ? end - 64 * kFrameBytes : 0;
    return Bytes(cue.begin() + static_cast<std::ptrdiff_t>(begin), cue.begin() + static_cast<std::ptrdiff_t>(end));
}

// How many of the cue's bytes, counted back from its ending found at `endingAt`, were heard as they are.
std::size_t HeardBackFromEnding(const Bytes& heard, std::size_t endingAt, const Bytes& cue) {
    const Bytes ending = Ending(cue);
    std::size_t cueEnd = cue.size();
    while (cueEnd > 0 && cue[cueEnd - 1] == 0) --cueEnd;
    cueEnd = (cueEnd + kFrameBytes - 1) / kFrameBytes * kFrameBytes;
    const std::size_t heardEnd = endingAt + ending.size();
    std::size_t matched = 0;
    while (matched < cueEnd && matched < heardEnd && heard[heardEnd - 1 - matched] == cue[cueEnd - 1 - matched]) ++matched;
    return matched;
}

// A play heard through the monitor, with at most its first 20 ms missing.
constexpr std::size_t kMonitorMissesAtMost = 882 * kFrameBytes;

int ThreadsOfThisProcess() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// The sink inputs the server has, each as whether it is corked ("yes" or "no").
std::vector<std::string> SinkInputsCorked() {
    std::vector<std::string> corked;
    FILE* list = popen("pactl list sink-inputs 2>/dev/null", "r");
    if (list == nullptr) return corked;
    char line[512];
    while (std::fgets(line, sizeof line, list) != nullptr) {
        const char* at = std::strstr(line, "Corked: ");
        if (at != nullptr) corked.emplace_back(at + 8, at + 8 + (std::strncmp(at + 8, "yes", 3) == 0 ? 3 : 2));
    }
    pclose(list);
    return corked;
}

class SdlPulseSound : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.Start(&error)) << error;
        server_.Export();
        unsetenv("SDL_AUDIODRIVER");
        ASSERT_TRUE(recording_.Start(server_.Address()));
        ASSERT_EQ(InitSound(), 1);
        ASSERT_TRUE(WaitUntil(&sdl::SoundStreamReady));
        ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
        cue_ = MixedCue();
        ASSERT_GT(cue_.size(), 64 * kFrameBytes) << SDL_GetError();
    }
    void TearDown() override {
        CloseEngine();
        EXPECT_EQ(LiveObjects(), 0);
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_CLIENTCONFIG");
    }
    // The server's stream is corked at the end of each sound: the engine then says nothing is playing.
    static bool Quiet() { return !sdl::SoundStreamPlaying(); }

    e2e::SoundServer server_;
    MonitorRecording recording_;
    Bytes cue_;
};

// Three cues, each after the one before has ended: each is heard whole on the program's one stream, which
// is corked between them; no device is opened and no thread is started for them.
TEST_F(SdlPulseSound, CuesPlayWholeOnOneStreamCorkedBetweenThem) {
    const int threads = ThreadsOfThisProcess();
    const std::uint32_t plays = sdl::SoundStreamPlays();
    const std::uint32_t openings = sdl::SoundDeviceOpenings();
    for (int play = 0; play < 3; ++play) {
        SCOPED_TRACE(play);
        ASSERT_TRUE(PlaySlot(0, 0));
        EXPECT_TRUE(sdl::SoundStreamPlaying());
        ASSERT_TRUE(WaitUntil(&SdlPulseSound::Quiet));
        EXPECT_EQ(SinkInputsCorked(), std::vector<std::string>{"yes"});
        EXPECT_EQ(ThreadsOfThisProcess(), threads);
        SDL_Delay(100);
    }
    EXPECT_EQ(sdl::SoundStreamPlays(), plays + 3);
    EXPECT_EQ(sdl::SoundDeviceOpenings(), openings);

    const Bytes heard = recording_.Stop();
    const std::vector<std::size_t> endings = Occurrences(heard, Ending(cue_));
    ASSERT_EQ(endings.size(), 3u);
    for (const std::size_t ending : endings) {
        EXPECT_GE(HeardBackFromEnding(heard, ending, cue_) + kMonitorMissesAtMost, cue_.size()) << ending;
    }
}

// A cue played while the one before is still heard cuts it off and is heard whole from its start.
TEST_F(SdlPulseSound, ASecondCueCutsOffTheFirst) {
    ASSERT_TRUE(PlaySlot(0, 0));
    SDL_Delay(60);
    ASSERT_TRUE(sdl::SoundStreamPlaying()) << "the first play ended before the second one";
    ASSERT_TRUE(PlaySlot(0, 0));
    ASSERT_TRUE(WaitUntil(&SdlPulseSound::Quiet));
    SDL_Delay(50);

    // Only the second play reached its ending; it was heard whole but for what the monitor misses of its
    // start (the flush rewinds the sink too), just after the first's 60 ms.
    const Bytes heard = recording_.Stop();
    const std::vector<std::size_t> endings = Occurrences(heard, Ending(cue_));
    ASSERT_EQ(endings.size(), 1u);
    const std::size_t whole = HeardBackFromEnding(heard, endings[0], cue_);
    EXPECT_GE(whole + kMonitorMissesAtMost, cue_.size());
    const std::size_t secondStart = endings[0] + Ending(cue_).size() - whole;
    std::size_t firstHeard = 0;
    while (firstHeard < secondStart && heard[firstHeard] == 0) ++firstHeard;
    EXPECT_LT(secondStart - firstHeard, cue_.size() / 2) << "the first play was not cut off";
    for (std::size_t at = endings[0] + Ending(cue_).size(); at < heard.size(); ++at) ASSERT_EQ(heard[at], 0) << at;
}

// A cue played while the quiet device is closing (a close made slow, as a sound server's is): the play
// returns without waiting for the close, and the cue is heard whole on the device opened again after it.
TEST_F(SdlDiskSound, ACuePlayedWhileTheDeviceClosesIsHeardWhole) {
    sdl::SetSoundIdleClose(kShortIdleCloseMs);
    sdl::SetSoundExtraCloseTime(300);
    ASSERT_EQ(FindOrLoadSound("seikai01.wav"), 0);
    const Bytes cue = MixedCue();
    ASSERT_GT(cue.size(), 64 * kFrameBytes) << SDL_GetError();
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
    EXPECT_TRUE(WaitUntilOpen());  // opened again by the close's end, for the cue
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
