// SPDX-License-Identifier: MIT
// Start and end of the SDL backend's video, for the process entry and the SDL tests.
#pragma once

#include <cstdint>
#include <string>

namespace tovelmi::sdl {

// Sets the backend's hints and starts SDL's video and events. False, with the reason, when no real
// display can be opened (also when SDL would only draw off screen).
bool StartVideo(std::string& error);
void StopVideo();

// The abstract Unix socket address (without its leading zero) that stands for the named mutex: the user id,
// the name and the display session ("x11:N" for an X server, "wayland:NAME" for a compositor).
std::string InstanceLockName(const char* mutexName);

// How long the audio device stays open once nothing is heard (20 ms unless changed), for the sound tests.
void SetSoundIdleClose(std::uint32_t milliseconds);
// For tests: makes each close of the audio device take this much longer, as with a sound server that
// drains its stream; and tells whether a close is under way.
void SetSoundExtraCloseTime(std::uint32_t milliseconds);
bool SoundDeviceClosing();

}  // namespace tovelmi::sdl
