// SPDX-License-Identifier: MIT
// Measures the real program in a real window (Xvfb; no sound device, or with --pulse a PulseAudio server of
// the tool's own): launch to the first frame on screen (with the sound device and, alternately, without),
// frame intervals while a whole run is played at machine pace, processor time and wake-ups while playing
// (at machine, quick and human pace) and while waiting on the title, and the peak resident set; beside them
// the same figures of a bare SDL2 window of 256 x 64 pixels at 30 frames a second, measured in the same run,
// and their ratios. Prints one table; run it through bench/measure_window.sh.
// Frames are counted by the X server's DAMAGE reports, that is by presents: a frame drawn the same as the one
// on screen is not presented and not counted. How frames, processor time and wake-ups are observed:
// process_watch.h.
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "game_instance.h"
#include "keyboard.h"
#include "player.h"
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

struct Row {
    std::string what;
    std::string value;
    std::string target;
    bool met;
};

struct Intervals {
    std::vector<double> byServer;   // ms, from the server's time stamps (1 ms resolution)
    std::vector<double> byArrival;  // ms, as the reports reached this tool
    std::size_t frames = 0;
};

Intervals Collect(FrameWatch& watch, Clock::time_point from, Clock::time_point to) {
    Intervals i;
    const auto arrivals = watch.Frames(from, to);
    i.frames = arrivals.size();
    for (std::size_t k = 1; k < arrivals.size(); ++k)
        i.byArrival.push_back(std::chrono::duration<double, std::milli>(arrivals[k] - arrivals[k - 1]).count());
    i.byServer = watch.ServerIntervals(from, to);
    return i;
}

double Mean(const std::vector<double>& v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

std::string Histogram(const std::vector<double>& v) {
    std::map<long, int> counts;
    for (double x : v) ++counts[std::lround(x)];
    std::string text;
    for (const auto& [ms, n] : counts) text += (text.empty() ? "" : " ") + std::to_string(ms) + ":" + std::to_string(n);
    return text;
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "measure_window: %s\n", why.c_str());
    return 1;
}

// Where the picture lies in the window: at the scale asked for with --scale, from its top-left corner.
PictureView view;

bool ShowsTitle(const ScreenText& reader, Display* display, Window window) {
    auto frame = CaptureClient(display, window);
    if (frame && view.scale > 1) frame = ScaledPicture(*frame, view);
    return frame && ReadTitle(reader, *frame).IsTitle();
}

bool Close(GameProcess& game, Display* display) {
    if (!SendDeleteWindow(display, game.WindowId())) {
        std::fprintf(stderr, "measure_window: cannot send the close request\n");
        return false;
    }
    const auto status = game.Process().Wait(10s);
    if (!status || !status->exited || status->code != 0)
        std::fprintf(stderr, "measure_window: the program %s\n",
                     status ? ("ended with " + Describe(*status)).c_str() : "did not end");
    return status && status->exited && status->code == 0;
}

// What the command line asks for.
struct Options {
    int launches = 5;
    double idleSeconds = 5.0;
    std::string audioDriver = "dummy";
    // The player reads the screen every 15 ms here (2 ms in the tests): reading the window back at a higher
    // rate keeps the X server busy enough to delay the program's own frames by a millisecond or two.
    int lookMs = 15;
    // --fullscreen: under a window manager on a 3840 x 2160 screen, Alt+Enter before the measures start.
    bool fullscreen = false;
    bool pulse = false;   // --pulse: a PulseAudio server of the tool's own, the program's driver pulseaudio
    int quickMs = 300;    // --quick-ms: time over each problem in the run at a quick pace (0: no such run)
    int humanMs = 1500;   // --human-ms: the same in the run at a human pace (0: no such run)
};

// Reads the command line into `options` (and `view` for --scale); false on anything it does not know.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--launches") && i + 1 < argc) options.launches = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--idle-seconds") && i + 1 < argc) options.idleSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--audio-driver") && i + 1 < argc) options.audioDriver = argv[++i];
        else if (!std::strcmp(argv[i], "--look-ms") && i + 1 < argc) options.lookMs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) view = PictureView{std::max(1, std::atoi(argv[++i])), 0, 0, 256, 64};
        else if (!std::strcmp(argv[i], "--fullscreen")) options.fullscreen = true;
        else if (!std::strcmp(argv[i], "--pulse")) options.pulse = true;
        else if (!std::strcmp(argv[i], "--quick-ms") && i + 1 < argc) options.quickMs = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--human-ms") && i + 1 < argc) options.humanMs = std::max(0, std::atoi(argv[++i]));
        else return false;
    }
    return true;
}

