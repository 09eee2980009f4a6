// SPDX-License-Identifier: MIT
// The SDL2_mixer sound output: the audio device opened with a small buffer so that a cue is heard at once,
// wave files played as chunks on one channel, MIDI files as music through a General MIDI soundfont. One
// sound is heard at a time, as the performance's primary segment.
//
// SDL's audio thread wakes for every buffer as long as the device is open, paused or not, so the device is
// open only while sound is wanted: the set-up opens it once to learn that there is one and closes it again,
// loading or playing a sound opens it, and a one-shot timer on SDL's timer thread closes it once nothing
// has been heard for a moment (each cue has a device of its own, unless the next one comes first). A mutex guards every mixer call, as the timer's thread makes some.
// Closing the device takes a while (the sound server's stream is drained), so the timer's thread does it
// without the mutex: meanwhile the program's thread makes no mixer call and never waits for it, and a cue
// played then is started by the timer's thread as soon as the device is open again.
// Chunks outlive the device (they are plain sample buffers in its format) and are converted again only if
// it comes back in another format; songs hold decoder state made for the open device, so they are let go
// before it closes and loaded again from their bytes when next played.
#include "platform/core/sound_com.h"
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tovelmi {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
// 5.8 ms. A cue is heard about 2 ms after its frame on a freshly opened device, whose first buffer is mixed
// at once; on one already open, within about two buffers (the mixer's next callback, then SDL's PulseAudio
// stream, whose target length is one buffer). Closing waits two buffers for the stream to drain, so a
// smaller buffer closes sooner too, and a cue played meanwhile waits less.
constexpr int kBufferFrames = 256;
constexpr int kWaveChannel = 0;
// The device closes as soon as a sound has ended: while open, SDL's audio thread wakes a few times for
// every buffer (about 440 times a second at this size), heard or not, whereas opening again costs about
// 2 ms on the program's thread and delays no frame.
constexpr Uint32 kDefaultIdleCloseMs = 20;
// How often the timer looks again while a sound is still heard.
constexpr Uint32 kRecheckMs = 20;

// Where Debian's General MIDI soundfonts are installed.
constexpr const char* kSoundFonts[] = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};

