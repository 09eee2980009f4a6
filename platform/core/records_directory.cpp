// SPDX-License-Identifier: MIT
// Where the program keeps its own files on a POSIX system: the executable's folder when this user may write
// there (a portable folder, a build tree), else the user's data folder, $XDG_DATA_HOME/tovelmi/ (by default
// ~/.local/share/tovelmi/), made private to the user when it is made; and the check of a folder private to the
// user, for short-lived files.
#include "platform/core/state.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tovelmi::core {

namespace {

// The user's home folder: $HOME, else the password database's entry; empty when neither is absolute.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') return entry->pw_dir;
    return {};
}

// Makes every missing folder of an absolute path with mode 0700; true when the path is a folder at the end.
bool MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string UserDataFolder() {
    // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return {};
        base = home + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/tovelmi/";
}

std::string ChooseRecordsDirectory(const std::string& executableFolder, bool make) {
    std::string folder = executableFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // access() asks as the real user: a program installed for everyone, run by one of them, gets no write
    // access to its folder.
    if (!folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0) return folder;
    const std::string own = UserDataFolder();
    if (!make && !own.empty()) return own;
    if (!own.empty() && MakeFolders(own.substr(0, own.size() - 1))) return own;
    // Nowhere to write: the executable's folder still holds a record to read.
    return folder;
}

std::string PrivateFolder(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return {};
    // The folder a link there leads to is the one checked: a session's runtime folder may be reached by one.
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
        (status.st_mode & 077) != 0) {
        return {};
    }
    return folder.back() == '/' ? folder : folder + '/';
}

DWORD CopyFolderResult(const std::string& folder, DWORD size, char* buffer) {
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (buffer == nullptr || folder.size() >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<DWORD>(folder.size() + 1);
    }
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<DWORD>(folder.size());
}

}  // namespace tovelmi::core
