// SPDX-License-Identifier: MIT
// Paths and files on a POSIX file system: full-path resolution against the current directory (lexical,
// as Win32 resolves "." and ".."), opening, flushing to the disk, atomic replacement that keeps the old
// file's permission bits, deletion, attributes and the end of a chain of symbolic links.
#include "platform/core/state.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

namespace tovelmi {

const char* const kLiteralPathPrefix = "";
const char kPathSeparator = '/';

namespace {

core::ReplacementCommit replacementCommit = nullptr;

bool CurrentDirectory(std::string& directory) {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            directory = buffer.c_str();
            return true;
        }
        if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
}

// Makes `name` absolute and drops empty, "." and ".." parts; a trailing separator stays.
bool FullPath(const char* name, std::string& full) {
    std::string path;
    if (name[0] != '/') {
        if (!CurrentDirectory(path)) return false;
        path += '/';
    }
    path += name;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    full.clear();
    for (const std::string& part : parts) {
        full += '/';
        full += part;
    }
    if (full.empty() || path.back() == '/') full += '/';
    return true;
}

}  // namespace

DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart) {
    if (name == nullptr || name[0] == '\0' || (buffer == nullptr && size != 0)) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string full;
    if (!FullPath(name, full)) {
        core::SetLastErrorFromErrno(errno);
        return 0;
    }
    if (full.size() >= size) {  // needed size, with the zero
        core::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<DWORD>(full.size() + 1);
    }
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    if (filePart != nullptr) *filePart = full.back() == '/' ? nullptr : buffer + full.rfind('/') + 1;
    return static_cast<DWORD>(full.size());
}

BOOL SetCurrentDirectoryA(const char* path) {
    if (path == nullptr) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (chdir(path) != 0) {
        core::SetLastErrorFromErrno(errno);
        return 0;
    }
    return 1;
}

