// SPDX-License-Identifier: MIT
// Measures how soon the correct-answer cue is heard through a real sound server, and what the sound path
// costs: the real program in a real window (Xvfb) plays into a PulseAudio daemon of this tool's own (a null
// sink, in a private runtime folder), whose monitor this tool records. Answers are typed through XTEST, the
// last digit's press timed on the monotonic clock; the frame that took it is the first DAMAGE report (a
// present) after the press and shows the answer taken; the cue's onset is the first recorded sample above a
// threshold after at least 50 ms of silence, timed when the read that holds it returns (reads of 64 samples,
// 1.45 ms).
// Answers come in quick succession, while the previous cue is still heard (the sound path busy: on PulseAudio
// the stream uncorked, on SDL's audio the device open) and after a pause longer than the device's idle close
// (the device opened again for the cue, or the stream corked). Prints the distributions, the program's processor share and
// wake-ups per thread while playing and while the title waits, and the longest frame interval around cues
// and around the device's opening and closing. Run it through bench/measure_cue_latency.sh.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "game_instance.h"
#include "process_watch.h"
#include "support/screen_text.h"
#include "support/screens.h"
#include "sound_server.h"
#include "virtual_screen.h"
#include "x_window.h"

namespace {

using namespace tovelmi::e2e;
using namespace tovelmi::test_support;
using namespace tovelmi::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

int Fail(const std::string& why) {
    std::fprintf(stderr, "measure_cue_latency: %s\n", why.c_str());
    return 1;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Records the null sink's monitor (mono, 16 bits, 44.1 kHz, reads of 1.45 ms) and notes every onset.
class OnsetWatch {
public:
    static constexpr int kRate = 44100;
    static constexpr int kReadFrames = 64;
    static constexpr int kThreshold = 300;      // of 32767, about -40 dBFS: the cue's attack passes it in 0.3 ms
    static constexpr int kSilence = kRate / 20;  // 50 ms below the threshold before an onset

    ~OnsetWatch() { Stop(); }

    bool Start(const std::string& server, std::string* error) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = kReadFrames * 2;
        int code = 0;
        stream_ = pa_simple_new(server.c_str(), "measure_cue_latency", PA_STREAM_RECORD, "cue.monitor", "monitor",
                                &spec, nullptr, &attr, &code);
        if (!stream_) return *error = std::string("cannot record the sink's monitor: ") + pa_strerror(code), false;
        thread_ = std::thread([this] { Serve(); });
        return true;
    }

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (stream_) pa_simple_free(stream_);
        stream_ = nullptr;
    }

    // The first onset after `after`, waiting for it until `deadline`.
    std::optional<Clock::time_point> OnsetAfter(Clock::time_point after, Clock::time_point deadline) {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                for (auto t : onsets_)
                    if (t > after) return t;
            }
            if (Clock::now() > deadline || failed_) return std::nullopt;
            std::this_thread::sleep_for(1ms);
        }
    }

    // The first end of a sound (its last loud sample before 50 ms of silence) after `after`.
    std::optional<Clock::time_point> EndAfter(Clock::time_point after, Clock::time_point deadline) {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                for (auto t : ends_)
                    if (t > after) return t;
            }
            if (Clock::now() > deadline || failed_) return std::nullopt;
            std::this_thread::sleep_for(1ms);
        }
    }

    bool Failed() const { return failed_; }

private:
    // The null sink hands what it mixes to its monitor at once, several blocks together when it renders
    // ahead, so a sample's time is that of the read that returned it: when the server mixed it into its
    // output, which is where a real sink would hand it to its device (whose own latency is not counted).
    // The stream's latency figures are not used: caught while the sink's latency is being changed (as a
    // new stream joins) they are tens of milliseconds off.
    void Serve() {
        int16_t samples[kReadFrames];
        int quiet = 0;
        bool sounding = false;
        Clock::time_point lastLoud;
        while (!stop_) {
            int code = 0;
            if (pa_simple_read(stream_, samples, sizeof samples, &code) < 0) {
                failed_ = true;
                return;
            }
            const auto now = Clock::now();
            for (int i = 0; i < kReadFrames; ++i) {
                if (std::abs(static_cast<int>(samples[i])) < kThreshold) {
                    if (++quiet == kSilence && sounding) {
                        std::lock_guard lock(mutex_);
                        ends_.push_back(lastLoud);
                        sounding = false;
                    }
                    continue;
                }
                sounding = true;
                lastLoud = now;
                if (quiet >= kSilence) {
                    std::lock_guard lock(mutex_);
                    onsets_.push_back(now);
                }
                quiet = 0;
            }
        }
    }

    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> onsets_;
    std::vector<Clock::time_point> ends_;
};

