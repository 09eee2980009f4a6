// SPDX-License-Identifier: MIT
// Wave sounds played straight to a PulseAudio server on one stream kept corked between sounds: a corked
// stream costs no wake-up at all, where an open SDL device feeds the server silence for every buffer and
// opening one costs a connection of its own. The connection is made without waiting on the server; until it
// is ready (or when it fails) the caller plays through SDL instead.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tovelmi::sdl {

class PulseOutput {
public:
    PulseOutput();
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // Starts connecting to the default server and returns at once; false when that cannot even start.
    bool Connect();
    // Whether the stream is ready to play.
    bool Ready() const;
    // Plays 16-bit stereo 44.1 kHz samples from their start, cutting off the sound heard; `loops` counts
    // the plays after the first, -1 for ever.
    bool Play(std::shared_ptr<const std::vector<std::uint8_t>> samples, int loops);
    void Halt();
    bool Playing() const;
    void Disconnect();

    // For tests and benchmarks: how many sounds the stream has played.
    std::uint32_t Plays() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Whether SDL's audio driver choice leaves room for PulseAudio (SDL_AUDIODRIVER unset or naming it).
bool PulseAllowed();

}  // namespace tovelmi::sdl