bool IsFile(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

struct DeviceFormat {
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    bool operator==(const DeviceFormat&) const = default;
};

// Held by every mixer call, on the program's thread and on the timer's. Recursive: letting go of a sound
// inside a locked call frees its chunk or song, which locks again.
std::recursive_mutex& MixerLock() {
    static std::recursive_mutex& lock = *new std::recursive_mutex;
    return lock;
}

SDL_RWops* ReadBytes(const std::vector<unsigned char>& bytes) {
    return SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
}

// Waits, with the mixer lock given up meanwhile, until no close of the device is under way.
void WaitWhileClosing(std::unique_lock<std::recursive_mutex>& lock);

// A wave file's samples as a chunk in the format of the device when it was made.
struct SdlWave final : sound::PreparedSound {
    explicit SdlWave(const std::vector<unsigned char>& file) : bytes(file) {}
    ~SdlWave() override {
        std::unique_lock lock(MixerLock());
        WaitWhileClosing(lock);
        if (chunk != nullptr) Mix_FreeChunk(chunk);
    }
    std::vector<unsigned char> bytes;
    Mix_Chunk* chunk = nullptr;
    DeviceFormat format;  // that of `chunk`
};

// A song reads the file's bytes while it plays, so it keeps its own copy.
struct SdlMusic final : sound::PreparedSound {
    ~SdlMusic() override;
    std::vector<unsigned char> bytes;
    Mix_Music* music = nullptr;  // null while the device is closed
};

class SdlOutput final : public sound::SoundOutput {
public:
    // Never destroyed: at exit the engine's performance still holds the device, and SDL may be gone already.
    static SdlOutput& Instance() {
        static SdlOutput& output = *new SdlOutput;
        return output;
    }

    bool Open() override {
        std::lock_guard lock(MixerLock());
        if (initialised_) return false;
        // Audio devices coming and going are of no interest here, and would only wake the program's thread.
        SDL_EventState(SDL_AUDIODEVICEADDED, SDL_IGNORE);
        SDL_EventState(SDL_AUDIODEVICEREMOVED, SDL_IGNORE);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER) != 0) return false;
        Mix_Init(MIX_INIT_MID);
        if (!OpenDevice()) {
            Mix_Quit();
            SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER);
            return false;
        }
        CloseDevice();
        initialised_ = true;
        return true;
    }

    void Close() override {
        SDL_TimerID timer = 0;
        {
            std::unique_lock lock(MixerLock());
            if (!initialised_) return;
            WaitWhileClosing(lock);
            initialised_ = false;
            timer = timer_;
            timer_ = 0;
            ++timerSession_;
            CloseDevice();
            Mix_Quit();
        }
        // Unlocked, so that a timer call waiting for the lock can finish and the timer's thread can end.
        if (timer != 0) SDL_RemoveTimer(timer);
        SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER);
    }

    bool CanPlay(sound::FileKind kind) override {
        if (kind == sound::FileKind::Wave) return true;
        std::lock_guard lock(MixerLock());
        for (const char* font : kSoundFonts) {
            if (!IsFile(font)) continue;
            soundFont_ = font;
            return Mix_SetSoundFonts(font) != 0;
        }
        return false;
    }

    // Opens the device: a sound is loaded just before it is first played.
    std::shared_ptr<sound::PreparedSound> Prepare(sound::FileKind kind, const std::string&,
                                                  const std::vector<unsigned char>& bytes) override {
        if (bytes.size() > INT_MAX) return nullptr;
        std::unique_lock lock(MixerLock());
        WaitWhileClosing(lock);  // a sound is converted to the format of the open device
        if (!EnsureOpen()) return nullptr;
        KeepOpen();
        if (kind == sound::FileKind::Wave) {
            auto wave = std::make_shared<SdlWave>(bytes);
            if (!Convert(*wave)) return nullptr;
            return wave;
        }
        auto song = std::make_shared<SdlMusic>();
        song->bytes = bytes;
        if (!Load(*song)) return nullptr;
        songs_.push_back(song.get());
        return song;
    }

    // A chunk started on the channel replaces the one playing there at once, with no silent buffer between.
    bool Start(const std::shared_ptr<sound::PreparedSound>& sound, DWORD repeats) override {
        const int loops = repeats == DMUS_SEG_REPEAT_INFINITE ? -1
                          : repeats > INT_MAX - 1          ? INT_MAX - 1
                                                            : static_cast<int>(repeats);
        std::lock_guard lock(MixerLock());
        if (closing_) {
            // Started by the timer's thread once the device is open again.
            pending_ = sound;
            pendingLoops_ = loops;
            current_ = sound;
            return true;
        }
        return StartNow(sound, loops);
    }

    void Halt() override {
        std::lock_guard lock(MixerLock());
        pending_.reset();
        if (open_) {
            Mix_HaltChannel(kWaveChannel);
            Mix_HaltMusic();
        }
        current_.reset();
    }

    // A sound that has ended is let go here, on the program's thread, rather than in the mixer's callback.
    bool Playing() override {
        std::lock_guard lock(MixerLock());
        if (closing_) return pending_ != nullptr;
        if (current_ != nullptr && !Heard()) current_.reset();
        return current_ != nullptr;
    }

    void SetIdleClose(Uint32 milliseconds) {
        std::lock_guard lock(MixerLock());
        idleCloseMs_ = milliseconds;
    }

    void Forget(SdlMusic* song) {
        std::lock_guard lock(MixerLock());
        songs_.erase(std::remove(songs_.begin(), songs_.end(), song), songs_.end());
    }

    bool Closing() const { return closing_; }

    void SetExtraCloseTime(Uint32 milliseconds) {
        std::lock_guard lock(MixerLock());
        extraCloseMs_ = milliseconds;
    }

    bool ClosingNow() {
        std::lock_guard lock(MixerLock());
        return closing_;
    }

