// SPDX-License-Identifier: MIT
// The process on Windows: the named mutex, the module, the working folder, resources, the clocks, text
// conversion, files with the literal-path prefix and the debugger channel, each forwarded to
// the real KERNEL32, WINMM or C runtime call. CPUID and the time-stamp counter are in platform/processor/.
#include "platform/platform.h"

#include <windows.h>
#include <mmsystem.h>

#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tovelmi {

// A full path behind this prefix reaches the file system as it is, without the length limit.
const char* const kLiteralPathPrefix = "\\\\?\\";
// Windows does not turn forward slashes into backslashes behind the literal-path prefix, so a path
// joined for use with it must have this separator.
const char kPathSeparator = '\\';

// A name that already exists still gives a valid handle; only the last error,
// ERROR_ALREADY_EXISTS, tells the second instance from the first. Nothing may therefore touch the
// last error between the real call and the caller's GetLastError.
HANDLE CreateMutexA(void* securityAttributes, BOOL initialOwner, const char* name) {
    return reinterpret_cast<HANDLE>(
        ::CreateMutexA(static_cast<::LPSECURITY_ATTRIBUTES>(securityAttributes), initialOwner, name));
}

BOOL ReleaseMutex(HANDLE mutex) { return ::ReleaseMutex(reinterpret_cast<::HANDLE>(mutex)); }

BOOL CloseHandle(HANDLE handle) { return ::CloseHandle(reinterpret_cast<::HANDLE>(handle)); }

// This reads the thread's own system error slot, the one that the ::SetLastError calls below
// write, so a refused argument and a failed system call reach the caller the same way.
DWORD GetLastError() { return ::GetLastError(); }

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
    return ::GetModuleFileNameA(reinterpret_cast<::HMODULE>(module), buffer, size);
}

HINSTANCE GetModuleHandleA(const char* name) { return reinterpret_cast<HINSTANCE>(::GetModuleHandleA(name)); }

BOOL SetCurrentDirectoryA(const char* path) { return ::SetCurrentDirectoryA(path); }

DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart) {
    return ::GetFullPathNameA(name, size, buffer, filePart);
}

// The resources are the executable's own, compiled in by windres.
HRSRC FindResourceA(HMODULE module, const char* name, const char* type) {
    return reinterpret_cast<HRSRC>(::FindResourceA(reinterpret_cast<::HMODULE>(module), name, type));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    return reinterpret_cast<HGLOBAL>(
        ::LoadResource(reinterpret_cast<::HMODULE>(module), reinterpret_cast<::HRSRC>(resource)));
}

// The pointer leads into the loaded module's image, so there is nothing to unlock or free. The
// data carries no terminator of its own; its length comes from SizeofResource.
void* LockResource(HGLOBAL data) { return ::LockResource(reinterpret_cast<::HGLOBAL>(data)); }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    return ::SizeofResource(reinterpret_cast<::HMODULE>(module), reinterpret_cast<::HRSRC>(resource));
}

void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

DWORD GetTickCount() { return ::GetTickCount(); }

DWORD timeGetTime() { return ::timeGetTime(); }

// The time is UTC. The fields are filled by position, with the day of the week between month and
// day as in the real structure, so the order of the initializers matters.
void GetSystemTime(SYSTEMTIME* time) {
    if (time == nullptr) return;
    ::SYSTEMTIME now{};
    ::GetSystemTime(&now);
    *time = SYSTEMTIME{now.wYear, now.wMonth, now.wDayOfWeek, now.wDay,
                       now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, WCHAR* wide, int wideLength) {
    // The cast of the output buffer below holds only while both character types have the same
    // size.
    static_assert(sizeof(WCHAR) == sizeof(::WCHAR));
    return ::MultiByteToWideChar(codePage, flags, text, length, reinterpret_cast<::WCHAR*>(wide), wideLength);
}

// The program's texts are UTF-8 (its sources are), a debugger reads ANSI text: other text than plain ASCII is
// converted to the ANSI code page, and sent as UTF-16 instead where that code page lacks one of its characters.
// Text that is not valid UTF-8 is taken to be ANSI text already; so is all text where the ANSI code page is UTF-8.
void OutputDebugStringA(const char* text) {
    if (text == nullptr) return;
    bool ascii = true;
    // The cast to unsigned matters where char is signed: the byte 0xC3 would otherwise be negative
    // and pass as ASCII.
    for (const char* p = text; *p != '\0'; ++p) ascii = ascii && static_cast<unsigned char>(*p) < 0x80;
    // Zero stands both for "no conversion needed" and for "not valid UTF-8", which
    // MB_ERR_INVALID_CHARS turns into a failure. A length of -1 counts the terminator too: the two
    // bytes C3 A9 give 2 units, one character and the final null.
    const int units = ascii || ::GetACP() == CP_UTF8
                          ? 0
                          : ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (units <= 0) {
        ::OutputDebugStringA(text);
        return;
    }
    std::vector<wchar_t> wide(static_cast<std::size_t>(units));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), units);
    ::BOOL lossy = FALSE;
    // This pass measures the ANSI text and finds out whether it can hold everything. Without
    // WC_NO_BEST_FIT_CHARS a missing character could become a lookalike without setting the lossy
    // flag, and the UTF-16 route would not be taken.
    const int bytes = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), -1, nullptr, 0, nullptr, &lossy);
    if (bytes > 0 && !lossy) {
        std::vector<char> ansi(static_cast<std::size_t>(bytes));
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), -1, ansi.data(), bytes, nullptr, nullptr);
        ::OutputDebugStringA(ansi.data());
    } else {
        ::OutputDebugStringW(wide.data());
    }
}

