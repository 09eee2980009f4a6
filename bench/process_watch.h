// SPDX-License-Identifier: MIT
// What the real-window measurement tools observe of the program from outside: its threads' processor time
// and wake-ups from /proc, and its presented frames through the DAMAGE extension.
//
// Frames are counted through the DAMAGE extension on a connection of their own, served by a thread that
// does nothing else: the server reports every drawing into the window without the cost of reading pixels
// back, and the times are taken the moment the report arrives. What is counted is presents: the program
// does not present a frame drawn the same as the one on screen, so such frames are not seen here.
// Processor time is the sum over the program's threads of /proc/<pid>/task/<tid>/schedstat (nanoseconds);
// a wake-up is a voluntary context switch, since every sleep of a thread ends in one.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tovelmi::bench {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct ThreadSample {
    std::string name;
    unsigned long long cpuNs = 0;
    unsigned long long voluntary = 0;
    unsigned long long involuntary = 0;
};

struct ProcessSample {
    Clock::time_point when;
    std::map<int, ThreadSample> threads;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline unsigned long long StatusField(const std::string& status, const std::string& field) {
    const auto at = status.find(field + ":");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + field.size() + 1, nullptr, 10);
}

inline ProcessSample Sample(pid_t pid) {
    ProcessSample sample;
    sample.when = Clock::now();
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return sample;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string base = tasks + "/" + entry->d_name;
        ThreadSample t;
        t.name = Slurp(base + "/comm");
        if (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
        t.cpuNs = std::strtoull(Slurp(base + "/schedstat").c_str(), nullptr, 10);
        const std::string status = Slurp(base + "/status");
        t.voluntary = StatusField(status, "voluntary_ctxt_switches");
        t.involuntary = StatusField(status, "nonvoluntary_ctxt_switches");
        sample.threads[std::atoi(entry->d_name)] = t;
    }
    closedir(dir);
    return sample;
}

struct Activity {
    double seconds = 0;
    double corePercent = 0;
    unsigned long long wakeUps = 0;
    std::string perThread;  // "name:wake-ups" for every thread that woke
    std::string cpuPerThread;  // "name:percent" for every thread that ran
};

// Over all threads, or over the one thread `onlyTid`.
// Threads of one name are summed: "name:value", or "name (N threads):value" for N > 1, in order of first
// appearance (the audio threads of devices opened one after another share a name).
inline Activity Between(const ProcessSample& from, const ProcessSample& to, int onlyTid = 0) {
    struct Named {
        std::string name;
        int threads = 0;
        unsigned long long woke = 0;
        unsigned long long ran = 0;
    };
    std::vector<Named> named;
    Activity a;
    a.seconds = std::chrono::duration<double>(to.when - from.when).count();
    unsigned long long ranAll = 0;
    for (const auto& [tid, t] : to.threads) {
        if (onlyTid != 0 && tid != onlyTid) continue;
        const auto before = from.threads.find(tid);
        const unsigned long long woke = t.voluntary - (before == from.threads.end() ? 0 : before->second.voluntary);
        const unsigned long long ran = t.cpuNs - (before == from.threads.end() ? 0 : before->second.cpuNs);
        a.wakeUps += woke;
        ranAll += ran;
        auto same = std::find_if(named.begin(), named.end(), [&](const Named& n) { return n.name == t.name; });
        if (same == named.end()) same = named.insert(named.end(), Named{t.name});
        ++same->threads;
        same->woke += woke;
        same->ran += ran;
    }
    for (const Named& n : named) {
        const std::string label = n.threads > 1 ? n.name + " (" + std::to_string(n.threads) + " threads)" : n.name;
        if (n.woke) a.perThread += (a.perThread.empty() ? "" : ", ") + label + ":" + std::to_string(n.woke);
        if (n.ran) {
            char share[96];
            std::snprintf(share, sizeof share, "%s:%.2f", label.c_str(), static_cast<double>(n.ran) / 1e9 / a.seconds * 100.0);
            a.cpuPerThread += (a.cpuPerThread.empty() ? "" : ", ") + std::string(share);
        }
    }
    a.corePercent = static_cast<double>(ranAll) / 1e9 / a.seconds * 100.0;
    return a;
}