// Key presses through XTEST on a connection of their own, timed when the request has left.
class Keys {
public:
    explicit Keys(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~Keys() {
        if (display_) XCloseDisplay(display_);
    }
    bool Usable() {
        int event = 0, error = 0, major = 0, minor = 0;
        return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }
    // Presses and releases the key of `keysym`; answers when the press was sent.
    Clock::time_point Tap(KeySym keysym) {
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        XTestFakeKeyEvent(display_, code, True, 0);
        XFlush(display_);
        const auto pressed = Clock::now();
        XTestFakeKeyEvent(display_, code, False, 0);
        XSync(display_, False);
        return pressed;
    }

private:
    Display* display_;
};

// Whether the left part of the picture (the problem lines; the status and the running time are drawn from x
// 240 of 256 on) differs between two captures.
bool ProblemLinesDiffer(const Frame& a, const Frame& b) {
    if (a.width != b.width || a.height != b.height) return true;
    const int right = a.width * 240 / 256;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < right; ++x)
            if (a.At(x, y) != b.At(x, y)) return true;
    return false;
}

// The program's threads named as SDL names its audio thread: one while the device is open.
bool AudioThreadRunning(pid_t pid) {
    const auto sample = Sample(pid);
    return std::any_of(sample.threads.begin(), sample.threads.end(),
                       [](const auto& t) { return t.second.name.rfind("SDLAudio", 0) == 0; });
}

enum class Phase { Quick, DuringCue, Paused };

struct Answer {
    Phase phase = Phase::Quick;
    bool paused = false;
    bool deviceOpen = false;  // SDL's audio thread ran, or the cue before was heard, when the last digit was typed
    double keyToOnset = 0;    // ms
    double frameToOnset = 0;  // ms
    Clock::time_point key, onset;
    Clock::time_point since;  // the previous cue's onset, or the problem shown
};

// The longest interval between the frames presented within [from, to], in ms, by the X server's time stamps.
double LongestInterval(FrameWatch& frames, Clock::time_point from, Clock::time_point to) {
    const std::vector<double> intervals = frames.ServerIntervals(from, to);
    return intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
}

std::string Distribution(std::vector<double> values) {
    if (values.empty()) return "n 0";
    char text[160];
    std::snprintf(text, sizeof text, "median %6.1f ms  p95 %6.1f ms  min %6.1f  max %6.1f  n %zu",
                  Percentile(values, 50), Percentile(values, 95), Percentile(values, 0), Percentile(values, 100),
                  values.size());
    return text;
}

bool ShowsTitle(const ScreenText& reader, Display* display, Window window) {
    const auto frame = CaptureClient(display, window);
    return frame && ReadTitle(reader, *frame).IsTitle();
}

std::string ActivityText(const Activity& a) {
    char text[128];
    std::snprintf(text, sizeof text, "%.2f %% of a core over %.1f s, %llu wake-ups (%.0f/s)", a.corePercent, a.seconds,
                  a.wakeUps, static_cast<double>(a.wakeUps) / a.seconds);
    return text;
}

// What the command line asks for.
struct Options {
    int quick = 40;
    int during = 20;
    int paused = 21;
    double pauseSeconds = 4.0;
    double idleSeconds = 5.0;
    int thinkMs = 300;  // from seeing a problem to its last digit: this and up to 300 ms more
};

// Reads the command line into `options`; false on anything it does not know.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick") && i + 1 < argc) options.quick = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--during") && i + 1 < argc) options.during = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--paused") && i + 1 < argc) options.paused = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--pause-seconds") && i + 1 < argc) options.pauseSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--idle-seconds") && i + 1 < argc) options.idleSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--think-ms") && i + 1 < argc)
            options.thinkMs = std::max(250, std::atoi(argv[++i]));
        else return false;
    }
    return true;
}

