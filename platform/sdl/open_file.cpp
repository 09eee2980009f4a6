// SPDX-License-Identifier: MIT
// Handing a file to the desktop's program for it: xdg-open, started in a process of its own that this one
// does not wait for (a browser it starts may run for hours). A pipe closed on exec tells whether it started.
#include "platform/core/backend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovelmi {

HINSTANCE ShellExecuteA(HWND, const char* operation, const char* file, const char*, const char*, int) {
    if (file == nullptr || file[0] == '\0' || (operation != nullptr && std::strcmp(operation, "open") != 0)) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(2));
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        core::SetLastErrorFromErrno(errno);
        return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0));
    }
    const pid_t child = fork();
    if (child == 0) {
        // The middle process ends at once, so the opener is nobody's child to wait for.
        close(report[0]);
        setsid();
        if (fork() != 0) _exit(0);
        const int nothing = open("/dev/null", O_RDONLY);
        if (nothing >= 0) dup2(nothing, 0);
        char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(file), nullptr};
        execvp("xdg-open", argv);
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    if (child < 0) {
        const int error = errno;
        close(report[0]);
        core::SetLastErrorFromErrno(error);
        return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0));
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        core::SetLastErrorFromErrno(error);
        // No xdg-open: no program to open the file with.
        return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(error == ENOENT ? 31 : 5));
    }
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(42));
}

}  // namespace tovelmi
