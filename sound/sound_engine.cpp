// SPDX-License-Identifier: MIT
// The sound engine's one-time set-up: COM, a loader that searches the executable's folder, and a
// performance with a stereo default audio path and its buffer. Nothing tears it down.
#include "sound/sound_engine.h"

#include <cstdio>
#include <cstring>

#include "sound/sound_slots.h"

namespace tovelmi {

SoundEngine soundEngine{};

namespace {

constexpr DWORD kPerformanceChannels = 64;

// The folder of the program's own executable, ending in its separator, as UTF-16. Taken from the module's
// path rather than the current folder, so that sounds are found beside the executable wherever it starts.
void ExecutableFolder(WCHAR (&folder)[MAX_PATH]) {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(GetModuleHandleA(nullptr), path, MAX_PATH);
    path[MAX_PATH - 1] = '\0';
    // A path cut to fit the buffer would name another folder: search none rather than a wrong one.
    if (length == 0 || length >= MAX_PATH) path[0] = '\0';
    const char* lastSeparator = std::strrchr(path, kPathSeparator);
    const int folderLength = lastSeparator != nullptr ? static_cast<int>(lastSeparator - path) + 1 : 0;
    char folderText[MAX_PATH];
    std::snprintf(folderText, sizeof folderText, "%.*s", folderLength, path);
    folder[0] = 0;
    MultiByteToWideChar(CP_ACP, 0, folderText, -1, folder, MAX_PATH);
    folder[MAX_PATH - 1] = 0;
}

}  // namespace

// Each required step that fails ends the set-up at once; what the steps before it made stays.
int InitSound() {
    if (FAILED(CoInitialize(nullptr))) return 0;

    constexpr DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
    void* object = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, context, IID_IDirectMusicLoader8, &object))) {
        return 0;
    }
    soundEngine.loader = static_cast<IDirectMusicLoader8*>(object);

    object = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, context, IID_IDirectMusicPerformance8,
                                &object))) {
        return 0;
    }
    soundEngine.performance = static_cast<IDirectMusicPerformance8*>(object);

    if (FAILED(soundEngine.performance->InitAudio(nullptr, nullptr, nullptr, DMUS_APATH_DYNAMIC_STEREO,
                                                  kPerformanceChannels, DMUS_AUDIOF_ALL, nullptr))) {
        return 0;
    }
    if (FAILED(soundEngine.performance->GetDefaultAudioPath(&soundEngine.audioPath))) return 0;

    object = nullptr;
    if (FAILED(soundEngine.audioPath->GetObjectInPath(DMUS_PCHANNEL_ALL, DMUS_PATH_BUFFER, 0, GUID_NULL, 0,
                                                      IID_IDirectSoundBuffer8, &object))) {
        return 0;
    }
    soundEngine.soundBuffer = static_cast<IDirectSoundBuffer8*>(object);

    WCHAR folder[MAX_PATH];
    ExecutableFolder(folder);
    if (FAILED(soundEngine.loader->SetSearchDirectory(GUID_DirectMusicAllTypes, folder, 0))) return 0;

    for (int slot = 0; slot < kSoundSlots; ++slot) {
        soundTable.segment[slot] = nullptr;
        soundTable.segmentState[slot] = nullptr;
    }

    float tempo = 1.0f;
    soundEngine.performance->SetGlobalParam(GUID_PerfMasterTempo, &tempo, sizeof tempo);
    return 1;
}

}  // namespace tovelmi
