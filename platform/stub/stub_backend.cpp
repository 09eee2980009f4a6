// SPDX-License-Identifier: MIT
// The backend contract as code: every hook that platform/core/backend.h lists, each doing nothing or failing
// plainly. It is linked into a program in the ci build, so a hook added to the contract without a
// definition here is a link error; a new backend starts as a copy of this file. The program it makes runs
// to a plain failure: no window can be made, no mutex, no records folder, no sound device.
#include "platform/core/backend.h"
#include "platform/core/core.h"
#include "platform/core/sound_com.h"

namespace tovelmi {

// ----- Native windows, presentation and events: there are none.
namespace backend {

struct NativeWindow {};

NativeWindow* CreateNativeWindow(HWND) { return nullptr; }
void DestroyNativeWindow(NativeWindow*) {}
void ShowNativeWindow(NativeWindow*, bool) {}
void SetNativeIcon(NativeWindow*, const HICON__&) {}
void SetNativeTitle(NativeWindow*, const std::string&) {}
void Present(HWND, const RECT&) {}
void PumpEvents() {}
WaitResult WaitForEvents(DWORD) { return WaitResult::NoMoreEvents; }
DWORD CurrentTime() { return 0; }

void ScreenSize(int& width, int& height) {
    width = 0;
    height = 0;
}

}  // namespace backend

// ----- The clock stands still at 0 and the wall clock at 1970-01-01T00:00:00Z.
void Sleep(DWORD) {}
DWORD GetTickCount() { return 0; }
DWORD timeGetTime() { return 0; }
void GetSystemTime(SYSTEMTIME* time) { *time = core::SystemTimeFromUnixMilliseconds(0); }

// ----- The kernel: no mutex, no path of the program, no records or temporary folder, no debugger.
HANDLE CreateMutexA(void*, BOOL, const char*) {
    core::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, char*, DWORD) {
    if (core::IsProgramModule(module)) core::SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

DWORD GetRecordsDirectory(DWORD, char*) {
    core::SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
}

DWORD FindRecordsDirectory(DWORD, char*) {
    core::SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
}

DWORD GetUserTemporaryDirectory(DWORD, char*) {
    core::SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
}

HINSTANCE ShellExecuteA(HWND, const char*, const char*, const char*, const char*, int) {
    core::SetLastError(ERROR_ACCESS_DENIED);
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(5));
}

void OutputDebugStringA(const char*) {}

// ----- A processor without CPUID.
bool HasCpuid() { return false; }
CpuidRegisters Cpuid(std::uint32_t) { return CpuidRegisters{0, 0, 0, 0}; }
std::uint64_t ReadExtendedControlRegister() { return 0; }
std::uint64_t ReadTimeStampCounter() { return 0; }

// ----- Sound: no device.
namespace sound {
namespace {

class NoOutput final : public SoundOutput {
public:
    bool Open() override { return false; }
    void Close() override {}
    bool CanPlay(FileKind) override { return false; }
    std::shared_ptr<PreparedSound> Prepare(FileKind, const std::string&, const std::vector<unsigned char>&) override {
        return nullptr;
    }
    bool Start(const std::shared_ptr<PreparedSound>&, DWORD) override { return false; }
    void Halt() override {}
    bool Playing() override { return false; }
};

}  // namespace

SoundOutput& BackendSoundOutput() {
    static NoOutput output;
    return output;
}

}  // namespace sound
}  // namespace tovelmi