std::FILE* OpenFile(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Opened without blocking (a named pipe without a writer would hold the program up), and read only
    // when it is a plain file, not a pipe or a device that never ends.
    bool update = std::strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (mode[0] == 'r') flags |= update ? O_RDWR : O_RDONLY;
    if (mode[0] == 'w') flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    if (mode[0] == 'a') flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    int descriptor = open(path, flags, 0666);
    if (descriptor < 0) {
        core::SetLastErrorFromErrno(errno);
        return nullptr;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || (mode[0] == 'r' && !S_ISREG(status.st_mode))) {
        close(descriptor);
        core::SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    std::FILE* stream = fdopen(descriptor, mode);
    if (stream == nullptr) {
        core::SetLastErrorFromErrno(errno);
        close(descriptor);
    }
    return stream;
}

BOOL FlushFileToDisk(std::FILE* stream) {
    if (stream == nullptr) {
        core::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (std::fflush(stream) != 0 || fsync(fileno(stream)) != 0) {
        core::SetLastErrorFromErrno(errno);
        return 0;
    }
    return 1;
}

namespace {

// The move of a finished temporary file over the target: 0 done, else the errno of the failed rename, or -1
// when the backend could not make it lasting.
int MoveOver(const char* temporaryPath, const char* targetPath) {
    if (std::rename(temporaryPath, targetPath) != 0) return errno;
    // The rename itself reaches the disk once the folder is flushed.
    std::string folder = targetPath;
    std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : folder.substr(0, slash));
    int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    if (replacementCommit != nullptr && !replacementCommit(targetPath)) return -1;
    return 0;
}

}  // namespace

BOOL ReplaceFileWith(const char* temporaryPath, const char* targetPath) {
    if (temporaryPath == nullptr || targetPath == nullptr) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int error = MoveOver(temporaryPath, targetPath);
    if (error > 0) core::SetLastErrorFromErrno(error);
    if (error < 0) core::SetLastError(ERROR_ACCESS_DENIED);
    return error == 0 ? 1 : 0;
}

void core::SetReplacementCommit(ReplacementCommit commit) { replacementCommit = commit; }

namespace {

// A temporary file this old was left by a save that was killed: no save takes ten minutes.
constexpr std::time_t kStaleTemporarySeconds = 600;

// A name for a temporary file that no one can guess ahead: the process, the clock and a count, mixed.
std::string UniqueSuffix() {
    static std::uint64_t count = 0;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t x = (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ (++count * 0x9E3779B97F4A7C15ull);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix = ".";
    for (int i = 0; i < 8; ++i, x /= 36) suffix += digits[x % 36];
    return suffix + ".tmp";
}

bool WriteAll(int descriptor, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(descriptor, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Temporary files of this file left by saves that were killed: this user's own plain files, named as
// UniqueSuffix names them and older than a save can take. unlink removes a link itself, never its target.
void RemoveStaleTemporaries(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = target.substr(0, slash + 1);
    const std::string base = target.substr(slash + 1) + ".";
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.size() != base.size() + 12 || name.compare(0, base.size(), base) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0) {
            continue;
        }
        const std::string path = folder + name;
        struct stat status {};
        if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
            now - status.st_mtime > kStaleTemporarySeconds) {
            unlink(path.c_str());
        }
    }
    closedir(directory);
}

}  // namespace

BOOL ReplaceUserFile(const char* path, const void* data, std::size_t size, std::string& shown, std::string& reason) {
    shown = path != nullptr ? path : "";
    reason.clear();
    auto failWith = [&](DWORD code, const char* text) {
        core::SetLastError(code);
        reason = text;
        return 0;
    };
    auto failFromErrno = [&](int error) {
        core::SetLastErrorFromErrno(error);
        reason = std::strerror(error);
        return 0;
    };
    if (path == nullptr || path[0] == '\0' || (data == nullptr && size != 0)) {
        return failWith(ERROR_INVALID_PARAMETER, "the path cannot be resolved");
    }
    std::string target;
    if (!FullPath(path, target)) return failFromErrno(errno);
    // The file the links lead to; a link that leads nowhere reachable is replaced itself.
    {
        std::string final(target.size() + 256, '\0');
        DWORD length = GetFinalPathA(target.c_str(), static_cast<DWORD>(final.size()), final.data());
        if (length >= final.size()) {
            final.assign(length, '\0');
            length = GetFinalPathA(target.c_str(), static_cast<DWORD>(final.size()), final.data());
        }
        if (length > 0 && length < final.size()) target = final.substr(0, length);
    }
    shown = target;

    // The permission bits of the file replaced; a new file gets the default ones (0666 less the umask, as
    // the system gives them at its creation).
    bool keepMode = false;
    mode_t mode = 0;
    struct stat status {};
    if (lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        // A link whose end cannot be reached (into a folder that is not there): replaced itself, as a new file.
    } else if (lstat(target.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) return failWith(ERROR_ACCESS_DENIED, "it is not a plain file");
        if (status.st_uid != geteuid()) return failWith(ERROR_ACCESS_DENIED, "the file belongs to another user");
        // No write bit at all holds even for the superuser, who may write anything.
        if ((status.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) {
            return failWith(ERROR_FILE_READ_ONLY, "the file is read-only");
        }
        mode = status.st_mode & 07777;  // a mode the user chose stays
        keepMode = true;
    } else if (errno != ENOENT) {
        return failFromErrno(errno);
    }

    // Made new, never opened through whatever already has the name.
    std::string temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        temporary = target + UniqueSuffix();
        descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          keepMode ? 0600 : 0666);
        if (descriptor < 0 && errno != EEXIST) return failFromErrno(errno);
    }
    if (descriptor < 0) return failFromErrno(EEXIST);
    int error = 0;
    if (keepMode && fchmod(descriptor, mode) != 0) error = errno;
    if (error == 0 && !WriteAll(descriptor, static_cast<const char*>(data), size)) error = errno;
    if (error == 0 && fsync(descriptor) != 0) error = errno;
    if (close(descriptor) != 0 && error == 0) error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        return failFromErrno(error);
    }
    error = MoveOver(temporary.c_str(), target.c_str());
    if (error != 0) {
        unlink(temporary.c_str());
        if (error > 0) return failFromErrno(error);
        return failWith(ERROR_ACCESS_DENIED, "the change could not be kept");
    }
    RemoveStaleTemporaries(target);
    return 1;
}
BOOL ReplaceWithNewFile(const char* path, const void* data, std::size_t size) {
    if (path == nullptr || path[0] != '/' || (data == nullptr && size != 0)) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        temporary = path + UniqueSuffix();
        descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor < 0) {
        core::SetLastErrorFromErrno(errno);
        return 0;
    }
    int error = WriteAll(descriptor, static_cast<const char*>(data), size) ? 0 : errno;
    if (close(descriptor) != 0 && error == 0) error = errno;
    // rename() puts the new file in the place of the name itself: a link there is not followed.
    if (error == 0 && std::rename(temporary.c_str(), path) != 0) error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        core::SetLastErrorFromErrno(error);
        return 0;
    }
    return 1;
}

