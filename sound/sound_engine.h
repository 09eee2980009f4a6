// SPDX-License-Identifier: MIT
// The process-wide sound engine: COM, a DirectMusic loader searching the executable's folder, and a
// performance with a stereo default audio path. Built once, never torn down.
#pragma once

#include "platform/platform.h"

namespace tovelmi {

struct SoundEngine {
    IDirectMusicLoader8* loader;
    IDirectMusicPerformance8* performance;
    IDirectMusicAudioPath8* audioPath;
    IDirectSoundBuffer8* soundBuffer;
};

extern SoundEngine soundEngine;

int InitSound();

}  // namespace tovelmi
