// SPDX-License-Identifier: MIT
// The desktop's sound output. Wave files are decoded and converted once, when they are loaded, to 16-bit
// stereo at 44.1 kHz. Where a PulseAudio server answers they are played on one stream of its own, corked
// between sounds (sound_pulse.cpp); elsewhere (another SDL audio driver, or before the server has answered)
// through SDL's own audio, whose callback copies the sound heard into each buffer. MIDI files are songs
// played by SDL2_mixer through a General MIDI soundfont; that library (and the synthesiser chain it pulls in)
// is loaded only when the first song is loaded. One sound is heard at a time, as the performance's primary
// segment.
//
// No device call that may wait on the sound server runs on the program's thread. For SDL's audio a worker
// thread starts SDL's audio when a sound first needs it, opens the device for the sound, pauses its callback
// once the sound has ended and closes the device after a short quiet: while open, even paused, SDL's audio
// thread feeds the server silence for every buffer. A sound played meanwhile is started by the worker.
//
// Locking: `mutex_` guards the state shared by the program's thread, the worker and SDL's audio thread.
// The device's callback only tries it (and gives silence for that buffer when it is taken), since the
// program's thread holds it while pausing or resuming the device, which waits for the callback's own lock.
#include "platform/core/sound_com.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sound_pulse.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace tovelmi {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrameBytes = 4;  // signed 16-bit stereo
// 5.8 ms. On the open device a cue is heard within about two buffers (the callback's next run, then SDL's
// PulseAudio stream, whose target length is one buffer).
constexpr int kBufferFrames = 256;
// Quiet time after which SDL's open device is closed: cues in quick succession find it open.
constexpr std::uint32_t kDefaultIdleCloseMs = 250;

constexpr const char* kMixerLibrary = "libSDL2_mixer-2.0.so.0";
constexpr const char* kAlsaLibrary = "libasound.so.2";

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

SDL_RWops* ReadBytes(const std::vector<unsigned char>& bytes) {
    return SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
}

// alsa-lib reports every card it cannot find on stderr, which SDL's probe of its drivers provokes on a
// machine without sound. The library SDL loads is the one loaded here (same soname), so its error handler
// is set to one that says nothing.
void QuietAlsaHandler(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    void* alsa = dlopen(kAlsaLibrary, RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) set(QuietAlsaHandler);
    // Kept loaded: the handler must stay in place for SDL's later use of the library.
}

// The functions of SDL2_mixer that songs use, resolved from the library loaded at run time.
struct MixerApi {
    decltype(&Mix_Init) Init = nullptr;
    decltype(&Mix_Quit) Quit = nullptr;
    decltype(&Mix_OpenAudio) OpenAudio = nullptr;
    decltype(&Mix_CloseAudio) CloseAudio = nullptr;
    decltype(&Mix_SetSoundFonts) SetSoundFonts = nullptr;
    decltype(&Mix_LoadMUSType_RW) LoadMUSType_RW = nullptr;
    decltype(&Mix_FreeMusic) FreeMusic = nullptr;
    decltype(&Mix_PlayMusic) PlayMusic = nullptr;
    decltype(&Mix_HaltMusic) HaltMusic = nullptr;
    decltype(&Mix_PlayingMusic) PlayingMusic = nullptr;

    // False, with nothing kept, unless the library is there and has every function.
    bool Load() {
        if (library_ != nullptr) return true;
        void* library = SDL_LoadObject(kMixerLibrary);
        if (library == nullptr) return false;
        const bool found = Resolve(library, Init, "Mix_Init") && Resolve(library, Quit, "Mix_Quit") &&
                           Resolve(library, OpenAudio, "Mix_OpenAudio") &&
                           Resolve(library, CloseAudio, "Mix_CloseAudio") &&
                           Resolve(library, SetSoundFonts, "Mix_SetSoundFonts") &&
                           Resolve(library, LoadMUSType_RW, "Mix_LoadMUSType_RW") &&
                           Resolve(library, FreeMusic, "Mix_FreeMusic") &&
                           Resolve(library, PlayMusic, "Mix_PlayMusic") &&
                           Resolve(library, HaltMusic, "Mix_HaltMusic") &&
                           Resolve(library, PlayingMusic, "Mix_PlayingMusic");
        if (!found) {
            *this = MixerApi{};
            SDL_UnloadObject(library);
            return false;
        }
        library_ = library;
        return true;
    }

private:
    template <typename Function>
    static bool Resolve(void* library, Function& function, const char* name) {
        function = reinterpret_cast<Function>(SDL_LoadFunction(library, name));
        return function != nullptr;
    }
    void* library_ = nullptr;  // kept loaded for the life of the process once found
};