// Everything measured, for the report.
struct Measures {
    std::vector<double> firstFrame;  // ms, launch to the title on screen, sorted
    std::vector<double> firstFrameNoSound;  // the same with SDL's dummy sound driver
    double bareCpu = 0;              // the bare window: processor share and peak resident set
    double bareMb = 0;
    Activity quick;                  // whole runs at a quick and at a human pace
    Activity human;
    Activity idle;                   // waiting on the title after start-up
    Activity idleMain;
    std::size_t idleFrames = 0;
    RunReport run;                   // a whole run played
    Activity playing;
    Activity playingMain;
    Activity playingServer;
    Intervals played;
    Activity quietMain;              // the title after Esc, redrawn by the pacer alone
    Activity quietServer;
    Intervals quiet;
    double peakMb = 0;
    bool closed = false;
};

// Launches the program, plays a run and watches it; 0 with `m` filled, else the exit code of a failure that
// has been told.
int Measure(const Options& options, Measures& m) {
    const int launches = options.launches;
    SoundServer server;
    if (options.pulse) {
        std::string error;
        if (!server.Start(&error)) return Fail(error);
        server.Export();
    }
    const std::string audioDriver = options.pulse ? "pulseaudio" : options.audioDriver;
    const bool fullscreen = options.fullscreen;
    XInitThreads();
    const ScreenText reader;
    if (!reader.Loaded()) return Fail("the font atlas is not in the resource table");
    GameCopy copy;
    std::string error;
    if (!copy.Create(TOVELMI_GAME_EXECUTABLE, TOVELMI_GAME_CUE, &error)) return Fail(error);
    VirtualScreen screen;
    // A scale above 1 is asked for through GDK_SCALE, on a screen with room for it.
    if (view.scale > 1 || fullscreen) screen.SetScreenSize(3840, 2160);
    if (!screen.Start(copy.Root().string(), fullscreen, &error)) return Fail(error);
    Display* x = screen.Connection();
    Keyboard keyboard(screen.DisplayName(), x);
    const auto idleTime =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.idleSeconds));

    // The baseline: a bare SDL2 window, its processor share and peak resident set over the idle time.
    {
        ChildProcess bare;
        SpawnOptions spawn;
        spawn.argv = {TOVELMI_BARE_WINDOW};
        spawn.setEnv = {{"DISPLAY", screen.DisplayName()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}};
        spawn.unsetEnv = {"WAYLAND_DISPLAY", "GDK_SCALE"};
        if (!bare.Start(spawn, &error)) return Fail(error);
        if (!WaitUntil(15s, [&] { return FindWindowOf(x, "Bare", bare.Pid()).has_value(); }, 5ms))
            return Fail("the bare window did not appear");
        std::this_thread::sleep_for(1s);
        const ProcessSample from = Sample(bare.Pid());
        std::this_thread::sleep_for(idleTime);
        const ProcessSample to = Sample(bare.Pid());
        m.bareCpu = Between(from, to).corePercent;
        m.bareMb = static_cast<double>(StatusField(Slurp("/proc/" + std::to_string(bare.Pid()) + "/status"), "VmHWM")) /
                   1024.0;
        if (const auto window = FindWindowOf(x, "Bare", bare.Pid())) SendDeleteWindow(x, *window);
        bare.Wait(5s);
    }

    // Launch to the first frame on screen: from the spawn to the title readable in the mapped window; the
    // launches alternate between the sound device as asked and none (SDL's dummy driver).
    for (int i = 0; i < 2 * launches; ++i) {
        const bool withSound = i % 2 == 0;
        GameProcess game;
        game.SetAudioDriver(withSound ? audioDriver : "dummy");
        game.SetEnvironment("GDK_SCALE", std::to_string(view.scale));
        const auto started = Clock::now();
        if (!game.Launch(copy, screen, &error)) return Fail(error);
        const bool shown = WaitUntil(15s, [&] {
            const auto window = FindWindowOf(x, "Tovelmi", game.Pid());
            return window && ShowsTitle(reader, x, *window);
        }, 1ms);
        if (!shown) return Fail("no title screen after a launch; program output:\n" + game.Log());
        (withSound ? m.firstFrame : m.firstFrameNoSound)
            .push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (!game.WaitForWindow(5s) || !Close(game, x)) return Fail("the program did not close cleanly");
    }
    std::sort(m.firstFrame.begin(), m.firstFrame.end());
    std::sort(m.firstFrameNoSound.begin(), m.firstFrameNoSound.end());

    GameProcess game;
    game.SetAudioDriver(audioDriver);
    game.SetEnvironment("GDK_SCALE", std::to_string(view.scale));
    if (!game.Launch(copy, screen, &error)) return Fail(error);
    if (!game.WaitForWindow(15s) || !WaitUntil(5s, [&] { return ShowsTitle(reader, x, game.WindowId()); }))
        return Fail("no title screen; program output:\n" + game.Log());
    if (!screen.HasWindowManager()) SetFocus(x, game.WindowId());
    if (!WaitUntil(5s, [&] { return HasFocus(x, game.WindowId()); })) return Fail("the window has no focus");
    if (fullscreen) {
        if (!keyboard.Tap("alt+Return")) return Fail(keyboard.LastError());
        std::optional<Geometry> g;
        if (!WaitUntil(5s, [&] {
                g = ClientGeometry(x, game.WindowId());
                return g && g->width == 3840 && g->height == 2160;
            }, 10ms))
            return Fail("the window did not go fullscreen");
        const int k = std::min(g->width / 256, g->height / 64);
        view = PictureView{k, (g->width - k * 256) / 2, (g->height - k * 64) / 2, 256, 64};
        if (!WaitUntil(5s, [&] { return ShowsTitle(reader, x, game.WindowId()); }))
            return Fail("no title screen in fullscreen");
    }
    FrameWatch frames;
    if (!frames.Start(screen.DisplayName(), game.WindowId())) return Fail("no DAMAGE extension");

    // Waiting on the title after start-up: the pump blocks.
    std::this_thread::sleep_for(1s);
    const ProcessSample idleStart = Sample(game.Pid());
    std::this_thread::sleep_for(idleTime);
    const ProcessSample idleEnd = Sample(game.Pid());
    m.idle = Between(idleStart, idleEnd);
    m.idleMain = Between(idleStart, idleEnd, game.Pid());
    m.idleFrames = frames.Frames(idleStart.when, idleEnd.when).size();

    // A whole run, played by reading the screen.
    Player player(x, game.WindowId(), keyboard, reader);
    if (view.scale > 1) player.SetView(view);
    player.SetLookInterval(std::chrono::milliseconds(options.lookMs));
    if (!keyboard.Tap("Return")) return Fail(keyboard.LastError());
    // The audio thread of a device opened for one cue ends with its close: the thread watch counts it.
    ThreadWatch threads(game.Pid());
    threads.Begin();
    const ProcessSample playStart = Sample(game.Pid());
    const ProcessSample serverStart = Sample(screen.ServerPid());
    m.run = player.PlayRun(RunPlan{});
    const ProcessSample playEnd = Sample(game.Pid());
    const ProcessSample serverEnd = Sample(screen.ServerPid());
    m.playing = threads.End();
    if (!m.run.finished) return Fail("the run did not finish: " + m.run.failure);
    m.playingMain = Between(playStart, playEnd, game.Pid());
    m.playingServer = Between(serverStart, serverEnd);
    m.played = Collect(frames, m.run.firstProblemShown - 100ms, m.run.resultsShown);

    // Whole runs at a quick and at a human pace: each problem thought over before its keys.
    auto paced = [&](int thinkMs, Activity& activity) -> std::string {
        for (const char* key : {"Return", "Return"}) {
            if (!keyboard.Tap(key)) return keyboard.LastError();
            std::this_thread::sleep_for(300ms);
        }
        RunPlan plan;
        plan.thinkTime = std::chrono::milliseconds(thinkMs);
        ThreadWatch watch(game.Pid());
        watch.Begin();
        const RunReport report = player.PlayRun(plan);
        activity = watch.End();
        return report.finished ? "" : report.failure.empty() ? "unfinished" : report.failure;
    };
    if (options.quickMs > 0) {
        if (const std::string failure = paced(options.quickMs, m.quick); !failure.empty())
            return Fail("the run at a quick pace did not finish: " + failure);
    }
    if (options.humanMs > 0) {
        if (const std::string failure = paced(options.humanMs, m.human); !failure.empty())
            return Fail("the run at a human pace did not finish: " + failure);
    }

    // After Esc from a run the title is redrawn every frame with no input and no screen reading: the
    // pacer alone, and nothing presented as nothing changes. Enter leaves the results for the title, Enter
    // starts a run, Esc abandons it.
    for (const char* key : {"Return", "Return", "Escape"}) {
        if (!keyboard.Tap(key)) return Fail(keyboard.LastError());
        std::this_thread::sleep_for(300ms);
    }
    const ProcessSample quietStart = Sample(game.Pid());
    const ProcessSample quietServerStart = Sample(screen.ServerPid());
    std::this_thread::sleep_for(idleTime);
    const ProcessSample quietEnd = Sample(game.Pid());
    const ProcessSample quietServerEnd = Sample(screen.ServerPid());
    m.quietMain = Between(quietStart, quietEnd, game.Pid());
    m.quietServer = Between(quietServerStart, quietServerEnd);
    m.quiet = Collect(frames, quietStart.when, quietEnd.when);

    m.peakMb =
        static_cast<double>(StatusField(Slurp("/proc/" + std::to_string(game.Pid()) + "/status"), "VmHWM")) / 1024.0;
    frames.Stop();
    m.closed = Close(game, x);
    return 0;
}


