// SPDX-License-Identifier: MIT
// The Web Audio sound output: one AudioContext, each wave file decoded once when it is loaded, and one
// buffer source heard at a time, a new start cutting off the one before. Browsers keep a new context
// suspended until the page has been used; the page resumes it on the first key-down. Without Web Audio
// there is no device and the game plays silently. MIDI files are not played.
#include "platform/core/sound_com.h"

#include <emscripten.h>

namespace tovelmi {
namespace {

EM_JS(int, WebOpenAudio, (), { return TovelmiWeb.openAudio(); });
EM_JS(void, WebCloseAudio, (), { TovelmiWeb.closeAudio(); });
EM_JS(int, WebPrepareSound, (const unsigned char* bytes, int length), { return TovelmiWeb.prepareSound(bytes, length); });
EM_JS(int, WebStartSound, (int index, int loop), { return TovelmiWeb.startSound(index, loop); });
EM_JS(void, WebHaltSound, (), { TovelmiWeb.haltAudio(); });
EM_JS(int, WebSoundPlaying, (), { return TovelmiWeb.soundPlaying(); });

struct WebSound final : sound::PreparedSound {
    explicit WebSound(int index) : index(index) {}
    int index;  // in the page's table of decoded buffers
};

class WebOutput final : public sound::SoundOutput {
public:
    bool Open() override {
        if (open_) return false;
        open_ = WebOpenAudio() != 0;
        return open_;
    }

    void Close() override {
        if (!open_) return;
        WebCloseAudio();
        open_ = false;
    }

    bool CanPlay(sound::FileKind kind) override { return kind == sound::FileKind::Wave; }

    std::shared_ptr<sound::PreparedSound> Prepare(sound::FileKind kind, const std::string&,
                                                  const std::vector<unsigned char>& bytes) override {
        if (!open_ || kind != sound::FileKind::Wave || bytes.empty() || bytes.size() > 0x7FFFFFFFu) return nullptr;
        const int index = WebPrepareSound(bytes.data(), static_cast<int>(bytes.size()));
        if (index < 0) return nullptr;
        return std::make_shared<WebSound>(index);
    }

    // Repeats are heard only as "until stopped"; a wave played a counted number of times plays once.
    bool Start(const std::shared_ptr<sound::PreparedSound>& sound, DWORD repeats) override {
        auto* wave = dynamic_cast<WebSound*>(sound.get());
        if (!open_ || wave == nullptr) return false;
        return WebStartSound(wave->index, repeats == DMUS_SEG_REPEAT_INFINITE ? 1 : 0) != 0;
    }

    void Halt() override {
        if (open_) WebHaltSound();
    }

    bool Playing() override { return open_ && WebSoundPlaying() != 0; }

private:
    bool open_ = false;
};

}  // namespace

sound::SoundOutput& sound::BackendSoundOutput() {
    static WebOutput& output = *new WebOutput;
    return output;
}

}  // namespace tovelmi
