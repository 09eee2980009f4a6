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
// The window has been made and shown: a compositor lost from now on ends the program through its pump.
void EndCompositorWatch();

// The abstract Unix socket address (without its leading zero) that stands for the named mutex: the user id,
// the name and the display session ("x11:N" for an X server, "wayland:NAME" for a compositor).
std::string InstanceLockName(const char* mutexName);

// For the sound tests. How long the audio device stays open, paused, once nothing is heard (250 ms
// unless changed).
void SetSoundIdleClose(std::uint32_t milliseconds);
// Makes each close of the audio device take this much longer, as with a sound server that drains its
// stream; and tells whether a close is under way.
void SetSoundExtraCloseTime(std::uint32_t milliseconds);
bool SoundDeviceClosing();
// Whether the wave output's device is open; whether a wave sound is being heard; how many times the device
// has been opened since the process began.
bool SoundDeviceOpen();
bool SoundHeard();
std::uint32_t SoundDeviceOpenings();
// Called on the audio thread with every buffer the wave output's callback fills (null: none).
void SetSoundObserver(void (*observer)(const std::uint8_t* samples, int length));
// The PulseAudio stream of wave sounds: whether it is ready, whether a sound is heard on it, and how many
// sounds it has played since the process began.
bool SoundStreamReady();
bool SoundStreamPlaying();
std::uint32_t SoundStreamPlays();

}  // namespace tovelmi::sdl
