// SPDX-License-Identifier: MIT
// The virtual clock: it moves only when the program sleeps, waits for a message with nothing due, or reads
// timeGetTime with a step set, so every run of a script sees the same times. The wall clock is a fixed
// epoch plus the virtual clock, so it moves with it.
#include "platform/core/backend.h"
#include "platform/core/core.h"
#include "platform/headless/headless_state.h"

namespace tovelmi {

namespace headless {

void SetClock(std::uint64_t milliseconds) { State().clock = milliseconds; }
void AdvanceClock(std::uint64_t milliseconds) { State().clock += milliseconds; }
std::uint64_t Clock() { return State().clock; }
void SetClockStep(DWORD milliseconds) { State().clockStep = milliseconds; }

}  // namespace headless

DWORD backend::CurrentTime() { return static_cast<DWORD>(headless::State().clock); }

DWORD timeGetTime() {
    headless::HeadlessState& state = headless::State();
    DWORD now = static_cast<DWORD>(state.clock);
    state.clock += state.clockStep;
    return now;
}

DWORD GetTickCount() { return static_cast<DWORD>(headless::State().clock); }

void Sleep(DWORD milliseconds) { headless::State().clock += milliseconds; }

void GetSystemTime(SYSTEMTIME* time) {
    if (time == nullptr) return;
    const headless::HeadlessState& state = headless::State();
    *time = core::SystemTimeFromUnixMilliseconds(state.wallClockEpoch + state.clock);
}

}  // namespace tovelmi