// Everything measured, for the report.
struct Measures {
    std::vector<Answer> answers;
    int drawnBeforeTheKey = 0;  // answers with a frame presented after the key that did not take it yet
    std::vector<double> cueLengths;  // ms from onset to end of the cues heard whole
    double aroundCue = 0;       // the longest frame interval around a cue, ms
    double overPause = 0;       // ... over a pause, with the device closing and opening
    Activity title;             // on the title after start-up
    Activity playing;           // the quick answers
    double playingWhole = 0;
    Activity waiting;           // on the title after the run
    double waitingWhole = 0;
    bool titleShown = false;
    bool closed = false;
};

// Starts the sound server and the program, plays the answers and watches frames and cues; 0 with `m`
// filled, else the exit code of a failure that has been told.
int Measure(const Options& options, Measures& m) {
    const int quick = options.quick;
    const int during = options.during;
    const int paused = options.paused;
    const int thinkMs = options.thinkMs;
    XInitThreads();
    const ScreenText reader;
    if (!reader.Loaded()) return Fail("the font atlas is not in the resource table");
    std::string error;
    SoundServer server;
    if (!server.Start(&error)) return Fail(error);
    // The program finds the server through these; so does this tool's recording.
    server.Export();
    OnsetWatch onsets;
    if (!onsets.Start(server.Address(), &error)) return Fail(error);

    GameCopy copy;
    if (!copy.Create(TOVELMI_GAME_EXECUTABLE, TOVELMI_GAME_CUE, &error)) return Fail(error);
    VirtualScreen screen;
    if (!screen.Start(copy.Root().string(), false, &error)) return Fail(error);
    Display* x = screen.Connection();
    Keys keys(screen.DisplayName());
    if (!keys.Usable()) return Fail("no XTEST extension");

    GameProcess game;
    game.SetAudioDriver("pulseaudio");
    if (!game.Launch(copy, screen, &error)) return Fail(error);
    if (!game.WaitForWindow(15s) || !WaitUntil(5s, [&] { return ShowsTitle(reader, x, game.WindowId()); }))
        return Fail("no title screen; program output:\n" + game.Log());
    SetFocus(x, game.WindowId());
    FrameWatch frames;
    if (!frames.Start(screen.DisplayName(), game.WindowId())) return Fail("no DAMAGE extension");
    const auto idleTime =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.idleSeconds));
    const auto pauseTime =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.pauseSeconds));

    // The title after start-up: the stream connected, corked.
    std::this_thread::sleep_for(1s);
    const ProcessSample titleStart = Sample(game.Pid());
    std::this_thread::sleep_for(idleTime);
    const ProcessSample titleEnd = Sample(game.Pid());
    m.title = Between(titleStart, titleEnd);

    keys.Tap(XK_Return);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> think(thinkMs, thinkMs + 300);
    std::vector<Answer>& answers = m.answers;
    std::optional<std::pair<int, int>> previous;
    std::optional<Clock::time_point> lastOnset;
    ThreadWatch threads(game.Pid());
    const int total = quick + during + paused;
    // While the previous cue is heard: the last digit 40..100 ms after the problem is shown, which comes
    // within a frame of the previous key.
    std::uniform_int_distribution<int> hurry(40, 100);
    for (int index = 0; index < total; ++index) {
        const std::string progress = "% " + std::to_string(index);
        std::optional<PlayText> shown;
        const bool found = WaitUntil(5s, [&] {
            const auto frame = CaptureClient(x, game.WindowId());
            if (!frame) return false;
            const PlayText t = ReadPlay(reader, *frame);
            const bool whole = t.status.ends_with(progress) && ParseShownTime(t.time).has_value();
            if (!whole || !t.HasProblem() || (previous && std::pair(t.firstFactor, t.secondFactor) == *previous))
                return false;
            shown = t;
            return true;
        }, 15ms);
        if (!found) return Fail("problem " + std::to_string(index + 1) + " did not appear");
        const auto seen = Clock::now();
        if (index == 0) threads.Begin();
        previous = std::pair(shown->firstFactor, shown->secondFactor);
        const std::string digits = std::to_string(shown->firstFactor * shown->secondFactor);
        for (std::size_t d = 0; d + 1 < digits.size(); ++d) {
            keys.Tap(XK_0 + (digits[d] - '0'));
            std::this_thread::sleep_for(45ms);
        }
        Answer answer;
        answer.phase = index < quick ? Phase::Quick : index < quick + during ? Phase::DuringCue : Phase::Paused;
        answer.paused = answer.phase == Phase::Paused;
        // In that phase every other answer cuts off the cue before it; the ones between come after a usual
        // think, so that each cutting cue is heard to its end, which times it.
        const bool cutsOff = answer.phase == Phase::DuringCue && (index - quick) % 2 == 0;
        if (cutsOff) {
            std::this_thread::sleep_until(seen + std::chrono::milliseconds(hurry(random)));
        } else if (answer.paused) {
            std::this_thread::sleep_until(std::max(Clock::now(), (lastOnset ? *lastOnset : seen) + pauseTime) +
                                          std::chrono::milliseconds(think(random) - thinkMs));
        } else {
            std::this_thread::sleep_until(seen + std::chrono::milliseconds(think(random)));
        }
        // Busy: SDL's device open (its audio thread runs), or the previous cue still heard (it lasts 200 ms).
        answer.deviceOpen = AudioThreadRunning(game.Pid()) || (lastOnset && Clock::now() < *lastOnset + 200ms);
        const auto before = CaptureClient(x, game.WindowId());
        if (!before) return Fail("the window cannot be read");
        const auto key = keys.Tap(XK_0 + (digits.back() - '0'));
        // The frame that took the key is the first presented after it that shows the answer taken: a frame
        // drawn before the key may still be presented just after it. Each frame is read as soon as it is
        // reported, long before the next one.
        std::optional<Clock::time_point> taken;
        std::size_t looked = 0;
        while (!taken && Clock::now() < key + 500ms) {
            const auto presented = frames.Frames(key, Clock::now());
            if (presented.size() == looked) {
                std::this_thread::sleep_for(200us);
                continue;
            }
            // Read once the frame's drawing is done (its reports come within 3 ms).
            std::this_thread::sleep_for(3ms);
            const auto shown = CaptureClient(x, game.WindowId());
            if (shown && ProblemLinesDiffer(*shown, *before)) taken = presented[looked];
            looked = presented.size();
        }
        if (!taken) return Fail("no frame took answer " + std::to_string(index + 1));
        if (*taken != frames.Frames(key, *taken).front()) ++m.drawnBeforeTheKey;
        // A cue that cuts off another starts without silence before it: its onset is its end less the length
        // the cues heard whole had from onset to end.
        std::optional<Clock::time_point> onset;
        if (cutsOff && !m.cueLengths.empty()) {
            if (const auto end = onsets.EndAfter(key + 100ms, key + 2s)) {
                onset = *end - std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double, std::milli>(Percentile(m.cueLengths, 50)));
            }
        } else {
            onset = onsets.OnsetAfter(key, key + 1s);
            if (onset && answer.phase == Phase::Quick) {
                if (const auto end = onsets.EndAfter(*onset, *onset + 2s)) m.cueLengths.push_back(Ms(*end - *onset));
            }
        }
        if (!onset) {
            const auto now = CaptureClient(x, game.WindowId());
            const PlayText t = now ? ReadPlay(reader, *now) : PlayText{};
            return Fail("no cue heard after answer " + std::to_string(index + 1) + " (" + digits + " to " +
                        shown->problem + "); the screen reads \"" + t.lastProblem + " " + t.lastAnswer + "\" \"" +
                        t.status + "\" \"" + t.problem + " " + t.entry + "\"; program output:\n" + game.Log());
        }
        answer.key = key;
        answer.onset = *onset;
        answer.since = lastOnset ? *lastOnset : seen;
        answer.keyToOnset = Ms(*onset - key);
        answer.frameToOnset = Ms(*onset - *taken);
        lastOnset = onset;
        answers.push_back(answer);
        if (index == quick - 1) m.playing = threads.End(&m.playingWhole);
    }
    std::this_thread::sleep_for(400ms);

    // Back on the title (Esc leaves an unfinished run, Enter a finished one's results), once the device closed.
    keys.Tap(total == 81 ? XK_Return : XK_Escape);
    std::this_thread::sleep_until(*lastOnset + pauseTime);
    threads.Begin();
    std::this_thread::sleep_for(idleTime);
    m.waiting = threads.End(&m.waitingWhole);
    m.titleShown = ShowsTitle(reader, x, game.WindowId());
    frames.Stop();

    // Around each cue: from 200 ms before its key to 300 ms after its onset; over each pause, in which the
    // device closed and opened again: from the previous onset to 300 ms after this one.
    for (const Answer& a : answers) {
        m.aroundCue = std::max(m.aroundCue, LongestInterval(frames, a.key - 200ms, a.onset + 300ms));
        if (a.paused) m.overPause = std::max(m.overPause, LongestInterval(frames, a.since, a.onset + 300ms));
    }

    SendDeleteWindow(x, game.WindowId());
    const auto status = game.Process().Wait(10s);
    m.closed = status && status->exited && status->code == 0;
    return 0;
}