// The program's processor time as a whole, exited threads included (utime + stime of /proc/<pid>/stat), in
// seconds.
inline double ProcessSeconds(pid_t pid) {
    const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Samples the program's threads every 2 ms while it runs, so that a thread which starts and ends in between
// (the audio thread of a device opened for one cue) is counted with what it did up to its last sample.
class ThreadWatch {
public:
    explicit ThreadWatch(pid_t pid) : pid_(pid), thread_([this] { Serve(); }) {}
    ~ThreadWatch() {
        stop_ = true;
        thread_.join();
    }
    // Marks the start of a measured stretch.
    void Begin() {
        std::lock_guard lock(mutex_);
        begin_ = Sample(pid_);
        seen_ = begin_.threads;
        cpuBegin_ = ProcessSeconds(pid_);
    }
    // What every thread seen since Begin did, and (when asked) the whole program's processor share.
    Activity End(double* wholePercent = nullptr) {
        std::lock_guard lock(mutex_);
        ProcessSample end = Sample(pid_);
        for (const auto& [tid, t] : end.threads) seen_[tid] = t;
        end.threads = seen_;
        const Activity a = Between(begin_, end);
        if (wholePercent) *wholePercent = (ProcessSeconds(pid_) - cpuBegin_) / a.seconds * 100.0;
        return a;
    }

private:
    void Serve() {
        while (!stop_) {
            {
                std::lock_guard lock(mutex_);
                for (const auto& [tid, t] : Sample(pid_).threads) seen_[tid] = t;
            }
            std::this_thread::sleep_for(2ms);
        }
    }
    pid_t pid_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    ProcessSample begin_;
    std::map<int, ThreadSample> seen_;
    double cpuBegin_ = 0;
    std::thread thread_;
};

// DAMAGE reports on the game window (presents), timed on arrival by a thread of their own.
class FrameWatch {
public:
    bool Start(const std::string& displayName, Window window) {
        display_ = XOpenDisplay(displayName.c_str());
        int errorBase = 0;
        if (!display_ || !XDamageQueryExtension(display_, &eventBase_, &errorBase)) return false;
        damage_ = XDamageCreate(display_, window, XDamageReportNonEmpty);
        XSync(display_, False);
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_) {
            XDamageDestroy(display_, damage_);
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }
    ~FrameWatch() { Stop(); }
    std::vector<Clock::time_point> Frames(Clock::time_point from, Clock::time_point to) {
        std::lock_guard lock(mutex_);
        std::vector<Clock::time_point> frames;
        for (auto t : reports_)
            if (t >= from && t <= to) frames.push_back(t);
        return frames;
    }

private:
    void Serve() {
        const int fd = ConnectionNumber(display_);
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 20);
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != eventBase_ + XDamageNotify) continue;
                const auto now = Clock::now();
                const auto serverTime = reinterpret_cast<const XDamageNotifyEvent&>(event).timestamp;
                XDamageSubtract(display_, damage_, None, None);
                std::lock_guard lock(mutex_);
                // Reports less than 3 ms apart belong to one presented frame.
                if (reports_.empty() || now - reports_.back() > 3ms) {
                    reports_.push_back(now);
                    serverTimes_.push_back(serverTime);
                }
            }
        }
    }

    Display* display_ = nullptr;
    int eventBase_ = 0;
    Damage damage_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> reports_;
    std::vector<Time> serverTimes_;  // the server's millisecond clock at each report

public:
    // Intervals between the server's time stamps of the reports that arrived within [from, to], in ms.
    std::vector<double> ServerIntervals(Clock::time_point from, Clock::time_point to) {
        std::lock_guard lock(mutex_);
        std::vector<double> intervals;
        std::optional<Time> previous;
        for (std::size_t i = 0; i < reports_.size(); ++i) {
            if (reports_[i] < from || reports_[i] > to) continue;
            if (previous) intervals.push_back(static_cast<double>(serverTimes_[i] - *previous));
            previous = serverTimes_[i];
        }
        return intervals;
    }
};

inline double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * values.size()));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace tovelmi::bench
