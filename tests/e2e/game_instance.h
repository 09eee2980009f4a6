// SPDX-License-Identifier: MIT
// The real program under test: a private copy of the build output (the executable and the cue beside it) in
// a temporary folder, so that each test has its own "Save.dat", and the program started there on a virtual
// screen, found by its window.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "support/records_bytes.h"
#include "support/scratch_folder.h"
#include "virtual_screen.h"

namespace tovelmi::e2e {

namespace fs = std::filesystem;

// A temporary folder holding bin/ (the copy of the program) and whatever else a test puts there.
class GameCopy {
public:
    // Copies `executable` and `cue` into bin/ of a new temporary folder, under their own names.
    bool Create(const fs::path& executable, const fs::path& cue, std::string* error);
    GameCopy() = default;
    GameCopy(const GameCopy&) = delete;
    GameCopy& operator=(const GameCopy&) = delete;

    const fs::path& Root() const { return root_.Path(); }
    fs::path Folder() const { return Root() / "bin"; }
    fs::path Executable() const { return Folder() / executableName_; }
    fs::path RecordsFile() const { return Folder() / "Save.dat"; }
    // The session's runtime folder (XDG_RUNTIME_DIR) that every program started from this copy shares.
    fs::path RuntimeFolder() const { return Root() / "runtime"; }
    // A home folder (HOME) for programs that read their settings there.
    fs::path Home() const { return Root() / "home"; }
    // The folder stays after the test, for inspection.
    void Keep() { root_.Keep(); }

private:
    test_support::ScratchFolder root_;
    fs::path executableName_;
};

// Counts the completed writes of each file in a folder (closed after writing, or renamed into place).
class FileWrites {
public:
    explicit FileWrites(const fs::path& folder);
    ~FileWrites();
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;
    bool Watching() const { return watch_ >= 0; }
    int Count(const std::string& name);

private:
    void Drain();
    int fd_ = -1;
    int watch_ = -1;
    std::map<std::string, int> counts_;
};

class GameProcess {
public:
    // Starts the copy's executable on `screen` with SDL's dummy sound device, the copy's session folder, in
    // `workingDirectory` (the copy's own folder when empty); its output goes to `logName` in the copy's root.
    bool Launch(const GameCopy& copy, const VirtualScreen& screen, std::string* error,
                const fs::path& workingDirectory = {}, const std::string& logName = "tovelmi.log");
    // Starts any command (the program behind a wrapper, or under Wine) on `screen`; its output goes to
    // `logPath` whatever `options` say.
    bool Start(SpawnOptions options, const VirtualScreen& screen, const fs::path& logPath, std::string* error);
    // Waits for the program's window ("Tovelmi", its _NET_WM_PID) to be mapped, looking every `poll`.
    std::optional<Window> WaitForWindow(std::chrono::milliseconds timeout,
                                        std::chrono::milliseconds poll = std::chrono::milliseconds(5));

    // What Launch runs: the copy's executable behind `wrapper` with SDL's x11 video and the audio driver,
    // the copy's session folder, and the leak suppressions of a sanitizer build.
    SpawnOptions NativeOptions(const GameCopy& copy, const VirtualScreen& screen, const fs::path& workingDirectory,
                               const std::vector<std::string>& wrapper = {}) const;

    // SDL's audio driver for the program: "dummy" (a device that plays into nothing) unless set before Launch;
    // a name SDL does not know leaves the program without sound.
    void SetAudioDriver(std::string driver) { audioDriver_ = std::move(driver); }
    // Variables added to (or replacing) the program's environment at the next Launch.
    void SetEnvironment(std::string name, std::string value) { extraEnv_.emplace_back(std::move(name), std::move(value)); }

    ChildProcess& Process() { return process_; }
    pid_t Pid() const { return process_.Pid(); }
    Window WindowId() const { return window_; }
    std::string Log() const;

private:
    ChildProcess process_;
    std::string audioDriver_ = "dummy";
    std::vector<std::pair<std::string, std::string>> extraEnv_;
    Display* display_ = nullptr;
    Window window_ = 0;
    fs::path logPath_;
};

// Waits for the window "Tovelmi" of `process` (its _NET_WM_PID) to be mapped, looking every `poll`; nothing
// when the program ends first or `timeout` passes.
std::optional<Window> WaitForProgramWindow(Display* display, ChildProcess& process, std::chrono::milliseconds timeout,
                                           std::chrono::milliseconds poll);

// LSAN_OPTIONS for the program in a sanitizer build: those of the test's environment, and the suppressions
// of `suppressions` for leaks of the libraries underneath (not the program's own).
std::string LeakSanitizerOptions(const std::string& suppressions);

// The records file as the program writes it: with no record, and with a record.
using test_support::kNoRecordFile;
using test_support::RecordFileBytes;

// A whole file ("" when it cannot be read), and a file's new content.
std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);

}  // namespace tovelmi::e2e