BOOL ReadFileTail(const char* path, void* buffer, DWORD size, DWORD* read, std::uint64_t* fileSize) {
    if (path == nullptr || (buffer == nullptr && size != 0) || read == nullptr) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *read = 0;
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        core::SetLastErrorFromErrno(errno);
        return 0;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        core::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    const auto length = static_cast<std::uint64_t>(status.st_size);
    if (fileSize != nullptr) *fileSize = length;
    const std::uint64_t wanted = length < size ? length : size;
    off_t offset = static_cast<off_t>(length - wanted);
    auto* out = static_cast<char*>(buffer);
    std::uint64_t got = 0;
    while (got < wanted) {
        const ssize_t n = pread(descriptor, out + got, static_cast<std::size_t>(wanted - got), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(descriptor);
            core::SetLastErrorFromErrno(error);
            return 0;
        }
        if (n == 0) break;  // the file got shorter meanwhile
        got += static_cast<std::uint64_t>(n);
        offset += n;
    }
    close(descriptor);
    *read = static_cast<DWORD>(got);
    return 1;
}

DWORD GetFileAttributesA(const char* path) {
    if (path == nullptr) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat status {};
    if (stat(path, &status) != 0) {
        core::SetLastErrorFromErrno(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    // Read-only: no write bit at all (which holds even for the superuser, who may write anything), or no
    // write access for this user.
    const bool readOnly = (status.st_mode & 0222) == 0 || access(path, W_OK) != 0;
    DWORD attributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (readOnly) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetFinalPathA(const char* path, DWORD size, char* buffer) {
    if (path == nullptr || path[0] == '\0' || (buffer == nullptr && size != 0)) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string current = path;
    // As many links as the kernel itself follows before it gives up with ELOOP.
    for (int hops = 0;; ++hops) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                core::SetLastErrorFromErrno(errno);
                return 0;
            }
            // Nothing there: the path itself names the file to be made, or a link leads to it; either way its
            // folder must exist.
            if (hops > 0) {
                const std::size_t slash = current.rfind('/');
                const std::string folder = slash == std::string::npos ? "." : current.substr(0, slash + 1);
                struct stat folderStatus {};
                if (stat(folder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
                    core::SetLastError(ERROR_PATH_NOT_FOUND);
                    return 0;
                }
            }
            break;
        }
        if (!S_ISLNK(status.st_mode)) break;
        if (hops >= 40) {
            core::SetLastErrorFromErrno(ELOOP);
            return 0;
        }
        std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            core::SetLastErrorFromErrno(length < 0 ? errno : ENAMETOOLONG);
            return 0;
        }
        target.resize(static_cast<std::size_t>(length));
        if (target.empty()) {
            core::SetLastErrorFromErrno(ENOENT);
            return 0;
        }
        // A relative target is relative to the link's own folder.
        if (target[0] != '/') {
            const std::size_t slash = current.rfind('/');
            target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
        }
        current = target;
    }
    if (current.size() >= size) {
        core::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<DWORD>(current.size() + 1);
    }
    std::memcpy(buffer, current.c_str(), current.size() + 1);
    return static_cast<DWORD>(current.size());
}

BOOL DeleteFileA(const char* path) {
    if (path == nullptr) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (unlink(path) != 0) {
        core::SetLastErrorFromErrno(errno);
        return 0;
    }
    return 1;
}

}  // namespace tovelmi
