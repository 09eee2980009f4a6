// SPDX-License-Identifier: MIT
// Control of the headless sound facility, for tests and whole-program playback: the log of the sound calls
// with their virtual times, failures made to order, the missing audio device, and what is heard now.
#pragma once

#include "platform/core/sound_com.h"

#include <string>
#include <vector>

namespace tovelmi::headless {

// One call of the sound facility, as it returned.
struct SoundCall {
    DWORD time;             // the virtual clock (as timeGetTime reads it) when the call was made
    std::string operation;  // "CoInitialize", "LoadObjectFromFile", "PlaySegmentEx", ...
    std::string subject;    // the segment's file name, the folder, the class created or the parameter set
    DWORD value;            // SetRepeats: the repeats; InitAudio: the channels; else a flag or size passed
    HRESULT result;
};
const std::vector<SoundCall>& SoundLog();
void ClearSoundLog();

// Starts afresh: empty log, no failures, an audio device present, nothing heard, and COM not initialised on
// the calling thread. Objects still referenced stay alive.
void ResetSound();

// Without a device, InitAudio fails as on a machine that has none.
void SetAudioDevicePresent(bool present);

// Every later call of the operation (with that subject, when one is given) fails with the result, until
// ResetSound.
void FailSoundCall(const std::string& operation, HRESULT result = E_FAIL, const std::string& subject = "");

// The file name of the segment heard at the virtual clock's time, empty when none: a wave for its length
// times its plays, a MIDI song until it is stopped.
std::string PlayingSound();

using sound::LiveSoundObjects;
LiveSoundObjects SoundObjects();

}  // namespace tovelmi::headless