// Prints the distributions and the processor figures.
void Report(const Options& options, const Measures& m) {
    std::printf("sound server: PulseAudio, null sink 44.1 kHz stereo; program's SDL audio driver: pulseaudio; "
                "%d..%d ms from a problem shown to its last digit\n", options.thinkMs, options.thinkMs + 300);
    for (const Phase phase : {Phase::Quick, Phase::DuringCue, Phase::Paused}) {
        std::vector<double> key, frame;
        int open = 0;
        for (const Answer& a : m.answers) {
            if (a.phase != phase) continue;
            key.push_back(a.keyToOnset);
            frame.push_back(a.frameToOnset);
            open += a.deviceOpen;
        }
        const char* what = phase == Phase::Quick       ? "quick succession"
                           : phase == Phase::DuringCue ? "during a cue"
                                                       : "after a pause";
        std::printf("%-17s (sound path busy at the key in %d of %zu)\n", what, open, key.size());
        std::printf("  key -> onset      %s\n", Distribution(key).c_str());
        std::printf("  frame -> onset    %s\n", Distribution(frame).c_str());
    }
    // The same answers by the state of the sound path at the key, whatever the phase.
    for (const bool busy : {true, false}) {
        std::vector<double> frame;
        for (const Answer& a : m.answers)
            if (a.deviceOpen == busy) frame.push_back(a.frameToOnset);
        std::printf("%s  frame -> onset    %s\n",
                    busy ? "busy (device open, or a cue heard) at the key\n"
                         : "idle (device closed, or the stream corked) at the key\n",
                    Distribution(frame).c_str());
    }
    std::printf("cue heard from onset to end: %s (onsets of cues that cut another off are their end less the "
                "median)\n", Distribution(m.cueLengths).c_str());
    std::printf("frames presented after the key but drawn before it: %d of %zu answers\n", m.drawnBeforeTheKey,
                m.answers.size());
    std::printf("longest frame interval: around a cue %.1f ms, over a pause with the device closing and opening "
                "%.1f ms (target <= 40 ms)\n", m.aroundCue, m.overPause);
    std::printf("playing (quick succession): %.2f %% of a core, whole program; by its threads %s\n"
                "    processor: %s\n    wake-ups: %s\n",
                m.playingWhole, ActivityText(m.playing).c_str(), m.playing.cpuPerThread.c_str(),
                m.playing.perThread.c_str());
    std::printf("title after start-up: %s (%s)\n", ActivityText(m.title).c_str(),
                m.title.perThread.empty() ? "none" : m.title.perThread.c_str());
    std::printf("title after the run: %.2f %% of a core, whole program; by its threads %s (%s)\n", m.waitingWhole,
                ActivityText(m.waiting).c_str(),
                m.waiting.perThread.empty() ? "none" : m.waiting.perThread.c_str());
    std::printf("closed through WM_DELETE_WINDOW: %s\n", m.closed ? "exit 0" : "failed");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return Fail("usage: measure_cue_latency [--quick N] [--during N] [--paused N] [--pause-seconds S] "
                    "[--idle-seconds S] [--think-ms N] (N quick + N during + N paused <= 81; the cue lasts "
                    "200 ms, so --think-ms >= 250)");
    }
    if (options.quick + options.during + options.paused > 81) {
        return Fail("a run has 81 problems: --quick, --during and --paused add up to at most 81");
    }
    Measures measures;
    if (const int failed = Measure(options, measures)) return failed;
    Report(options, measures);
    return measures.closed && measures.titleShown ? 0 : 1;
}