// A wave file's samples in the device's format.
struct SdlWave final : sound::PreparedSound {
    std::vector<Uint8> samples;
};

// A song reads the file's bytes while it plays, so it keeps its own copy.
struct SdlMusic final : sound::PreparedSound {
    ~SdlMusic() override;
    std::vector<unsigned char> bytes;
    Mix_Music* music = nullptr;  // null while the mixer's device is closed
};

// Decodes a wave file (any encoding SDL reads) and converts it to the device's format; false when it cannot.
bool Decode(const std::vector<unsigned char>& bytes, std::vector<Uint8>& samples) {
    SDL_AudioSpec spec{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV_RW(ReadBytes(bytes), 1, &spec, &data, &length) == nullptr) return false;
    SDL_AudioCVT convert{};
    const int built = SDL_BuildAudioCVT(&convert, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, kChannels, kRate);
    bool done = built >= 0;
    if (done && built == 0) {
        samples.assign(data, data + length);
    } else if (done) {
        convert.len = static_cast<int>(length);
        std::vector<Uint8> buffer(static_cast<std::size_t>(length) * static_cast<std::size_t>(convert.len_mult));
        if (length > 0) std::memcpy(buffer.data(), data, length);
        convert.buf = buffer.data();
        done = SDL_ConvertAudio(&convert) == 0;
        if (done) {
            buffer.resize(static_cast<std::size_t>(convert.len_cvt));
            samples = std::move(buffer);
        }
    }
    SDL_FreeWAV(data);
    samples.resize(samples.size() / kFrameBytes * kFrameBytes);
    return done;
}

class SdlOutput final : public sound::SoundOutput {
public:
    // Never destroyed: at exit the engine's performance still holds the device, and SDL may be gone already.
    static SdlOutput& Instance() {
        static SdlOutput& output = *new SdlOutput;
        return output;
    }

    // Starts connecting to a PulseAudio server and returns at once; SDL's audio is started on the worker
    // when a sound needs it. Whether there is a device is learnt when the first sound is played.
    bool Open() override {
        std::lock_guard lock(mutex_);
        if (initialised_) return false;
        // Audio devices coming and going are of no interest here, and would only wake the program's thread.
        SDL_EventState(SDL_AUDIODEVICEADDED, SDL_IGNORE);
        SDL_EventState(SDL_AUDIODEVICEREMOVED, SDL_IGNORE);
        initialised_ = true;
        audio_ = Audio::Off;
        stop_ = false;
        if (sdl::PulseAllowed()) pulse_.Connect();
        return true;
    }

    void Close() override {
        {
            std::lock_guard lock(mutex_);
            if (!initialised_) return;
            stop_ = true;
            wake_.notify_all();
        }
        pulse_.Disconnect();
        if (worker_.joinable()) worker_.join();  // the worker closes the device on its way out
        std::lock_guard lock(mutex_);
        if (mixerOpen_) {
            mixer_.HaltMusic();
            for (SdlMusic* song : songs_) {
                if (song->music != nullptr) mixer_.FreeMusic(song->music);
                song->music = nullptr;
            }
            mixer_.CloseAudio();
            mixer_.Quit();
            mixerOpen_ = false;
        }
        current_.reset();
        song_ = nullptr;
        if (audio_ == Audio::Ready) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_ = Audio::Off;
        initialised_ = false;
    }

