// SPDX-License-Identifier: MIT
// inotify reports IN_CLOSE_WRITE for a file written in place and IN_MOVED_TO for one renamed into place, so
// either way of saving counts once per completed save.
#include "game_instance.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include "support/files.h"
#include "x_window.h"

namespace tovelmi::e2e {

using namespace std::chrono_literals;

// Sets up a private copy of the program, runs it on a virtual screen and watches what it saves.
// Create lays out the folders that NativeOptions later names in the program's environment; Launch
// passes those options to Start, which remembers the display that WaitForWindow searches.
// FileWrites stands apart: it queues inotify events for a folder and tallies them by file name
// when asked.
bool GameCopy::Create(const fs::path& executable, const fs::path& cue, std::string* error) {
    if (!root_.Create("e2e")) {
        if (error) *error = "cannot make a temporary folder";
        return false;
    }
    executableName_ = executable.filename();
    std::error_code ec;
    // The steps share one error code and each runs only if those before it succeeded, so the
    // message at the end tells of the first failure.
    fs::create_directory(Folder(), ec);
    if (!ec) fs::create_directory(Home(), ec);
    // A session folder of its own: the single-instance lock lives there, so other instances on this
    // machine (another test, someone playing) do not count as running in this test's session.
    if (!ec) fs::create_directory(RuntimeFolder(), ec);
    if (!ec) fs::permissions(RuntimeFolder(), fs::perms::owner_all, ec);
    if (!ec) fs::copy_file(executable, Executable(), ec);
    if (!ec) fs::copy_file(cue, Folder() / cue.filename(), ec);
    if (ec && error) *error = "cannot copy the program into " + root_.string() + ": " + ec.message();
    return !ec;
}

FileWrites::FileWrites(const fs::path& folder) {
    // Non-blocking, so that Drain can read until the queue is empty and return instead of waiting
    // for the next event.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) watch_ = inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
}

FileWrites::~FileWrites() {
    if (fd_ >= 0) close(fd_);
}

void FileWrites::Drain() {
    // Room for at least 16 events with the longest possible names, aligned because the events are
    // read in place.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The name length is 0 for an event about the watched folder itself, which has no file
            // to count.
            if (event->len > 0 && (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))) ++counts_[event->name];
            // Events vary in size: the fixed header is followed by len bytes of name, padding
            // included, and the next event starts right after them.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// Totals run from the construction of the object and are never reset, so a test compares two calls
// to see new saves. A name without any event gives 0; -1 means inotify could not be started.
int FileWrites::Count(const std::string& name) {
    if (fd_ < 0) return -1;
    Drain();
    return counts_[name];
}

bool GameProcess::Launch(const GameCopy& copy, const VirtualScreen& screen, std::string* error,
                         const fs::path& workingDirectory, const std::string& logName) {
    return Start(NativeOptions(copy, screen, workingDirectory), screen, copy.Root() / logName, error);
}

SpawnOptions GameProcess::NativeOptions(const GameCopy& copy, const VirtualScreen& screen,
                                        const fs::path& workingDirectory,
                                        const std::vector<std::string>& wrapper) const {
    SpawnOptions options;
    // The wrapper's words come first, so its program is the one spawned and the executable's path
    // becomes its last argument.
    options.argv = wrapper;
    options.argv.push_back(copy.Executable().string());
    options.setEnv = {{"DISPLAY", screen.DisplayName()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", audioDriver_},
                      {"XDG_RUNTIME_DIR", copy.RuntimeFolder().string()}};
    // In a sanitizer build, leaks of the libraries underneath (not the program's own) do not fail the exit.
    // The program reads the suppressions as whichever user it runs as, so it gets a readable copy of them.
    const fs::path suppressions = copy.Root() / "lsan.supp";
    std::error_code ignored;
    // Copied once per GameCopy; later launches from the same copy find the file in place.
    if (!fs::exists(suppressions, ignored)) {
        fs::copy_file(TOVELMI_E2E_LEAK_SUPPRESSIONS, suppressions, ignored);
        fs::permissions(suppressions, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read, ignored);
    }
    options.setEnv.emplace_back("LSAN_OPTIONS", LeakSanitizerOptions(suppressions.string()));
    options.unsetEnv = {"WAYLAND_DISPLAY", "GDK_SCALE"};
    // Each extra variable replaces any earlier entry of its name, so setting A to 1 and then to 2
    // leaves only A=2. It also cancels a removal, which lets a test pass WAYLAND_DISPLAY on.
    for (const auto& [name, value] : extraEnv_) {
        std::erase_if(options.setEnv, [&](const auto& entry) { return entry.first == name; });
        std::erase_if(options.unsetEnv, [&](const std::string& entry) { return entry == name; });
        options.setEnv.emplace_back(name, value);
    }
    options.workingDirectory = workingDirectory.empty() ? copy.Folder().string() : workingDirectory.string();
    return options;
}

bool GameProcess::Start(SpawnOptions options, const VirtualScreen& screen, const fs::path& logPath,
                        std::string* error) {
    // Kept for WaitForWindow, which therefore has to come after Start or Launch.
    display_ = screen.Connection();
    logPath_ = logPath;
    options.outputPath = logPath_.string();
    return process_.Start(options, error);
}

std::optional<Window> GameProcess::WaitForWindow(std::chrono::milliseconds timeout, std::chrono::milliseconds poll) {
    const auto window = WaitForProgramWindow(display_, process_, timeout, poll);
    if (window) window_ = *window;
    return window;
}

std::optional<Window> WaitForProgramWindow(Display* display, ChildProcess& process, std::chrono::milliseconds timeout,
                                           std::chrono::milliseconds poll) {
    bool ended = false;
    Window mapped = 0;
    const bool found = WaitUntil(timeout, [&] {
        // Answering true stops the polling at once when the program has ended, instead of using up
        // the timeout; the flag tells this case from a window found.
        if (!process.Running()) return ended = true;
        const auto window = FindWindowOf(display, "Tovelmi", process.Pid());
        if (!window) return false;
        const auto geometry = ClientGeometry(display, *window);
        // A window that exists but is not yet viewable, or whose geometry cannot be had, counts as
        // not there yet, and polling goes on.
        if (!geometry || !geometry->viewable) return false;
        mapped = *window;
        return true;
    }, poll);
    if (!found || ended) return std::nullopt;
    return mapped;
}

std::string LeakSanitizerOptions(const std::string& suppressions) {
    const char* leakOptions = std::getenv("LSAN_OPTIONS");
    return std::string(leakOptions ? leakOptions : "") + (leakOptions && *leakOptions ? ":" : "") +
           "suppressions=" + suppressions + ":print_suppressions=0";
}

std::string GameProcess::Log() const { return ReadFile(logPath_); }

std::string ReadFile(const fs::path& path) { return test_support::ReadWholeFile(path).value_or(""); }

void WriteFile(const fs::path& path, const std::string& bytes) { test_support::WriteWholeFile(path, bytes); }

}  // namespace tovelmi::e2e
