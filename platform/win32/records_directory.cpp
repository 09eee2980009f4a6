// SPDX-License-Identifier: MIT
// The records folder on Windows: the executable's own folder when this user may make files there (a portable
// folder), else %LOCALAPPDATA%\Tovelmi\ (made when missing), as for a program installed under Program Files.
// Chosen once, on the first question, so loading and saving use the same place. The user's temporary folder
// is the system's answer for the user.
#include "platform/platform.h"

#include <windows.h>
#include <shlobj.h>

#include <string>

namespace tovelmi {

namespace {

// Whether a new file can be made in the folder (with its trailing backslash): a probe file, deleted when it is
// closed. Asking the access rights alone would miss a read-only medium or a virtualised folder.
bool CanMakeFilesIn(const std::string& folder) {
    const std::string probe = folder + "Tovelmi-write-probe.tmp";
    ::HANDLE file = ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
}

std::string ExecutableFolder() {
    char path[MAX_PATH];
    const ::DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::string folder(path, length);
    const std::size_t slash = folder.rfind('\\');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// %LOCALAPPDATA%\Tovelmi\, made when `make` is true and it is missing.
std::string LocalAppDataFolder(bool make) {
    char path[MAX_PATH];
    if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | (make ? CSIDL_FLAG_CREATE : 0), nullptr,
                                  SHGFP_TYPE_CURRENT, path))) {
        return {};
    }
    std::string folder = path;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    folder += "Tovelmi";
    if (make && !::CreateDirectoryA(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    return folder + '\\';
}

std::string ChooseFolder(bool make) {
    const std::string executable = ExecutableFolder();
    if (!executable.empty() && CanMakeFilesIn(executable)) return executable;
    const std::string own = LocalAppDataFolder(make);
    return own.empty() ? executable : own;
}

DWORD CopyFolder(const std::string& folder, DWORD size, char* buffer) {
    if (folder.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (buffer == nullptr || folder.size() >= size) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<DWORD>(folder.size() + 1);
    }
    folder.copy(buffer, folder.size());
    buffer[folder.size()] = '\0';
    return static_cast<DWORD>(folder.size());
}

}  // namespace

DWORD GetRecordsDirectory(DWORD size, char* buffer) {
    static const std::string folder = ChooseFolder(true);
    return CopyFolder(folder, size, buffer);
}

DWORD FindRecordsDirectory(DWORD size, char* buffer) { return CopyFolder(ChooseFolder(false), size, buffer); }

// The user's temporary folder (%TEMP%, in the user's profile); none when it is not there.
DWORD GetUserTemporaryDirectory(DWORD size, char* buffer) {
    char path[MAX_PATH + 1];
    const ::DWORD length = ::GetTempPathA(sizeof path, path);
    std::string folder = length > 0 && length < sizeof path ? std::string(path, length) : std::string();
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    const ::DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) folder.clear();
    return CopyFolder(folder, size, buffer);
}

}  // namespace tovelmi