    bool CanPlay(sound::FileKind kind) override {
        if (kind == sound::FileKind::Wave) return true;
        std::lock_guard lock(mutex_);
        for (const char* font : kSoundFonts) {
            if (!IsFile(font)) continue;
            soundFont_ = font;
            return true;
        }
        return false;
    }

    std::shared_ptr<sound::PreparedSound> Prepare(sound::FileKind kind, const std::string&,
                                                  const std::vector<unsigned char>& bytes) override {
        if (bytes.size() > INT_MAX) return nullptr;
        if (kind == sound::FileKind::Wave) {
            auto wave = std::make_shared<SdlWave>();
            if (!Decode(bytes, wave->samples)) return nullptr;
            return wave;
        }
        std::unique_lock lock(mutex_);
        StartWorker();
        if (!OpenMixer(lock)) return nullptr;
        auto song = std::make_shared<SdlMusic>();
        song->bytes = bytes;
        song->music = mixer_.LoadMUSType_RW(ReadBytes(song->bytes), MUS_MID, 1);
        if (song->music == nullptr) return nullptr;
        songs_.push_back(song.get());
        return song;
    }

    // A sound started replaces the one heard at once, with no silent buffer between.
    bool Start(const std::shared_ptr<sound::PreparedSound>& sound, DWORD repeats) override {
        const int loops = repeats == DMUS_SEG_REPEAT_INFINITE ? -1
                          : repeats > INT_MAX - 1          ? INT_MAX - 1
                                                            : static_cast<int>(repeats);
        std::lock_guard lock(mutex_);
        if (!initialised_) return false;
        if (auto* song = dynamic_cast<SdlMusic*>(sound.get())) {
            StopWave();
            pulse_.Halt();
            if (!mixerOpen_ || song->music == nullptr || mixer_.PlayMusic(song->music, loops) != 0) {
                song_ = nullptr;
                return false;
            }
            song_ = sound;
            return true;
        }
        auto wave = std::dynamic_pointer_cast<SdlWave>(sound);
        if (wave == nullptr) return false;
        if (mixerOpen_) mixer_.HaltMusic();
        song_ = nullptr;
        if (pulse_.Ready()) {
            StopWave();
            // The samples are kept alive by the wave they belong to.
            return pulse_.Play(std::shared_ptr<const std::vector<Uint8>>(wave, &wave->samples), loops);
        }
        pulse_.Halt();
        StartWorker();
        if (audio_ == Audio::Failed) return false;
        current_ = std::move(wave);
        position_ = 0;
        loops_ = loops;
        ended_ = false;
        if (device_ != 0 && paused_) {
            SDL_PauseAudioDevice(device_, 0);
            paused_ = false;
        }
        wake_.notify_all();  // the worker opens the device if it is not open
        return true;
    }

    void Halt() override {
        std::lock_guard lock(mutex_);
        if (mixerOpen_) mixer_.HaltMusic();
        song_ = nullptr;
        StopWave();
        pulse_.Halt();
    }

    // A sound that has ended is let go here, on the program's thread, rather than in the callback.
    bool Playing() override {
        std::lock_guard lock(mutex_);
        if (current_ != nullptr && ended_) current_.reset();
        if (song_ != nullptr && (!mixerOpen_ || mixer_.PlayingMusic() == 0)) song_ = nullptr;
        return current_ != nullptr || song_ != nullptr || pulse_.Playing();
    }

    // For the tests.
    void SetIdleClose(std::uint32_t milliseconds) {
        std::lock_guard lock(mutex_);
        idleCloseMs_ = milliseconds;
        wake_.notify_all();
    }
    void SetExtraCloseTime(std::uint32_t milliseconds) {
        std::lock_guard lock(mutex_);
        extraCloseMs_ = milliseconds;
    }
    bool Closing() {
        std::lock_guard lock(mutex_);
        return closing_;
    }
    bool DeviceOpen() {
        std::lock_guard lock(mutex_);
        return device_ != 0;
    }
    bool Heard() {
        std::lock_guard lock(mutex_);
        return current_ != nullptr && !ended_;
    }
    std::uint32_t Openings() { return openings_.load(); }
    sdl::PulseOutput& Pulse() { return pulse_; }
    void SetObserver(void (*observer)(const std::uint8_t*, int)) { observer_.store(observer); }

