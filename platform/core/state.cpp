// SPDX-License-Identifier: MIT
// The core's state, the last error, kernel handles and the module handle.
#include "platform/core/state.h"

#include "platform/core/backend.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace tovelmi {

// Holds the one CoreState that the core's files share, and the per-thread last error that failing
// calls leave behind. Kernel objects are owned by the handles table: RegisterHandle puts them in,
// CloseHandle destroys them, and the pointer itself serves as the handle. An error that came from
// errno is kept in two forms, a Windows code for GetLastError and the original number, from which
// FormatMessageA takes a more exact text. LiveWindow is the gate through which window handles are
// checked before use.
struct HINSTANCE__ {
    int unused;
};

namespace core {
namespace {

thread_local DWORD lastError = ERROR_SUCCESS;
// The system's own error number behind lastError, when it came from one: its text says more than the code.
thread_local int lastErrno = 0;
HINSTANCE__ module{};

}  // namespace

CoreState& State() {
    // Never destroyed: windows and handles may still be touched by other static objects' destructors.
    static CoreState* state = new CoreState;
    return *state;
}

HINSTANCE ModuleHandle() { return &module; }

// Clearing lastErrno keeps an older system error from lending its text to this code.
void SetLastError(DWORD error) {
    lastError = error;
    lastErrno = 0;
}

// Many errno values share one code, so the number is kept beside it. EISDIR, for example, becomes
// ERROR_ACCESS_DENIED, while FormatMessageA can still say what really happened.
void SetLastErrorFromErrno(int error) {
    const int number = error;
    switch (error) {
    case 0:
        SetLastError(ERROR_SUCCESS);
        break;
    case ENOENT:
        SetLastError(ERROR_FILE_NOT_FOUND);
        break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        SetLastError(ERROR_PATH_NOT_FOUND);
        break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
        SetLastError(ERROR_ACCESS_DENIED);
        break;
    case ENOMEM:
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        break;
    case EEXIST:
        SetLastError(ERROR_ALREADY_EXISTS);
        break;
    case ERANGE:
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        break;
    }
    // This must come after the switch, because SetLastError sets lastErrno to 0.
    lastErrno = number;
}

void SetMessageObserver(MessageObserver observer) { State().observer = std::move(observer); }

// The handle is only compared, not dereferenced, until it is found, so a stale or made-up value
// just fails. The desktop is tested by itself because it is not in the windows list.
HWND__* LiveWindow(HWND window) {
    if (window != nullptr) {
        if (window == DesktopWindow()) return window;
        for (HWND live : State().windows) {
            if (live == window) return window;
        }
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

// The window is not checked here: callers pass a record that still exists. The procedure may
// destroy the window, so they must look at alive again afterwards.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool posted) {
    CoreState& state = State();
    if (state.observer) state.observer(DeliveredMessage{window, message, wParam, lParam, posted});
    return window->procedure(window, message, wParam, lParam);
}

// Windows go without any message being sent to their procedures. Clearing the records frees them,
// so handles from before the reset must not be used again.
void ResetState() {
    CoreState& state = State();
    // This loop needs the records, so it runs before they are freed.
    for (HWND window : state.windows) {
        if (window->native != nullptr) backend::DestroyNativeWindow(window->native);
        window->native = nullptr;
        window->alive = false;
    }
    state.windows.clear();
    state.records.clear();
    state.lastShown = nullptr;
    state.classes.clear();
    state.nextAtom = 0xC000;
    state.queue.clear();
    state.quitPending = false;
    state.quitCode = 0;
    state.haveRetrievedKey = false;
    ResetGdi();
    state.icons.clear();
    state.handles.clear();
    state.observer = nullptr;
    state.resourcesReplaced = false;
    state.resources = nullptr;
    state.resourceCount = 0;
    SetLastError(ERROR_SUCCESS);
}

HANDLE RegisterHandle(std::unique_ptr<HANDLE__> object) {
    // The pointer is taken first, since the move below leaves object empty.
    HANDLE handle = object.get();
    State().handles.emplace(handle, std::move(object));
    return handle;
}

// The result tells the two cases apart. "abc" with size 4 is copied whole and returns 3; with size
// 3 the buffer gets "ab" and its zero, and the return value is 3 as well, equal to size, with
// ERROR_INSUFFICIENT_BUFFER set.
DWORD CopyTruncated(const std::string& text, char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() < size) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(text.size());
    }
    std::memcpy(buffer, text.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

}  // namespace core

DWORD GetLastError() { return core::lastError; }

BOOL CloseHandle(HANDLE handle) {
    auto& handles = core::State().handles;
    auto found = handles.find(handle);
    if (found == handles.end()) {
        core::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    handles.erase(found);
    return 1;
}

// Giving up ownership leaves the handle in the table; CloseHandle is still needed to destroy the
// object.
BOOL ReleaseMutex(HANDLE mutex) {
    auto& handles = core::State().handles;
    auto found = handles.find(mutex);
    if (found == handles.end()) {
        core::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!found->second->ReleaseOwnership()) {
        core::SetLastError(ERROR_NOT_OWNER);
        return 0;
    }
    return 1;
}

DWORD FormatMessageA(DWORD flags, const void* /*source*/, DWORD messageId, DWORD /*languageId*/, char* buffer,
                     DWORD size, va_list* /*arguments*/) {
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr || size == 0) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text;
    // The system's text fits only the error set last on this thread; another code gets its fixed
    // text below.
    if (messageId == core::lastError && core::lastErrno != 0) {
        text = std::strerror(core::lastErrno);
    } else {
        switch (messageId) {
        case ERROR_SUCCESS: text = "The operation completed successfully."; break;
        case ERROR_FILE_NOT_FOUND: text = "The system cannot find the file specified."; break;
        case ERROR_PATH_NOT_FOUND: text = "The system cannot find the path specified."; break;
        case ERROR_ACCESS_DENIED: text = "Access is denied."; break;
        case ERROR_INVALID_HANDLE: text = "The handle is invalid."; break;
        case ERROR_NOT_ENOUGH_MEMORY: text = "Not enough memory resources are available to process this command."; break;
        case ERROR_INVALID_PARAMETER: text = "The parameter is incorrect."; break;
        case ERROR_INSUFFICIENT_BUFFER: text = "The data area passed to a system call is too small."; break;
        case ERROR_ALREADY_EXISTS: text = "Cannot create a file when that file already exists."; break;
        // An unknown code leaves both the buffer and the last error as they were.
        default: return 0;
        }
    }
    // Room is kept for the zero: with size 5, "Access is denied." becomes "Acce" and 4 is
    // returned.
    if (text.size() >= size) text.resize(size - 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

HINSTANCE GetModuleHandleA(const char* name) {
    if (name == nullptr) return core::ModuleHandle();
    core::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Null and the program's own handle both count as the program; another value sets the last error.
bool core::IsProgramModule(HMODULE module) {
    if (module == nullptr || module == GetModuleHandleA(nullptr)) return true;
    core::SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
}

}  // namespace tovelmi
