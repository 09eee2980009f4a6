// SPDX-License-Identifier: MIT
// The headless sound output: nothing is heard, but every call is logged with the virtual clock, a wave's
// length is known from its header, and tests can take the device away or make calls fail.
#include "platform/headless/sound_log.h"

#include "platform/headless/headless.h"

#include <map>
#include <memory>

namespace tovelmi {
namespace headless {
namespace {

// Plays sounds by arithmetic on the virtual clock. Prepare works out a wave's length from its
// header, Start notes the sound, the time and the repeats, and Playing compares the time elapsed
// with the total length. At most one sound is current, so a new Start replaces the one before.
// Before looks up a failure that a test has ordered for a call, and After appends the call with
// its result to the log. All of this lives in the single object behind Output, apart from
// HeadlessState, so ResetSound is what clears it.
struct HeadlessSound final : sound::PreparedSound {
    std::string name;
    bool hasLength = false;  // MIDI songs are heard until stopped
    std::uint64_t length = 0;  // milliseconds
};

// Stored under the operation's name; an empty subject matches every subject.
struct Failure {
    std::string subject;
    HRESULT result;
};

class HeadlessOutput final : public sound::SoundOutput {
public:
    bool Open() override { return devicePresent; }
    void Close() override { Halt(); }
    bool CanPlay(sound::FileKind) override { return true; }

    std::shared_ptr<sound::PreparedSound> Prepare(sound::FileKind kind, const std::string& name,
                                                  const std::vector<unsigned char>& bytes) override {
        auto prepared = std::make_shared<HeadlessSound>();
        prepared->name = name;
        sound::WaveFormat format;
        if (kind == sound::FileKind::Wave && sound::ParseWave(bytes, format)) {
            // A header that gives no byte rate has it derived from the block size and the sample
            // rate.
            const std::uint64_t byteRate = format.byteRate != 0 ? format.byteRate
                                                                : std::uint64_t{format.blockAlign} * format.sampleRate;
            prepared->hasLength = true;
            // Rounds up to whole milliseconds, so a short sound is not cut to nothing: 100 bytes
            // at 44100 bytes a second last 2.27 ms and count as 3. The product is formed in 64
            // bits, since a data size of a few megabytes times 1000 would overflow 32.
            prepared->length = (format.dataSize * std::uint64_t{1000} + byteRate - 1) / byteRate;
        }
        return prepared;
    }

    bool Start(const std::shared_ptr<sound::PreparedSound>& sound, DWORD repeats) override {
        // The unchecked cast relies on the sound having come from Prepare above. A null sound
        // stops the current one and makes Start return false.
        current = std::static_pointer_cast<HeadlessSound>(sound);
        started = Clock();
        plays = repeats;
        return current != nullptr;
    }

    void Halt() override { current.reset(); }

    // Asking also tidies up: nothing runs when a sound ends, so the first question after its end
    // drops it.
    bool Playing() override {
        if (current == nullptr) return false;
        // Repeats come on top of the first play: 500 ms with 2 repeats ends 1500 ms after the
        // start. The infinite marker has to be excluded, or it would count as a very large number
        // of plays.
        if (current->hasLength && plays != DMUS_SEG_REPEAT_INFINITE &&
            Clock() - started >= current->length * (std::uint64_t{plays} + 1)) {
            current.reset();
        }
        return current != nullptr;
    }

    HRESULT Before(sound::Call call, const std::string& subject) override {
        // Failures of one operation are tried in the order they were added and the first match
        // wins, so an earlier one without a subject hides a later one for a particular subject.
        const auto [first, last] = failures.equal_range(sound::CallName(call));
        for (auto failure = first; failure != last; ++failure) {
            if (failure->second.subject.empty() || failure->second.subject == subject) return failure->second.result;
        }
        return S_OK;
    }

    void After(sound::Call call, const std::string& subject, DWORD value, HRESULT result) override {
        log.push_back(SoundCall{static_cast<DWORD>(Clock()), sound::CallName(call), subject, value, result});
    }

    bool devicePresent = true;
    std::multimap<std::string, Failure> failures;
    std::vector<SoundCall> log;
    std::shared_ptr<HeadlessSound> current;
    std::uint64_t started = 0;
    DWORD plays = 0;
};

HeadlessOutput& Output() {
    static HeadlessOutput output;
    return output;
}

}  // namespace

const std::vector<SoundCall>& SoundLog() { return Output().log; }
void ClearSoundLog() { Output().log.clear(); }

void ResetSound() {
    HeadlessOutput& output = Output();
    output.log.clear();
    output.failures.clear();
    output.devicePresent = true;
    // The start time and repeats may stay as they are: Playing returns before reading them when
    // nothing is current, and Start sets both.
    output.current.reset();
    sound::ForgetComInitialisation();
}

void SetAudioDevicePresent(bool present) { Output().devicePresent = present; }

void FailSoundCall(const std::string& operation, HRESULT result, const std::string& subject) {
    Output().failures.emplace(operation, Failure{subject, result});
}

// Playing must be asked first: it drops a finished sound, and only when it returns true is there a
// current one to take the name from.
std::string PlayingSound() { return Output().Playing() ? Output().current->name : std::string(); }

LiveSoundObjects SoundObjects() { return sound::CountLiveSoundObjects(); }

}  // namespace headless

sound::SoundOutput& sound::BackendSoundOutput() { return headless::Output(); }

}  // namespace tovelmi