// Prints the measures against their targets, one table.
void Report(const Options& options, const Measures& m) {
    const int launches = options.launches;
    const std::vector<double>& firstFrame = m.firstFrame;
    const Intervals& played = m.played;
    const Intervals& quiet = m.quiet;
    const RunReport& run = m.run;
    const Activity& playing = m.playing;
    const Activity& idle = m.idle;
    std::vector<Row> rows;
    auto add = [&](const std::string& what, const std::string& target, bool met, const char* format, auto... v) {
        char text[512];
        std::snprintf(text, sizeof text, format, v...);
        rows.push_back({what, text, target, met});
    };
    const double medianFirst = Percentile(firstFrame, 50);
    const double medianNoSound = Percentile(m.firstFrameNoSound, 50);
    add("launch to first frame on screen, median", "<= 700 ms", medianFirst <= 700, "%.0f ms (%d launches, %.0f..%.0f)",
        medianFirst, launches, firstFrame.front(), firstFrame.back());
    add("  p95", "-", true, "%.0f ms", Percentile(firstFrame, 95));
    add("  without a sound device: median, p95", "-", true, "%.0f ms, %.0f ms (ratio of medians %.2f)", medianNoSound,
        Percentile(m.firstFrameNoSound, 95), medianNoSound > 0 ? medianFirst / medianNoSound : 0.0);
    add("playing: frame interval, mean", "33.3 ms", std::fabs(Mean(played.byServer) - 1000.0 / 30) < 1,
        "%.2f ms (%zu frames in %.1f s)", Mean(played.byServer), played.frames,
        std::chrono::duration<double>(run.resultsShown - run.firstProblemShown).count());
    add("playing: frame interval, p99", "<= 34 ms", Percentile(played.byServer, 99) <= 34, "%.0f ms (max %.0f)",
        Percentile(played.byServer, 99), Max(played.byServer));
    add("  as received by this tool: p99", "-", true, "%.2f ms (max %.2f)", Percentile(played.byArrival, 99),
        Max(played.byArrival));
    add("  intervals, ms:count", "-", true, "%s", Histogram(played.byServer).c_str());
    add("playing at machine pace: processor, whole", "-", true, "%.2f %% over %.1f s (%s)", playing.corePercent,
        playing.seconds, playing.cpuPerThread.c_str());
    const struct {
        const char* what;
        const char* target;
        double limit;
        int thinkMs;
        const Activity& activity;
    } paces[] = {{"playing at a quick pace: processor, whole", "<= 1.2 % of a core", 1.2, options.quickMs, m.quick},
                 {"playing at a human pace: processor, whole", "<= 0.8 % of a core", 0.8, options.humanMs, m.human}};
    for (const auto& pace : paces) {
        if (pace.thinkMs <= 0) continue;
        add(pace.what, pace.target, pace.activity.corePercent <= pace.limit, "%.2f %% over %.1f s, %d ms a problem (%s)",
            pace.activity.corePercent, pace.activity.seconds, pace.thinkMs, pace.activity.cpuPerThread.c_str());
        add("  against the bare window", "-", true, "%.2f %% (ratio %.2f)", m.bareCpu,
            m.bareCpu > 0 ? pace.activity.corePercent / m.bareCpu : 0.0);
        add("  wake-ups", "-", true, "%llu, %.1f a second (%s)", pace.activity.wakeUps,
            pace.activity.seconds > 0 ? static_cast<double>(pace.activity.wakeUps) / pace.activity.seconds : 0.0,
            pace.activity.perThread.c_str());
    }
    add("playing: processor, main thread", "<= 1 % of a core", m.playingMain.corePercent <= 1, "%.2f %%",
        m.playingMain.corePercent);
    add("playing: processor, X server", "-", true, "%.2f %% (serving the screen reading too)",
        m.playingServer.corePercent);
    add("playing: wake-ups", "-", true, "%llu (%s)", playing.wakeUps, playing.perThread.c_str());
    add("title after start-up: processor, whole", "0", idle.corePercent < 0.05, "%.3f %% over %.1f s (%s)",
        idle.corePercent, idle.seconds, idle.cpuPerThread.empty() ? "none" : idle.cpuPerThread.c_str());
    add("title after start-up: wake-ups, whole", "0", idle.wakeUps == 0, "%llu (%s)", idle.wakeUps,
        idle.perThread.empty() ? "none" : idle.perThread.c_str());
    add("title after start-up: wake-ups, main", "0", m.idleMain.wakeUps == 0, "%llu, processor %.3f %%",
        m.idleMain.wakeUps, m.idleMain.corePercent);
    add("title after start-up: presents (DAMAGE)", "0", m.idleFrames == 0, "%zu", m.idleFrames);
    add("title after Esc (polling): presents (DAMAGE)", "0", quiet.frames == 0,
        "%zu in %.1f s (each frame is drawn, none differs)", quiet.frames, options.idleSeconds);
    add("  processor, main thread", "-", true, "%.2f %%", m.quietMain.corePercent);
    add("  processor, X server", options.fullscreen ? "< 1 %" : "-", !options.fullscreen || m.quietServer.corePercent < 1,
        "%.2f %%", m.quietServer.corePercent);
    add("peak resident set (VmHWM), whole launch", "<= 12.5 MB", m.peakMb <= 12.5,
        "%.1f MB (bare window %.1f MB, ratio %.2f)", m.peakMb, m.bareMb, m.bareMb > 0 ? m.peakMb / m.bareMb : 0.0);
    add("closed through WM_DELETE_WINDOW", "exit 0", m.closed, "%s", m.closed ? "exit 0" : "failed");

    std::printf("SDL audio driver: %s%s; picture at scale %d%s; frames counted as presents (DAMAGE reports)\n",
                options.pulse ? "pulseaudio" : options.audioDriver.c_str(),
                options.pulse ? " (a PulseAudio server of this tool's own, null sink)" : "", view.scale,
                options.fullscreen ? ", fullscreen 3840 x 2160 under openbox" : "");
    std::printf("%-42s %-64s %-17s\n", "measure", "value", "target");
    for (const Row& r : rows)
        std::printf("%-42s %-64s %-17s %s\n", r.what.c_str(), r.value.c_str(), r.target.c_str(),
                    r.target == "-" ? "" : r.met ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return Fail("usage: measure_window [--launches N] [--idle-seconds S] [--audio-driver dummy|none] "
                    "[--look-ms N] [--scale K] [--fullscreen] [--pulse] [--quick-ms N] [--human-ms N]");
    }
    Measures measures;
    if (const int failed = Measure(options, measures)) return failed;
    Report(options, measures);
    return measures.closed ? 0 : 1;
}