private:
    // All below run with the lock held.

    bool StartNow(const std::shared_ptr<sound::PreparedSound>& sound, int loops) {
        bool started = false;
        if (EnsureOpen()) {
            KeepOpen();
            if (auto* wave = dynamic_cast<SdlWave*>(sound.get())) {
                Mix_HaltMusic();
                started = (wave->format == format_ || Convert(*wave)) &&
                          Mix_PlayChannel(kWaveChannel, wave->chunk, loops) >= 0;
            } else if (auto* song = dynamic_cast<SdlMusic*>(sound.get())) {
                Mix_HaltChannel(kWaveChannel);
                started = (song->music != nullptr || Load(*song)) && Mix_PlayMusic(song->music, loops) == 0;
            }
        }
        if (!started) {
            if (open_) {
                Mix_HaltChannel(kWaveChannel);
                Mix_HaltMusic();
            }
            current_.reset();
            return false;
        }
        current_ = sound;
        return true;
    }

    bool OpenDevice() {
        if (Mix_OpenAudio(kRate, AUDIO_S16SYS, kChannels, kBufferFrames) != 0) return false;
        Mix_QuerySpec(&format_.rate, &format_.format, &format_.channels);
        open_ = true;
        if (!soundFont_.empty()) Mix_SetSoundFonts(soundFont_.c_str());
        return true;
    }

    bool EnsureOpen() { return open_ || (initialised_ && OpenDevice()); }

    // Everything of a close but the slow end, Mix_CloseAudio, which the caller makes next.
    void PrepareClose() {
        Mix_HaltChannel(kWaveChannel);
        Mix_HaltMusic();
        for (SdlMusic* song : songs_) {
            if (song->music != nullptr) Mix_FreeMusic(song->music);
            song->music = nullptr;
        }
        open_ = false;
        current_.reset();
    }

    void CloseDevice() {
        if (!open_) return;
        PrepareClose();
        Mix_CloseAudio();
    }

    bool Heard() const { return open_ && (Mix_Playing(kWaveChannel) != 0 || Mix_PlayingMusic() != 0); }

    bool Convert(SdlWave& wave) {
        Mix_Chunk* chunk = Mix_LoadWAV_RW(ReadBytes(wave.bytes), 1);
        if (chunk == nullptr) return false;
        if (wave.chunk != nullptr) Mix_FreeChunk(wave.chunk);
        wave.chunk = chunk;
        wave.format = format_;
        return true;
    }

    static bool Load(SdlMusic& song) {
        song.music = Mix_LoadMUSType_RW(ReadBytes(song.bytes), MUS_MID, 1);
        return song.music != nullptr;
    }

    // The device stays open until nothing has been heard for `idleCloseMs_` from now; the timer is armed if
    // it is not already.
    void KeepOpen() {
        quietSince_ = SDL_GetTicks64();
        if (timer_ != 0) return;
        ++timerSession_;
        timer_ = SDL_AddTimer(std::max<Uint32>(idleCloseMs_, 1), &OnTimer,
                              reinterpret_cast<void*>(timerSession_));
    }

    // On SDL's timer thread. Returns the delay to the next look, 0 when the timer is done.
    static Uint32 SDLCALL OnTimer(Uint32, void* session) {
        SdlOutput& output = Instance();
        std::unique_lock lock(MixerLock());
        // A timer of an earlier set-up, cancelled while this call waited for the lock.
        if (reinterpret_cast<std::uintptr_t>(session) != output.timerSession_) return 0;
        const Uint64 now = SDL_GetTicks64();
        if (output.Heard()) {
            output.quietSince_ = now;
            return std::max<Uint32>(std::min(kRecheckMs, output.idleCloseMs_), 1);
        }
        const Uint64 quiet = now - output.quietSince_;
        if (quiet < output.idleCloseMs_) return static_cast<Uint32>(output.idleCloseMs_ - quiet);
        output.timer_ = 0;
        if (!output.open_) return 0;
        output.PrepareClose();
        output.closing_ = true;
        const Uint32 extraCloseMs = output.extraCloseMs_;
        lock.unlock();
        Mix_CloseAudio();
        if (extraCloseMs != 0) SDL_Delay(extraCloseMs);
        lock.lock();
        output.closing_ = false;
        // A cue played during the close starts now, on a freshly opened device (which arms a new timer).
        if (output.pending_ != nullptr) {
            std::shared_ptr<sound::PreparedSound> sound = std::move(output.pending_);
            output.pending_.reset();
            output.StartNow(sound, output.pendingLoops_);
        }
        return 0;
    }

    bool initialised_ = false;  // between a successful Open and Close
    bool open_ = false;         // the device is open
    DeviceFormat format_;       // of the device when last opened
    std::string soundFont_;
    std::vector<SdlMusic*> songs_;  // the songs alive, to let go of their decoders when the device closes
    std::shared_ptr<sound::PreparedSound> current_;
    bool closing_ = false;  // the timer's thread is in Mix_CloseAudio, without the lock
    std::shared_ptr<sound::PreparedSound> pending_;  // played during the close
    int pendingLoops_ = 0;
    Uint32 extraCloseMs_ = 0;  // for tests: a close as slow as a sound server's
    Uint32 idleCloseMs_ = kDefaultIdleCloseMs;
    Uint64 quietSince_ = 0;  // SDL ticks of the last load, play or look that found a sound heard
    SDL_TimerID timer_ = 0;
    std::uintptr_t timerSession_ = 0;  // tells the armed timer from cancelled ones
};

void WaitWhileClosing(std::unique_lock<std::recursive_mutex>& lock) {
    while (SdlOutput::Instance().Closing()) {
        lock.unlock();
        SDL_Delay(1);
        lock.lock();
    }
}

SdlMusic::~SdlMusic() {
    std::unique_lock lock(MixerLock());
    WaitWhileClosing(lock);
    SdlOutput::Instance().Forget(this);
    if (music != nullptr) Mix_FreeMusic(music);
}

}  // namespace

sound::SoundOutput& sound::BackendSoundOutput() { return SdlOutput::Instance(); }

void sdl::SetSoundIdleClose(std::uint32_t milliseconds) { SdlOutput::Instance().SetIdleClose(milliseconds); }

void sdl::SetSoundExtraCloseTime(std::uint32_t milliseconds) { SdlOutput::Instance().SetExtraCloseTime(milliseconds); }

bool sdl::SoundDeviceClosing() { return SdlOutput::Instance().ClosingNow(); }

}  // namespace tovelmi