std::FILE* OpenFile(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return std::fopen(path, mode);
}

BOOL FlushFileToDisk(std::FILE* stream) {
    if (stream == nullptr) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The order counts: fflush hands the C runtime's buffer to the system, then _commit has the
    // system write the file to disk. Committing first would miss the bytes still in the buffer.
    return std::fflush(stream) == 0 && ::_commit(::_fileno(stream)) == 0 ? 1 : 0;
}

BOOL ReplaceFileWith(const char* temporaryPath, const char* targetPath) {
    // Without MOVEFILE_COPY_ALLOWED the move fails across volumes instead of turning into a copy,
    // so both paths must be on one volume.
    return ::MoveFileExA(temporaryPath, targetPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

BOOL DeleteFileA(const char* path) { return ::DeleteFileA(path); }

namespace {

// Inserts are ignored because no arguments are given for placeholders such as %1. System messages
// end in a line break, which is trimmed so the text can stand inside a sentence; a code without a
// message, or with one too long for the buffer, becomes for example "error 1234".
std::string SystemErrorText(::DWORD code) {
    char text[512];
    const ::DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                            0, text, sizeof text, nullptr);
    std::string why = length > 0 ? std::string(text, length) : std::string();
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
    return why.empty() ? "error " + std::to_string(code) : why;
}

}  // namespace

// Links and owners are the file system's business here; the rest as on the other platforms: a temporary file
// made new (CREATE_NEW never opens what is there), flushed, moved over the file.
BOOL ReplaceUserFile(const char* path, const void* data, std::size_t size, std::string& shown, std::string& reason) {
    // The caller gets the path as given until it has been resolved, and the full path from then
    // on, so a failure can name the file in either case.
    shown = path != nullptr ? path : "";
    reason.clear();
    // Null data is accepted with a size of 0, which writes an empty file. The upper limit is there
    // because WriteFile takes a 32-bit count.
    if (path == nullptr || path[0] == '\0' || (data == nullptr && size != 0) || size > 0xFFFFFFFFu) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        reason = "the path cannot be resolved";
        return 0;
    }
    // With no buffer the call returns the size including the terminator, and with one the length
    // without it: "a.txt" in C:\w is C:\w\a.txt, so 11 here and 10 from the second call.
    const ::DWORD needed = ::GetFullPathNameA(path, 0, nullptr, nullptr);
    std::string full(needed + 1, '\0');
    const ::DWORD length = needed > 0 ? ::GetFullPathNameA(path, needed + 1, full.data(), nullptr) : 0;
    // A result above the measured size means that the path grew between the two calls and did not
    // fit.
    if (length == 0 || length > needed) {
        reason = SystemErrorText(::GetLastError());
        return 0;
    }
    full.resize(length);
    shown = full;
    // The prefix switches off path parsing, so relative parts and forward slashes must already
    // have been resolved by GetFullPathNameA.
    const std::string target = std::string(kLiteralPathPrefix) + full;
    const ::DWORD attributes = ::GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            reason = "it is not a plain file";
            return 0;
        }
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            ::SetLastError(ERROR_FILE_READ_ONLY);
            reason = "the file is read-only";
            return 0;
        }
    }
    std::string temporary;
    ::HANDLE file = INVALID_HANDLE_VALUE;
    // Another name is tried only when the last one was taken; a different error ends the loop at
    // once, since a new name would not help.
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        char suffix[48];
        // Tick count and process id make eight hex digits and the attempt four more, as in
        // ".001a2b3c0003.tmp". Being appended to the target, the name stays in the same folder, so
        // the final move is a rename within one volume.
        std::snprintf(suffix, sizeof suffix, ".%08lx%04x.tmp", static_cast<unsigned long>(::GetTickCount() ^ ::GetCurrentProcessId()),
                      attempt);
        temporary = target + suffix;
        file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        reason = SystemErrorText(::GetLastError());
        return 0;
    }
    ::DWORD written = 0;
    ::DWORD error = 0;
    if (!::WriteFile(file, data, static_cast<::DWORD>(size), &written, nullptr) || written != size) {
        error = ::GetLastError();
        // A short write without an error code still needs a nonzero error, or the incomplete file
        // would be moved over the target.
        if (error == 0) error = ERROR_HANDLE_DISK_FULL;
    }
    // The contents go to disk before the move, so that the target's name does not come to stand
    // for data that is not yet written.
    if (error == 0 && !::FlushFileBuffers(file)) error = ::GetLastError();
    ::CloseHandle(file);
    // The file was opened without sharing, so its handle has to be closed before this move can
    // succeed.
    if (error == 0 && !::MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = ::GetLastError();
    }
    // The code was kept in a variable because closing and deleting can change the last error; it
    // is set again after the clean-up. The old target is still in place on this path.
    if (error != 0) {
        ::DeleteFileA(temporary.c_str());
        ::SetLastError(error);
        reason = SystemErrorText(error);
        return 0;
    }
    return 1;
}

