// SPDX-License-Identifier: MIT
// The stream is made corked. A play writes the sound (the whole of it when it plays once; otherwise as the
// server asks), uncorks and, for a single play, asks to be told when the server has played it out, which
// corks the stream again; one that cuts off a sound still queued first flushes the queue. All callbacks run
// on the threaded main loop's thread; the program's thread takes the loop's lock for each call.
//
// The server asks for more each time it has played `minreq` bytes, however much is queued, and each ask
// wakes the loop's thread: with a minimum request of one 5.8 ms buffer a 200 ms cue cost about 35 wake-ups.
// The minimum request is 372 ms instead (one ask for about two cues), and the target length is twice that
// plus one frame, so that the latency the stream asks of the sink, (target - 2 x minimum) / 2, stays as
// small as before: a sound written at the read position is heard as soon. A looping sound is then written
// up to 743 ms ahead.
#include "platform/sdl/sound_pulse.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tovelmi::sdl {

namespace {
constexpr std::uint32_t kRate = 44100;
constexpr std::uint8_t kChannels = 2;
constexpr std::uint32_t kFrameBytes = kChannels * 2;
constexpr std::uint32_t kMinimumRequestBytes = 16384 * kFrameBytes;  // 371.5 ms
constexpr std::uint32_t kTargetBytes = 2 * kMinimumRequestBytes + kFrameBytes;
// A stream that runs dry waits for this much again before it plays on: about one 5.8 ms buffer, as before.
constexpr std::uint32_t kPrebufferBytes = 256 * kFrameBytes;
}  // namespace

struct PulseOutput::State {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::atomic<bool> ready{false};
    std::atomic<bool> playing{false};
    std::atomic<std::uint32_t> plays{0};
    // Under the loop's lock.
    std::shared_ptr<const std::vector<std::uint8_t>> samples;
    std::size_t position = 0;
    int loops = 0;
    pa_operation* drain = nullptr;
    bool queued = false;            // data may still be in the server's queue (written and not yet played out)
    std::uint64_t generation = 0;   // of the play last asked for
    std::uint64_t flushedFor = 0;   // the play that waits for a flush to end

    void CancelDrain() {
        if (drain == nullptr) return;
        pa_operation_cancel(drain);
        pa_operation_unref(drain);
        drain = nullptr;
    }

    void Cork(bool cork) {
        if (pa_operation* op = pa_stream_cork(stream, cork ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
    }

    // Writes up to `bytes` of what is still to be heard (all of it for 0), looping as asked.
    void Write(std::size_t bytes, pa_seek_mode_t seek) {
        if (samples == nullptr || samples->empty()) return;
        const std::size_t size = samples->size();
        bool whole = bytes == 0;
        while (whole || bytes > 0) {
            if (position >= size) {
                if (loops == 0) return;
                if (loops > 0) --loops;
                position = 0;
            }
            std::size_t count = size - position;
            if (!whole && count > bytes) count = bytes & ~static_cast<std::size_t>(3);
            if (count == 0) return;
            if (pa_stream_write(stream, samples->data() + position, count, nullptr, 0, seek) != 0) return;
            seek = PA_SEEK_RELATIVE;
            position += count;
            if (!whole) bytes -= count;
        }
    }

    static void OnWritable(pa_stream*, std::size_t bytes, void* data) {
        auto& state = *static_cast<State*>(data);
        if (state.playing && state.loops != 0) state.Write(bytes, PA_SEEK_RELATIVE);
    }

    // Writes the play's sound at the server's read position and lets the stream run.
    void Begin() {
        Write(loops == 0 ? 0 : pa_stream_writable_size(stream), PA_SEEK_RELATIVE_ON_READ);
        queued = true;
        Cork(false);
        if (loops == 0) drain = pa_stream_drain(stream, &OnDrained, this);
    }

    // The server applies a flush after data already on its way, so a play that cuts off another writes
    // only once the flush is done.
    static void OnFlushed(pa_stream*, int, void* data) {
        auto& state = *static_cast<State*>(data);
        if (state.flushedFor != state.generation || !state.playing) return;
        state.flushedFor = 0;
        state.Begin();
    }

    static void OnDrained(pa_stream*, int, void* data) {
        auto& state = *static_cast<State*>(data);
        if (state.drain != nullptr) pa_operation_unref(state.drain);
        state.drain = nullptr;
        state.queued = false;
        state.Cork(true);
        state.samples.reset();  // let go on this thread: the program's holds its own reference
        state.playing = false;
    }

    static void OnStreamState(pa_stream* stream, void* data) {
        auto& state = *static_cast<State*>(data);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            state.ready = true;
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            state.ready = false;
            state.playing = false;
            break;
        default:
            break;
        }
    }

    static void OnContextState(pa_context* context, void* data) {
        auto& state = *static_cast<State*>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            const pa_sample_spec spec{PA_SAMPLE_S16NE, kRate, kChannels};
            state.stream = pa_stream_new(context, "Sound", &spec, nullptr);
            if (state.stream == nullptr) return;
            pa_stream_set_state_callback(state.stream, &OnStreamState, &state);
            pa_stream_set_write_callback(state.stream, &OnWritable, &state);
            pa_buffer_attr attributes;
            attributes.maxlength = static_cast<std::uint32_t>(-1);
            attributes.tlength = kTargetBytes;
            attributes.prebuf = kPrebufferBytes;
            attributes.minreq = kMinimumRequestBytes;
            attributes.fragsize = static_cast<std::uint32_t>(-1);
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
            pa_stream_connect_playback(state.stream, nullptr, &attributes, flags, nullptr, nullptr);
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            state.ready = false;
            state.playing = false;
            break;
        default:
            break;
        }
    }
};

