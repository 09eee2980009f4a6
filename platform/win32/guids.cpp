// SPDX-License-Identifier: MIT
// The seam's GUIDs on Windows are copies of the real ones from the system's GUID libraries (uuid, dxguid),
// so every value passed through to COM is the one the real headers mean.
#include "platform/platform.h"

#include <objbase.h>
#include <cguid.h>
#include <dmusici.h>

#include <cstring>

static_assert(sizeof(tovelmi::GUID) == sizeof(::GUID));

namespace tovelmi {
namespace {

GUID Copy(const ::GUID& real) {
    GUID copy;
    std::memcpy(&copy, &real, sizeof copy);
    return copy;
}

}  // namespace

bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

const GUID GUID_NULL = Copy(::GUID_NULL);
const GUID CLSID_DirectMusicLoader = Copy(::CLSID_DirectMusicLoader);
const GUID CLSID_DirectMusicPerformance = Copy(::CLSID_DirectMusicPerformance);
const GUID CLSID_DirectMusicSegment = Copy(::CLSID_DirectMusicSegment);
const GUID IID_IUnknown = Copy(::IID_IUnknown);
const GUID IID_IDirectMusicLoader8 = Copy(::IID_IDirectMusicLoader8);
const GUID IID_IDirectMusicPerformance8 = Copy(::IID_IDirectMusicPerformance8);
const GUID IID_IDirectMusicSegment8 = Copy(::IID_IDirectMusicSegment8);
const GUID IID_IDirectMusicSegmentState8 = Copy(::IID_IDirectMusicSegmentState8);
// The real header names the audio path's interface id by a macro for the unnumbered one.
#pragma push_macro("IID_IDirectMusicAudioPath8")
#undef IID_IDirectMusicAudioPath8
const GUID IID_IDirectMusicAudioPath8 = Copy(::IID_IDirectMusicAudioPath);
#pragma pop_macro("IID_IDirectMusicAudioPath8")
const GUID IID_IDirectSoundBuffer8 = Copy(::IID_IDirectSoundBuffer8);
const GUID GUID_DirectMusicAllTypes = Copy(::GUID_DirectMusicAllTypes);
const GUID GUID_StandardMIDIFile = Copy(::GUID_StandardMIDIFile);
const GUID GUID_PerfMasterTempo = Copy(::GUID_PerfMasterTempo);

}  // namespace tovelmi