// CREATE_NEW never opens what is there; MoveFileEx puts the file in the place of the name, a link there included.
BOOL ReplaceWithNewFile(const char* path, const void* data, std::size_t size) {
    if (path == nullptr || path[0] == '\0' || (data == nullptr && size != 0) || size > 0xFFFFFFFFu) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Unlike ReplaceUserFile, this does not resolve the path first: the caller must pass a full
    // path with backslashes, because the prefix has it taken literally.
    const std::string target = std::string(kLiteralPathPrefix) + path;
    std::string temporary;
    ::HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%08lx%04x.tmp",
                      static_cast<unsigned long>(::GetTickCount() ^ ::GetCurrentProcessId()), attempt);
        temporary = target + suffix;
        file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return 0;
    }
    if (file == INVALID_HANDLE_VALUE) return 0;
    ::DWORD written = 0;
    ::DWORD error = 0;
    if (!::WriteFile(file, data, static_cast<::DWORD>(size), &written, nullptr) || written != size) {
        error = ::GetLastError();
        if (error == 0) error = ERROR_HANDLE_DISK_FULL;
    }
    ::CloseHandle(file);
    // There is no flush before this move and no write-through, so success means the new file
    // stands under its name, not that it has reached the disk.
    if (error == 0 && !::MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = ::GetLastError();
    }
    if (error != 0) {
        ::DeleteFileA(temporary.c_str());
        ::SetLastError(error);
        return 0;
    }
    return 1;
}

// Reads at most the last `size` bytes: with a size of 1000, a file of 1500 bytes is read from
// offset 500 and one of 300 bytes from its start. Sharing for reading and writing lets it open a
// file that another handle is still writing.
BOOL ReadFileTail(const char* path, void* buffer, DWORD size, DWORD* read, std::uint64_t* fileSize) {
    if (path == nullptr || (buffer == nullptr && size != 0) || read == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *read = 0;
    ::HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    ::LARGE_INTEGER length{};
    // Pipes, consoles and other devices are refused, as they have no fixed size to count back
    // from.
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &length)) {
        ::CloseHandle(file);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (fileSize != nullptr) *fileSize = static_cast<std::uint64_t>(length.QuadPart);
    const std::uint64_t total = static_cast<std::uint64_t>(length.QuadPart);
    // The comparison is made in 64 bits, and the result never exceeds `size`, so the narrowing to
    // DWORD below loses nothing.
    const std::uint64_t wanted = total < size ? total : size;
    ::LARGE_INTEGER offset{};
    offset.QuadPart = static_cast<LONGLONG>(total - wanted);
    BOOL ok = ::SetFilePointerEx(file, offset, nullptr, FILE_BEGIN);
    DWORD got = 0;
    while (ok && got < wanted) {
        ::DWORD n = 0;
        ok = ::ReadFile(file, static_cast<char*>(buffer) + got, static_cast<::DWORD>(wanted - got), &n, nullptr);
        // A successful read of no bytes is the end of the file, which has become shorter since it
        // was measured. What was read so far is returned as a success; without this exit the loop
        // would not end.
        if (ok && n == 0) break;
        got += n;
    }
    ::CloseHandle(file);
    *read = got;
    return ok;
}

DWORD GetFileAttributesA(const char* path) { return ::GetFileAttributesA(path); }

// Links are left to the file system here: the path is its own end.
DWORD GetFinalPathA(const char* path, DWORD size, char* buffer) {
    if (path == nullptr || path[0] == '\0' || (buffer == nullptr && size != 0)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t length = std::strlen(path);
    // The size includes the terminator: a path of 10 characters needs 11. A result below `size` is
    // therefore a success, and a larger one is the size to ask again with; a null buffer with size
    // 0 just asks for it.
    if (length >= size) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<DWORD>(length + 1);
    }
    std::memcpy(buffer, path, length + 1);
    return static_cast<DWORD>(length);
}

DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     va_list* arguments) {
    return ::FormatMessageA(flags, source, messageId, languageId, buffer, size, arguments);
}

}  // namespace tovelmi