PulseOutput::PulseOutput() : state_(std::make_unique<State>()) {}

PulseOutput::~PulseOutput() { Disconnect(); }

bool PulseOutput::Connect() {
    State& s = *state_;
    if (s.loop != nullptr) return true;
    s.loop = pa_threaded_mainloop_new();
    if (s.loop == nullptr) return false;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
    s.context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(s.loop), "Tovelmi", properties);
    pa_proplist_free(properties);
    if (s.context == nullptr) {
        pa_threaded_mainloop_free(s.loop);
        s.loop = nullptr;
        return false;
    }
    pa_context_set_state_callback(s.context, &State::OnContextState, &s);
    if (pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(s.loop) < 0) {
        pa_context_unref(s.context);
        s.context = nullptr;
        pa_threaded_mainloop_free(s.loop);
        s.loop = nullptr;
        return false;
    }
    return true;
}

bool PulseOutput::Ready() const { return state_->ready; }

bool PulseOutput::Play(std::shared_ptr<const std::vector<std::uint8_t>> samples, int loops) {
    State& s = *state_;
    if (!s.ready || s.loop == nullptr) return false;
    pa_threaded_mainloop_lock(s.loop);
    bool started = false;
    if (s.stream != nullptr && pa_stream_get_state(s.stream) == PA_STREAM_READY) {
        s.CancelDrain();
        s.samples = std::move(samples);
        s.position = 0;
        s.loops = loops;
        s.playing = true;
        ++s.plays;
        ++s.generation;
        if (s.queued) {
            s.flushedFor = s.generation;
            if (pa_operation* op = pa_stream_flush(s.stream, &State::OnFlushed, &s)) pa_operation_unref(op);
        } else {
            s.Begin();
        }
        started = true;
    }
    pa_threaded_mainloop_unlock(s.loop);
    return started;
}

void PulseOutput::Halt() {
    State& s = *state_;
    if (s.loop == nullptr) return;
    pa_threaded_mainloop_lock(s.loop);
    if (s.stream != nullptr && s.playing) {
        s.CancelDrain();
        s.Cork(true);
        if (pa_operation* op = pa_stream_flush(s.stream, nullptr, nullptr)) pa_operation_unref(op);
        ++s.generation;  // a flush still to end starts nothing
    }
    s.samples.reset();
    s.playing = false;
    pa_threaded_mainloop_unlock(s.loop);
}

bool PulseOutput::Playing() const { return state_->playing; }

std::uint32_t PulseOutput::Plays() const { return state_->plays; }

void PulseOutput::Disconnect() {
    State& s = *state_;
    if (s.loop == nullptr) return;
    pa_threaded_mainloop_lock(s.loop);
    s.CancelDrain();
    if (s.stream != nullptr) {
        pa_stream_set_state_callback(s.stream, nullptr, nullptr);
        pa_stream_set_write_callback(s.stream, nullptr, nullptr);
        pa_stream_disconnect(s.stream);
        pa_stream_unref(s.stream);
        s.stream = nullptr;
    }
    pa_context_set_state_callback(s.context, nullptr, nullptr);
    pa_context_disconnect(s.context);
    pa_context_unref(s.context);
    s.context = nullptr;
    pa_threaded_mainloop_unlock(s.loop);
    pa_threaded_mainloop_stop(s.loop);
    pa_threaded_mainloop_free(s.loop);
    s.loop = nullptr;
    s.samples.reset();
    s.ready = false;
    s.playing = false;
}

bool PulseAllowed() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0' || std::strncmp(driver, "pulse", 5) == 0;
}

}  // namespace tovelmi::sdl