    void Forget(SdlMusic* song) {
        std::lock_guard lock(mutex_);
        songs_.erase(std::remove(songs_.begin(), songs_.end(), song), songs_.end());
        if (song->music != nullptr && mixerOpen_) mixer_.FreeMusic(song->music);
        song->music = nullptr;
    }

private:
    enum class Audio { Off, Starting, Ready, Failed };

    // With the lock held.
    void StopWave() {
        current_.reset();
        ended_ = false;
        wake_.notify_all();  // the worker pauses the device
    }

    bool WantsDevice() const { return current_ != nullptr && !ended_; }

    // SDL's audio is started on the worker the first time a sound needs it.
    void StartWorker() {
        if (worker_.joinable() || stop_) return;
        audio_ = Audio::Starting;
        worker_ = std::thread([this] { Run(); });
    }

    // The mixer's own device, opened for the first song and kept until the facility closes.
    bool OpenMixer(std::unique_lock<std::recursive_mutex>& lock) {
        if (mixerOpen_) return true;
        wake_.wait(lock, [this] { return audio_ != Audio::Starting; });  // SDL's audio is started
        if (audio_ != Audio::Ready || !mixer_.Load()) return false;
        mixer_.Init(MIX_INIT_MID);
        if (mixer_.OpenAudio(kRate, AUDIO_S16SYS, kChannels, kBufferFrames) != 0) {
            mixer_.Quit();
            return false;
        }
        if (!soundFont_.empty()) mixer_.SetSoundFonts(soundFont_.c_str());
        mixerOpen_ = true;
        return true;
    }

    static void SDLCALL Fill(void* self, Uint8* stream, int length) { static_cast<SdlOutput*>(self)->Mix(stream, length); }

