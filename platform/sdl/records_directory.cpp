// SPDX-License-Identifier: MIT
// The records folder of the real program: chosen once, on the first question (the records load at start-up),
// from the executable's folder, so loading and saving always use the same place. The user's temporary folder is
// the session's runtime folder.
#include "platform/core/backend.h"

#include <cstdlib>
#include <string>

namespace tovelmi {

namespace {

// The executable's folder with its trailing '/'; empty when it cannot be known.
std::string ExecutableFolder() {
    char path[4096];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return std::string();
    std::string executable(path, length);
    const std::size_t slash = executable.rfind('/');
    if (slash == std::string::npos) return std::string();
    return executable.substr(0, slash + 1);
}

}  // namespace

DWORD GetRecordsDirectory(DWORD size, char* buffer) {
    static const std::string folder = [] {
        const std::string executable = ExecutableFolder();
        return executable.empty() ? executable : core::ChooseRecordsDirectory(executable);
    }();
    return core::CopyFolderResult(folder, size, buffer);
}

DWORD FindRecordsDirectory(DWORD size, char* buffer) {
    const std::string executable = ExecutableFolder();
    return core::CopyFolderResult(executable.empty() ? executable : core::ChooseRecordsDirectory(executable, false),
                                  size, buffer);
}

// The session's runtime folder, which the system makes for the user at login and empties at logout.
DWORD GetUserTemporaryDirectory(DWORD size, char* buffer) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return core::CopyFolderResult(core::PrivateFolder(runtime != nullptr ? runtime : ""), size, buffer);
}

}  // namespace tovelmi
