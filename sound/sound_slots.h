// SPDX-License-Identifier: MIT
// Sounds addressed by slot index: a table of names, 50 of which can carry a loaded segment.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace tovelmi {

inline constexpr int kSoundNameEntries = 100;
inline constexpr int kSoundSlots = 50;
inline constexpr int kSoundNameLength = 260;
// What FindOrLoadSound answers for a name it cannot give an entry (every entry named, or a name of
// kSoundNameLength characters or more): outside the slots, so every slot operation refuses it.
inline constexpr std::uint8_t kNoSoundEntry = 255;

struct SoundSlot {
    char name[kSoundNameLength];
    std::int32_t useCount;
};

struct SoundTable {
    SoundSlot entries[kSoundNameEntries];
    IDirectMusicSegment8* segment[kSoundSlots];
    IDirectMusicSegmentState8* segmentState[kSoundSlots];
};

extern SoundTable soundTable;

std::uint8_t FindOrLoadSound(const char* name);
int LoadSlot(int index, const char* name);
bool PlaySlot(int index, int loop);
void StopSlot(int index);
void UnloadSlot(int index);
void UnloadAllSounds();

}  // namespace tovelmi
