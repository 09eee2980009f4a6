// SPDX-License-Identifier: MIT
// The process in a browser: the clock from performance.now(), Sleep through Asyncify (the program's stack
// is put aside while a timer runs, so the page stays responsive), the single-instance mutex as a Web Lock,
// the module's path in the browser's file system, the debugger channel on the console. The processor calls
// (no CPUID here) are platform/processor/processor.cpp's.
#include "platform/core/backend.h"
#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <string>

namespace tovelmi {
namespace {

EM_JS(int, WebNow, (), { return TovelmiWeb.now(); });
EM_JS(int, WebWallClock, (), { return Date.now() >>> 0; });
EM_JS(double, WebUnixMilliseconds, (), { return Date.now(); });
// Asyncify imports (see CMakeLists.txt): they put the program's stack aside until `wakeUp` is called.
EM_JS(void, WebSleep, (int milliseconds), {
    return Asyncify.handleSleep(function(wakeUp) { TovelmiWeb.sleep(milliseconds, wakeUp); });
});
EM_ASYNC_JS(int, WebAcquireLock, (const char* name), { return await TovelmiWeb.acquireLock(UTF8ToString(name)); });
EM_JS(void, WebReleaseLock, (int id), { TovelmiWeb.releaseLock(id); });
EM_JS(void, WebConsoleLine, (const char* text), { console.log(UTF8ToString(text)); });
EM_JS(int, WebPersistFile, (const char* path), {
    return Asyncify.handleSleep(function(wakeUp) { TovelmiWeb.persistFile(UTF8ToString(path), wakeUp); });
});

// An exclusive lock of the page's origin, held until the handle is closed (or the page goes away).
class WebLock final : public HANDLE__ {
public:
    explicit WebLock(int id) : id_(id) {}
    ~WebLock() override {
        if (id_ > 0) WebReleaseLock(id_);
    }

private:
    int id_;
};

std::string consoleLine;
web::IdleTask idleTask = nullptr;

}  // namespace

DWORD backend::CurrentTime() { return static_cast<DWORD>(WebNow()); }

DWORD timeGetTime() { return backend::CurrentTime(); }

// The wall clock, so that every visit shuffles differently; the page clock starts near 0 on each load.
DWORD GetTickCount() { return static_cast<DWORD>(WebWallClock()); }

void GetSystemTime(SYSTEMTIME* time) {
    if (time == nullptr) return;
    const double milliseconds = WebUnixMilliseconds();
    *time = core::SystemTimeFromUnixMilliseconds(milliseconds < 0 ? 0 : static_cast<std::uint64_t>(milliseconds));
}

void Sleep(DWORD milliseconds) {
    const DWORD start = backend::CurrentTime();
    web::RunIdleTask();
    const DWORD spent = backend::CurrentTime() - start;
    milliseconds = milliseconds > spent ? milliseconds - spent : 0;
    WebSleep(milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(milliseconds));
}

HANDLE CreateMutexA(void* /*securityAttributes*/, BOOL /*initialOwner*/, const char* name) {
    if (name == nullptr || name[0] == '\0') {  // unnamed: nothing to share
        core::SetLastError(ERROR_SUCCESS);
        return core::RegisterHandle(std::make_unique<WebLock>(0));
    }
    const int id = WebAcquireLock(name);
    if (id < 0) {  // no Web Locks in this browser or context
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    core::SetLastError(id == 0 ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return core::RegisterHandle(std::make_unique<WebLock>(id));
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
    if (!core::IsProgramModule(module)) return 0;
    return core::CopyTruncated(web::kModulePath, buffer, size);
}

// The console takes whole lines: text is gathered until its line ends.
void OutputDebugStringA(const char* text) {
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            WebConsoleLine(consoleLine.c_str());
            consoleLine.clear();
        } else if (*p != '\r') {
            consoleLine += *p;
        }
    }
}

bool web::PersistReplacedFile(const char* path) { return WebPersistFile(path) == 1; }

void web::RunWhenIdle(IdleTask task) { idleTask = task; }

void web::RunIdleTask() {
    const IdleTask task = idleTask;
    idleTask = nullptr;
    if (task != nullptr) task();
}

}  // namespace tovelmi