    // On SDL's audio thread.
    void Mix(Uint8* stream, int length) {
        int written = 0;
        {
            std::unique_lock lock(mutex_, std::try_to_lock);
            if (lock.owns_lock() && WantsDevice()) {
                const std::vector<Uint8>& samples = current_->samples;
                while (written < length) {
                    if (position_ >= samples.size()) {
                        if (loops_ == 0 || samples.empty()) break;
                        if (loops_ > 0) --loops_;
                        position_ = 0;
                    }
                    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length - written),
                                                                    samples.size() - position_);
                    std::memcpy(stream + written, samples.data() + position_, count);
                    position_ += count;
                    written += static_cast<int>(count);
                }
                if (position_ >= samples.size() && loops_ == 0) {
                    ended_ = true;
                    wake_.notify_all();
                }
            }
        }
        std::memset(stream + written, 0, static_cast<std::size_t>(length - written));
        if (auto* observer = observer_.load()) observer(stream, length);
    }

    // The worker: starts SDL's audio, then opens, pauses and closes the device as sounds come and go.
    void Run() {
        SilenceAlsa();
        const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        std::unique_lock lock(mutex_);
        audio_ = started ? Audio::Ready : Audio::Failed;
        wake_.notify_all();
        if (!started) {
            current_.reset();
            return;
        }
        while (!stop_) {
            if (device_ == 0 && WantsDevice()) {
                lock.unlock();
                SDL_AudioSpec wanted{};
                wanted.freq = kRate;
                wanted.format = AUDIO_S16SYS;
                wanted.channels = kChannels;
                wanted.samples = kBufferFrames;
                wanted.callback = &Fill;
                wanted.userdata = this;
                SDL_AudioSpec obtained{};
                const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
                lock.lock();
                if (device == 0) {
                    ended_ = true;  // no device: the sound is not heard
                    continue;
                }
                ++openings_;
                device_ = device;
                paused_ = true;
                quietSince_ = Clock::now();
                if (WantsDevice() && !stop_) {
                    SDL_PauseAudioDevice(device_, 0);
                    paused_ = false;
                }
                continue;
            }
            if (device_ != 0 && !paused_ && !WantsDevice()) {
                SDL_PauseAudioDevice(device_, 1);
                paused_ = true;
                quietSince_ = Clock::now();
            }
            if (device_ != 0 && paused_) {
                const auto deadline = quietSince_ + std::chrono::milliseconds(idleCloseMs_);
                if (Clock::now() >= deadline) {
                    CloseDevice(lock);
                    continue;
                }
                wake_.wait_until(lock, deadline);
                continue;
            }
            wake_.wait(lock);
        }
        if (device_ != 0) CloseDevice(lock);
    }

    // Closes the device without the lock, so that the callback and the program's thread never wait for it.
    void CloseDevice(std::unique_lock<std::recursive_mutex>& lock) {
        const SDL_AudioDeviceID device = device_;
        device_ = 0;
        paused_ = true;
        closing_ = true;
        const std::uint32_t extra = extraCloseMs_;
        lock.unlock();
        SDL_CloseAudioDevice(device);
        if (extra != 0) SDL_Delay(extra);
        lock.lock();
        closing_ = false;
    }

    using Clock = std::chrono::steady_clock;

    // Recursive: letting go of a song inside a locked call runs its destructor, which locks again.
    std::recursive_mutex mutex_;
    std::condition_variable_any wake_;  // the worker's: a sound started or stopped, the facility closing
    std::thread worker_;
    bool initialised_ = false;  // between a successful Open and Close
    bool stop_ = false;
    Audio audio_ = Audio::Off;
    SDL_AudioDeviceID device_ = 0;  // 0 while closed
    bool paused_ = true;
    bool closing_ = false;  // the worker is closing the device, without the lock
    std::shared_ptr<SdlWave> current_;
    std::size_t position_ = 0;  // in current_'s samples
    int loops_ = 0;             // plays still to come; -1: until stopped
    bool ended_ = false;        // the callback has played current_ to its end
    Clock::time_point quietSince_;
    std::uint32_t idleCloseMs_ = kDefaultIdleCloseMs;
    std::uint32_t extraCloseMs_ = 0;  // for tests: a close as slow as a sound server's
    std::atomic<std::uint32_t> openings_{0};
    std::atomic<void (*)(const std::uint8_t*, int)> observer_{nullptr};

    sdl::PulseOutput pulse_;
    MixerApi mixer_;
    bool mixerOpen_ = false;
    std::string soundFont_;
    std::vector<SdlMusic*> songs_;  // the songs alive, to let go of their decoders when the mixer closes
    std::shared_ptr<sound::PreparedSound> song_;  // the song last started
};

SdlMusic::~SdlMusic() { SdlOutput::Instance().Forget(this); }

}  // namespace

sound::SoundOutput& sound::BackendSoundOutput() { return SdlOutput::Instance(); }

void sdl::SetSoundIdleClose(std::uint32_t milliseconds) { SdlOutput::Instance().SetIdleClose(milliseconds); }

void sdl::SetSoundExtraCloseTime(std::uint32_t milliseconds) { SdlOutput::Instance().SetExtraCloseTime(milliseconds); }

bool sdl::SoundDeviceClosing() { return SdlOutput::Instance().Closing(); }

bool sdl::SoundDeviceOpen() { return SdlOutput::Instance().DeviceOpen(); }

bool sdl::SoundHeard() { return SdlOutput::Instance().Heard(); }

std::uint32_t sdl::SoundDeviceOpenings() { return SdlOutput::Instance().Openings(); }

void sdl::SetSoundObserver(void (*observer)(const std::uint8_t* samples, int length)) {
    SdlOutput::Instance().SetObserver(observer);
}

bool sdl::SoundStreamReady() { return SdlOutput::Instance().Pulse().Ready(); }

bool sdl::SoundStreamPlaying() { return SdlOutput::Instance().Pulse().Playing(); }

std::uint32_t sdl::SoundStreamPlays() { return SdlOutput::Instance().Pulse().Plays(); }

}  // namespace tovelmi
