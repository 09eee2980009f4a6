// The SDL2_mixer sound output: the audio device opened with a small buffer so that a cue is heard at once,
// wave files played as chunks on one channel, MIDI files as music through a General MIDI soundfont. One
// sound is heard at a time, as the performance's primary segment.
#include "platform/core/sound_com.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <climits>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace tovelmi {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBufferFrames = 512;  // about 12 ms
constexpr int kWaveChannel = 0;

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

struct SdlWave final : sound::PreparedSound {
    explicit SdlWave(Mix_Chunk* made) : chunk(made) {}
    ~SdlWave() override { Mix_FreeChunk(chunk); }
    Mix_Chunk* chunk;
};

// A song reads the file's bytes while it plays, so it keeps its own copy.
struct SdlMusic final : sound::PreparedSound {
    ~SdlMusic() override {
        if (music != nullptr) Mix_FreeMusic(music);
    }
    std::vector<unsigned char> bytes;
    Mix_Music* music = nullptr;
};

class SdlOutput final : public sound::SoundOutput {
public:
    bool Open() override {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        Mix_Init(MIX_INIT_MID);
        if (Mix_OpenAudio(kRate, AUDIO_S16SYS, kChannels, kBufferFrames) != 0) {
            Mix_Quit();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        return true;
    }

    void Close() override {
        Halt();
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool CanPlay(sound::FileKind kind) override {
        if (kind == sound::FileKind::Wave) return true;
        for (const char* font : kSoundFonts) {
            if (IsFile(font)) return Mix_SetSoundFonts(font) != 0;
        }
        return false;
    }

    std::shared_ptr<sound::PreparedSound> Prepare(sound::FileKind kind, const std::string&,
                                                  const std::vector<unsigned char>& bytes) override {
        if (bytes.size() > INT_MAX) return nullptr;
        const int size = static_cast<int>(bytes.size());
        if (kind == sound::FileKind::Wave) {
            Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), size), 1);
            if (chunk == nullptr) return nullptr;
            return std::make_shared<SdlWave>(chunk);
        }
        auto song = std::make_shared<SdlMusic>();
        song->bytes = bytes;
        song->music = Mix_LoadMUSType_RW(SDL_RWFromConstMem(song->bytes.data(), size), MUS_MID, 1);
        if (song->music == nullptr) return nullptr;
        return song;
    }

    // A chunk started on the channel replaces the one playing there at once, with no silent buffer between.
    bool Start(const std::shared_ptr<sound::PreparedSound>& sound, DWORD repeats) override {
        const int loops = repeats == DMUS_SEG_REPEAT_INFINITE ? -1
                          : repeats > INT_MAX - 1          ? INT_MAX - 1
                                                            : static_cast<int>(repeats);
        bool started = false;
        if (auto* wave = dynamic_cast<SdlWave*>(sound.get())) {
            Mix_HaltMusic();
            started = Mix_PlayChannel(kWaveChannel, wave->chunk, loops) >= 0;
        } else if (auto* song = dynamic_cast<SdlMusic*>(sound.get())) {
            Mix_HaltChannel(kWaveChannel);
            started = Mix_PlayMusic(song->music, loops) == 0;
        }
        if (!started) {
            Halt();
            return false;
        }
        current_ = sound;
        return true;
    }

    void Halt() override {
        Mix_HaltChannel(kWaveChannel);
        Mix_HaltMusic();
        current_.reset();
    }

    // A sound that has ended is let go here, on the program's thread, rather than in the mixer's callback.
    bool Playing() override {
        if (current_ != nullptr && Mix_Playing(kWaveChannel) == 0 && Mix_PlayingMusic() == 0) current_.reset();
        return current_ != nullptr;
    }

private:
    std::shared_ptr<sound::PreparedSound> current_;
};

}  // namespace

// Never destroyed: at exit the engine's performance still holds the device, and SDL may be gone already.
sound::SoundOutput& sound::BackendSoundOutput() {
    static SdlOutput& output = *new SdlOutput;
    return output;
}

}  // namespace tovelmi
