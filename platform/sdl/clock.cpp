// SPDX-License-Identifier: MIT
// The millisecond clock from CLOCK_MONOTONIC (wrapping at 2^32 like the multimedia timer), Sleep, and the
// wall clock from CLOCK_REALTIME.
#include "platform/core/backend.h"
#include "platform/core/core.h"

#include <cerrno>
#include <ctime>

namespace tovelmi {

// Both tick functions return this one monotonic reading, so their values can be subtracted from
// each other, while GetSystemTime reads the separate, settable wall clock.
DWORD backend::CurrentTime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so 4294967297 ms reads as 1.
    return static_cast<DWORD>(milliseconds);
}

DWORD timeGetTime() { return backend::CurrentTime(); }

DWORD GetTickCount() { return backend::CurrentTime(); }

void Sleep(DWORD milliseconds) {
    // 1500 ms becomes 1 s and 500000000 ns, as nanosleep rejects a tv_nsec of a full second.
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupting signal leaves the unslept time in left, so the next pass sleeps only the
    // rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void GetSystemTime(SYSTEMTIME* time) {
    if (time == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds before 1970 are negative and would turn huge when cast, so they count as 0.
    const std::uint64_t milliseconds = now.tv_sec < 0 ? 0
                                                      : static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                                            static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    *time = core::SystemTimeFromUnixMilliseconds(milliseconds);
}

}  // namespace tovelmi
