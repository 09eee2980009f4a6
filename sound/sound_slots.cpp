// SPDX-License-Identifier: MIT
// The table of named sounds: a name is given the first free entry the first time it is asked for, and the
// entries 0 to 49 carry the loaded segment and its latest playing.
#include "sound/sound_slots.h"

#include <cstdio>
#include <cstring>

#include "sound/sound_engine.h"

namespace tovelmi {

SoundTable soundTable{};

namespace {

constexpr std::size_t kNameCapacity = kSoundNameLength;

bool IsSlot(int index) { return index >= 0 && index < kSoundSlots; }

// The length of a name, or kNameCapacity when it has that many characters or more.
std::size_t NameLength(const char* name) {
    std::size_t length = 0;
    while (length < kNameCapacity && name[length] != '\0') ++length;
    return length;
}

}  // namespace

// The named entries form an unbroken run from entry 0, so the walk can stop at the first free entry. An empty
// name matches that free entry itself, which then stays free.
std::uint8_t FindOrLoadSound(const char* name) {
    if (name == nullptr) return kNoSoundEntry;
    // A name too long for an entry is refused rather than cut: cut, it would stand for a different file.
    const std::size_t length = NameLength(name);
    if (length >= kNameCapacity) return kNoSoundEntry;

    for (int index = 0; index < kSoundNameEntries; ++index) {
        SoundSlot& entry = soundTable.entries[index];
        if (entry.name[0] == name[0] && std::strcmp(entry.name, name) == 0) {
            ++entry.useCount;
            return static_cast<std::uint8_t>(index);
        }
        if (entry.name[0] != '\0') continue;

        // A name whose load fails keeps its entry, so it is not tried again.
        std::memcpy(entry.name, name, length + 1);
        LoadSlot(index, name);
        ++entry.useCount;
        return static_cast<std::uint8_t>(index);
    }
    return kNoSoundEntry;  // every entry is named
}

int LoadSlot(int index, const char* name) {
    if (!IsSlot(index)) return -1;
    UnloadSlot(index);
    if (name == nullptr) return 0;

    // A name that does not convert whole is not loaded: a cut name would stand for a different file.
    WCHAR wideName[kSoundNameLength] = {};
    const int converted = MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, kSoundNameLength);
    HRESULT result = E_FAIL;
    if (converted > 0 && soundEngine.loader != nullptr) {
        void* object = nullptr;
        result = soundEngine.loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8,
                                                        wideName, &object);
        if (SUCCEEDED(result)) soundTable.segment[index] = static_cast<IDirectMusicSegment8*>(object);
    }
    IDirectMusicSegment8* segment = soundTable.segment[index];
    if (FAILED(result) || segment == nullptr) {
        char text[kSoundNameLength + 64];
        std::snprintf(text, sizeof text, "[%s]のロードに失敗", name);
        OutputDebugStringA(text);
        return 0;
    }

    if (std::strstr(name, ".mid") != nullptr &&
        FAILED(segment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr))) {
        return 0;  // the segment stays in the slot, not downloaded
    }
    if (soundEngine.performance == nullptr) return 0;
    return SUCCEEDED(segment->Download(soundEngine.performance)) ? 1 : 0;
}

bool PlaySlot(int index, int loop) {
    if (!IsSlot(index)) return false;
    StopSlot(index);
    IDirectMusicPerformance8* performance = soundEngine.performance;
    if (performance != nullptr) {
        float tempo = 1.0f;
        performance->SetGlobalParam(GUID_PerfMasterTempo, &tempo, sizeof tempo);
    }
    IDirectMusicSegment8* segment = soundTable.segment[index];
    if (segment == nullptr) return true;

    segment->SetRepeats(loop != 0 ? DMUS_SEG_REPEAT_INFINITE : 0);
    if (performance == nullptr) return false;
    IDirectMusicSegmentState8* playing = nullptr;
    if (FAILED(performance->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, &playing, nullptr, nullptr))) {
        return false;  // the slot keeps its earlier playing
    }
    if (playing != nullptr) {
        void* kept = nullptr;
        playing->QueryInterface(IID_IDirectMusicSegmentState8, &kept);
        if (soundTable.segmentState[index] != nullptr) soundTable.segmentState[index]->Release();
        soundTable.segmentState[index] = static_cast<IDirectMusicSegmentState8*>(kept);
        playing->Release();
    }
    return true;
}

void StopSlot(int index) {
    if (!IsSlot(index) || soundTable.segment[index] == nullptr || soundEngine.performance == nullptr) return;
    soundEngine.performance->StopEx(soundTable.segment[index], 0, 0);
}

// A sound still playing is not stopped first: it plays on to its end.
void UnloadSlot(int index) {
    if (!IsSlot(index) || soundTable.segment[index] == nullptr) return;
    IDirectMusicSegment8*& segment = soundTable.segment[index];
    if (soundEngine.performance != nullptr) segment->Unload(soundEngine.performance);
    if (soundTable.segmentState[index] != nullptr) {
        soundTable.segmentState[index]->Release();
        soundTable.segmentState[index] = nullptr;
    }
    segment->Release();
    segment = nullptr;
}

// Every entry ends cleared, the use count of a free entry that an empty name was asked for included, so the
// table is as at start.
void UnloadAllSounds() {
    for (int index = 0; index < kSoundNameEntries; ++index) {
        SoundSlot& entry = soundTable.entries[index];
        if (entry.name[0] != '\0') UnloadSlot(index);
        std::memset(&entry, 0, sizeof entry);
    }
}

}  // namespace tovelmi
