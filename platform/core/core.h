// SPDX-License-Identifier: MIT
// The records behind the seam's handles and the core's own helpers, shared by the core and the backends.
// All windowing state belongs to the one thread that runs the program's windows, so nothing here is locked;
// only the last error is kept per thread.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovelmi::embedded {
struct Resource;
}

namespace tovelmi::backend {
struct NativeWindow;
}

namespace tovelmi {

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    WNDPROC procedure = nullptr;
    UINT style = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

struct HWND__ {
    const WindowClass* windowClass = nullptr;
    WNDPROC procedure = nullptr;
    std::string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    HMENU menu = nullptr;
    HINSTANCE instance = nullptr;
    RECT clientRect{};  // in screen coordinates
    bool visible = false;
    bool destroying = false;
    bool alive = true;
    bool desktop = false;
    RECT invalid{};  // in client coordinates; empty when the window is valid
    std::vector<std::uint32_t> surface;  // the client area's pixels, rows top to bottom
    // Of the rectangle last blitted into `surface`, the band of rows whose pixels it changed (empty when it
    // changed none), for backends that present only what changed.
    RECT changed{};
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    backend::NativeWindow* native = nullptr;

    int ClientWidth() const { return clientRect.right - clientRect.left; }
    int ClientHeight() const { return clientRect.bottom - clientRect.top; }
};

struct HICON__ {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, rows top to bottom; alpha 0 where the mask is transparent
    bool shared = false;                // system cursors: never freed
};

struct HGDIOBJ__ {
    enum class Kind { Bitmap, Brush };
    Kind kind = Kind::Bitmap;
    bool stock = false;
    // Bitmaps
    int width = 0;
    int height = 0;
    bool bottomUp = false;
    std::uint32_t* bits = nullptr;  // owned unless stock
    HDC selectedInto = nullptr;
    // Brushes
    std::uint32_t color = 0;
};

struct HDC__ {
    enum class Kind { Memory, Window, Paint, Desktop };
    Kind kind = Kind::Memory;
    HWND window = nullptr;
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ brush = nullptr;
    RECT clip{};  // paint contexts: the area being painted, in client coordinates
};

// Kernel objects behind HANDLE: each backend derives its own (the mutex).
struct HANDLE__ {
    virtual ~HANDLE__() = default;
    // ReleaseMutex: give up ownership; false when the caller does not own the object.
    virtual bool ReleaseOwnership() { return false; }
};

namespace core {

inline constexpr DWORD kInfinite = 0xFFFFFFFF;

// One message delivered to a window procedure, as an observer sees it.
struct DeliveredMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool posted;  // taken from the queue and dispatched; false for a message sent straight to the procedure
};
using MessageObserver = std::function<void(const DeliveredMessage&)>;

// Called before every window procedure call; an empty observer removes it.
void SetMessageObserver(MessageObserver observer);

void SetLastError(DWORD error);
// Sets the last error from an errno value.
void SetLastErrorFromErrno(int error);

// The live window behind a handle, or null (last error ERROR_INVALID_WINDOW_HANDLE) for anything else.
HWND__* LiveWindow(HWND window);
// Live top-level windows in creation order (the desktop excluded).
std::vector<HWND> TopLevelWindows();
// The window that keyboard input goes to: the last top-level window made visible that still is,
// else the last one created; null when there is none.
HWND InputWindow();

// Queues input for a window, after everything queued so far. `character` is what TranslateMessage turns a
// key-down into (0: none); for other messages it is ignored.
void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam, char32_t character);
// Replaces the character of the newest queued key-down, once the platform has told which text it typed.
void SetLastKeyCharacter(char32_t character);
// The character that a key produces without a keyboard layout (digits, letters, Space, Enter...), 0 if none.
char32_t CharacterForVirtualKey(int virtualKey, bool shift);

// Sends a message to every live top-level window, in creation order.
void SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam);

// Frees everything the core holds (windows without messages, classes, the queue, GDI objects, icons,
// handles) and starts afresh: for tests that need a clean process.
void ResetState();

// The resource table that FindResourceA and LoadImageA search: the embedded one unless replaced.
void SetResourceTable(const embedded::Resource* table, std::size_t count);

// Win32's truncating copy of a name into a caller's buffer (GetModuleFileNameA): returns the characters
// copied without the zero; when the buffer is too small the text is cut, still zero-terminated, the
// buffer size is returned and the last error is ERROR_INSUFFICIENT_BUFFER.
DWORD CopyTruncated(const std::string& text, char* buffer, DWORD size);

// The records folder for an executable in `executableFolder` (see GetRecordsDirectory): that folder, with a
// trailing '/', when the real user may write there; else the user's data folder for the program
// (UserDataFolder), made with mode 0700 where it is missing; else the executable's folder all the same.
// With `make` false nothing is made: the data folder is answered whether or not it exists yet.
std::string ChooseRecordsDirectory(const std::string& executableFolder, bool make = true);
// $XDG_DATA_HOME/tovelmi/ (an absolute XDG_DATA_HOME only), else ~/.local/share/tovelmi/; empty without a home.
std::string UserDataFolder();
// `folder` with a trailing '/' when it is an absolute path to a folder of this user's that no one else may
// read, write or enter (as XDG_RUNTIME_DIR must be); else empty.
std::string PrivateFolder(const std::string& folder);
// GetRecordsDirectory's answer for a folder: copied with its zero when it fits, else the size needed.
DWORD CopyFolderResult(const std::string& folder, DWORD size, char* buffer);

// GetModuleFileNameA's module argument: true for null and the program's own module; otherwise false with
// the last error ERROR_MOD_NOT_FOUND (the program has no other module).
bool IsProgramModule(HMODULE module);

// The lParam of a key message: a repeat count of 1, bit 29 with Alt held, bit 30 when the key was down
// before (a repeat, and every release), bit 31 on the release.
inline constexpr LPARAM KeyDownLParam(bool alt, bool repeat) {
    return 1 | (alt ? LPARAM{1} << 29 : 0) | (repeat ? LPARAM{1} << 30 : 0);
}
inline constexpr LPARAM KeyUpLParam(bool alt) {
    return KeyDownLParam(alt, true) | static_cast<LPARAM>(std::uintptr_t{1} << 31);
}

// The icon behind a handle that LoadImageA returned, or null.
const HICON__* LiveIcon(HICON icon);

// Registers a kernel object so that CloseHandle and ReleaseMutex accept its handle.
HANDLE RegisterHandle(std::unique_ptr<HANDLE__> object);

// Called by ReplaceFileWith once a replacement is in place on the file system, with the target's path:
// a backend whose files must also reach a store of its own (the browser's IndexedDB) makes it lasting
// there; false fails the replacement. None by default.
using ReplacementCommit = bool (*)(const char* targetPath);
void SetReplacementCommit(ReplacementCommit commit);

// Decodes a single-image .ico file (1, 4, 8, 24 or 32 bits per pixel, with AND mask) into an icon of the
// given size (0: the image's own); null when the data is not such a file.
std::unique_ptr<HICON__> DecodeIcon(const unsigned char* data, std::size_t size, int width, int height);

// The calendar date and time in UTC of a count of milliseconds since 1970-01-01T00:00:00Z (proleptic
// Gregorian, valid for years 1970 to 65535).
SYSTEMTIME SystemTimeFromUnixMilliseconds(std::uint64_t milliseconds);

}  // namespace core
}  // namespace tovelmi
