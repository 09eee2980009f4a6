// SPDX-License-Identifier: MIT
// posix_spawn with an explicit environment, working directory and output file; waiting polls waitpid
// with WNOHANG against a deadline.
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

// Starts one child program, polls for its end and kills it if it is still running when its owner
// lets go. Start builds the environment, arguments and descriptors, spawns, and stores the pid;
// Wait stores the exit status once waitpid has handed it over. Running, Signal and Kill work from
// these two fields: a pid without a status is a child not yet reaped, while a stored status means
// the pid must no longer be signalled or waited for.
extern char** environ;

namespace tovelmi::e2e {

std::string Describe(const ExitStatus& status) {
    if (status.exited) return "exit code " + std::to_string(status.code);
    return "killed by signal " + std::to_string(status.signal);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is killed before its pid is overwritten. The source is left with
        // pid -1, so its own destructor finds nothing to kill.
        Kill();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() { Kill(); }

bool ChildProcess::Start(const SpawnOptions& options, std::string* error) {
    auto fail = [&](const std::string& what, int code) {
        if (error) *error = what + ": " + std::strerror(code);
        return false;
    };
    if (options.argv.empty()) return fail("no program", EINVAL);

    std::map<std::string, std::string> env;
    // Each entry is split at its first '=', so "A=b=c" gives the name A and the value "b=c".
    // Removals are applied before additions, so a name in both lists ends up set.
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) env[std::string(static_cast<const char*>(*e), eq)] = eq + 1;
    }
    for (const auto& name : options.unsetEnv) env.erase(name);
    for (const auto& [name, value] : options.setEnv) env[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    // Pointers are taken only once envText is complete, because a later push_back could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText = options.argv;
    std::vector<char*> argv;
    for (auto& text : argText) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = options.outputPath.empty() ? "/dev/null" : options.outputPath;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (options.passFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.passFd, 3);
    // File actions run in the order they were added, so a relative outputPath is opened against
    // this process's directory, before the child changes folder.
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

    // The child starts with default signal dispositions and an empty mask, whatever this process uses.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The disposition of these two signals cannot be changed, so they stay out of the set to
    // reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The spawn call returns its error number directly, so rc is reported here and not errno.
    if (rc != 0) return fail("cannot start " + options.argv[0], rc);
    pid_ = pid;
    status_.reset();
    return true;
}

std::optional<ExitStatus> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        const pid_t got = waitpid(pid_, &raw, WNOHANG);
        if (got == pid_) {
            ExitStatus status;
            status.exited = WIFEXITED(raw);
            status.code = status.exited ? WEXITSTATUS(raw) : 0;
            status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
            status_ = status;
            return status_;
        }
        if (got < 0 && errno != EINTR) return std::nullopt;
        // Checked after waitpid, so a timeout of 0 still looks at the child once, which is what
        // Running relies on.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        usleep(500);
    }
}

bool ChildProcess::Running() { return pid_ > 0 && !Wait(std::chrono::milliseconds(0)); }

void ChildProcess::Signal(int signal) {
    if (Running()) ::kill(pid_, signal);
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    // Once the child is reaped, the system may give its pid to another process, so a stored status
    // rules out the signal.
    if (!status_) {
        ::kill(pid_, SIGKILL);
        Wait(std::chrono::seconds(10));
    }
    pid_ = -1;
    status_.reset();
}

std::optional<ExitStatus> RunToEnd(const SpawnOptions& options, std::chrono::milliseconds timeout,
                                   std::string* error) {
    ChildProcess child;
    if (!child.Start(options, error)) return std::nullopt;
    auto status = child.Wait(timeout);
    if (!status && error) *error = options.argv[0] + " did not end in time";
    return status;
}

}  // namespace tovelmi::e2e
