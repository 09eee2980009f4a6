// SPDX-License-Identifier: MIT
// The COM-shaped sound facility the backends share: CoInitialize, CoCreateInstance, the loader, the
// performance with its default audio path and buffer, segments and segment states, reference counting and
// argument checks. What is heard is a backend's SoundOutput; the headless one also records every call.
#pragma once

#include "platform/platform.h"

#include <memory>
#include <string>
#include <vector>

namespace tovelmi::sound {

// The facility's operations, as a backend sees them pass.
enum class Call {
    CoInitialize,
    CoCreateInstance,
    InitAudio,
    GetDefaultAudioPath,
    GetObjectInPath,
    SetSearchDirectory,
    LoadObjectFromFile,
    SetParam,
    Download,
    Unload,
    SetRepeats,
    PlaySegmentEx,
    StopEx,
    SetGlobalParam,
};
const char* CallName(Call call);

enum class FileKind { Wave, Midi };

// A sound file's contents made ready for a backend's output (a decoded chunk, a MIDI song).
struct PreparedSound {
    virtual ~PreparedSound() = default;
};

// One output device that plays one sound at a time: the primary segment of the one performance that
// opened it. All calls come from the thread that uses the facility.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // False when there is no device or it is busy.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Whether files of a kind can be played at all (a MIDI file needs a soundfont).
    virtual bool CanPlay(FileKind kind) = 0;
    // Null when the data cannot be made playable.
    virtual std::shared_ptr<PreparedSound> Prepare(FileKind kind, const std::string& name,
                                                   const std::vector<unsigned char>& bytes) = 0;
    // Starts a sound from its beginning, cutting off the one playing; `repeats` counts the plays after the
    // first (DMUS_SEG_REPEAT_INFINITE: until stopped). The output keeps the sound until it ends or is halted.
    virtual bool Start(const std::shared_ptr<PreparedSound>& sound, DWORD repeats) = 0;
    virtual void Halt() = 0;
    // Whether the sound last started is still heard.
    virtual bool Playing() = 0;
    // Around every facility call: a backend may refuse a call before it runs, and may record it after.
    virtual HRESULT Before(Call call, const std::string& subject);
    virtual void After(Call call, const std::string& subject, DWORD value, HRESULT result);
};

// The output of the backend linked into the program.
SoundOutput& BackendSoundOutput();

// Objects of each kind alive now.
struct LiveSoundObjects {
    int loaders = 0;
    int performances = 0;
    int audioPaths = 0;
    int buffers = 0;
    int segments = 0;
    int segmentStates = 0;
};
LiveSoundObjects CountLiveSoundObjects();

// Forgets that the calling thread has initialised COM, for tests that start afresh.
void ForgetComInitialisation();

// The format and the sample data of a wave file.
struct WaveFormat {
    WORD formatTag = 0;
    WORD channels = 0;
    DWORD sampleRate = 0;
    DWORD byteRate = 0;
    WORD blockAlign = 0;
    WORD bitsPerSample = 0;
    std::size_t dataOffset = 0;
    std::size_t dataSize = 0;  // cut to what the file holds
};
// Reads a RIFF WAVE file's format (PCM, float or extensible) and finds its data chunk; false when either is
// missing or malformed.
bool ParseWave(const std::vector<unsigned char>& bytes, WaveFormat& format);

// Recognises a wave file or a standard MIDI file; false otherwise.
bool ClassifySoundFile(const std::vector<unsigned char>& bytes, FileKind& kind);

}  // namespace tovelmi::sound
