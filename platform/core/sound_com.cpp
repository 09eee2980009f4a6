// SPDX-License-Identifier: MIT
// The COM-shaped sound facility: objects with reference counts, the loader's file look-up, and the
// performance's one primary segment. The file checks are in sound_file.cpp; playback itself is the
// backend's SoundOutput.
#include "platform/core/sound_com.h"

#include "platform/core/utf8.h"

#include <cstdio>
#include <cstring>

namespace tovelmi {
namespace sound {
namespace {

// COM results that only the facility gives.
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
// Implements reference-counted loader, performance, audio path, buffer, segment and segment state
// objects over the backend's single sound output. A caller initialises COM on its thread, creates
// a loader and a performance, opens the output with InitAudio, loads a segment from a file,
// downloads it to the performance and only then plays it. Operations that a backend may observe
// run through Traced, which lets it refuse them first and see their result afterwards. Live object
// counts and a serial counter are shared by the whole facility, and the performance recognises
// what is playing by serial, not by pointer.
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

// 64 << 20 is 67,108,864 bytes; a file of exactly that size is still accepted.
constexpr std::size_t kMaxSoundFileBytes = 64u << 20;
constexpr float kMinMasterTempo = 0.01f;
constexpr float kMaxMasterTempo = 100.0f;

// Kept for each thread: initialising COM on one thread does not let another create objects.
thread_local bool comInitialised = false;
LiveSoundObjects live;
// Segments and single plays draw from this one counter by pre-increment, so the first serial is 1
// and 0 stays free to mean "nothing playing".
std::uint64_t lastSerial = 0;

// A failure from Before skips the body and becomes the call's result; a success from it is
// replaced by the body's own result. After runs in both cases, so refused calls are reported too.
// The subject must therefore be worked out before the body has checked the arguments.
template <class Body>
HRESULT Traced(Call call, const std::string& subject, DWORD value, Body body) {
    SoundOutput& output = BackendSoundOutput();
    HRESULT result = output.Before(call, subject);
    if (SUCCEEDED(result)) result = body();
    output.After(call, subject, value, result);
    return result;
}

// One interface with ordinary reference counting: the object is freed when the count reaches 0.
template <class Interface>
class Object : public Interface {
public:
    // The pointer to member selects which count in `live` this object raises now and lowers in its
    // destructor. The GUID is held by reference, so it must outlive the object.
    Object(const GUID& iid, int LiveSoundObjects::*counter) : iid_(iid), counter_(counter) { ++(live.*counter_); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { --(live.*counter_); }

    // Answers only IUnknown and the one interface given at construction. Each success adds a
    // reference that the caller must release; an unknown interface sets the result pointer to null
    // and adds none.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown) {
            AddRef();
            *object = static_cast<IUnknown*>(this);
            return S_OK;
        }
        if (iid == iid_) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The count is copied to a local because the member no longer exists after `delete this`.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    const GUID& iid_;
    int LiveSoundObjects::*counter_;
    // A new object already holds one reference, its creator's, so `new` must be paired with a
    // Release and not followed by an extra AddRef.
    ULONG references_ = 1;
};

// Replaces the contents of `bytes` with the file's, block by block, without asking for the size
// first. After a false result the vector may hold part of the file, so callers must not use it.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
    std::FILE* file = OpenFile(path.c_str(), "rb");  // a plain file only: a pipe must not hold the game up
    if (file == nullptr) return false;
    bytes.clear();
    unsigned char block[16384];
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        bytes.insert(bytes.end(), block, block + got);
        // Tested after each block is added, so the vector can pass the limit by less than one
        // block before reading stops.
        if (bytes.size() > kMaxSoundFileBytes) {
            ok = false;
            break;
        }
        // A short read means the end or an error, and ferror tells them apart. A file of exactly
        // 16384 bytes takes a second read, which returns 0 and ends the loop with success.
        if (got < sizeof block) {
            ok = std::ferror(file) == 0;  // a folder opens but cannot be read
            break;
        }
    }
    std::fclose(file);
    return ok;
}

class Performance;

class Buffer final : public Object<IDirectSoundBuffer8> {
public:
    Buffer() : Object(IID_IDirectSoundBuffer8, &LiveSoundObjects::buffers) {}
};

class AudioPath final : public Object<IDirectMusicAudioPath8> {
public:
    // The path owns its buffer through the reference the buffer is born with. The performance is a
    // plain pointer without a reference, since the performance owns the path and counting both
    // ways would keep the two alive for ever.
    AudioPath(Performance* owner, DWORD channels)
        : Object(IID_IDirectMusicAudioPath8, &LiveSoundObjects::audioPaths), performance(owner),
          channels_(channels), buffer_(new Buffer) {}
    // Drops only the path's own reference; a buffer that a caller obtained through GetObjectInPath
    // lives on until that caller releases it.
    ~AudioPath() override { buffer_->Release(); }

    HRESULT GetObjectInPath(DWORD performanceChannel, DWORD stage, DWORD buffer, REFGUID objectClass, DWORD index,
                            REFIID iid, void** object) override {
        return Traced(Call::GetObjectInPath, "", stage, [&]() -> HRESULT {
            if (object == nullptr) return E_POINTER;
            *object = nullptr;
            // A caller may still hold the path after its performance has been destroyed; the
            // cleared pointer then leads to this error.
            if (performance == nullptr) return DMUS_E_NOT_INIT;
            // With 32 channels, 0 to 31 are valid and 32 is refused, while DMUS_PCHANNEL_ALL is
            // let through whatever the count.
            if (performanceChannel != DMUS_PCHANNEL_ALL && performanceChannel >= channels_) return E_INVALIDARG;
            // The path has one stage with an object: its one sound buffer.
            if (stage != DMUS_PATH_BUFFER || buffer != 0 || index != 0 || !(objectClass == GUID_NULL)) return E_FAIL;
            return buffer_->QueryInterface(iid, object);
        });
    }

    Performance* performance;  // cleared when the performance goes

private:
    DWORD channels_;
    Buffer* buffer_;
};

class SegmentState final : public Object<IDirectMusicSegmentState8> {
public:
    // Records the serial of one single play, which StopEx compares with the play going on now. The
    // object has no link to the performance or the segment.
    explicit SegmentState(std::uint64_t play)
        : Object(IID_IDirectMusicSegmentState8, &LiveSoundObjects::segmentStates), playing(play) {}
    const std::uint64_t playing;
};

class Segment;

class Performance final : public Object<IDirectMusicPerformance8> {
public:
    Performance() : Object(IID_IDirectMusicPerformance8, &LiveSoundObjects::performances) {}
    ~Performance() override {
        if (defaultPath_ != nullptr) {
            // Cleared before the release because a caller's reference may keep the path alive
            // beyond this destructor.
            defaultPath_->performance = nullptr;
            defaultPath_->Release();
        }
        // Only the performance that opened the output may halt and close it; one whose InitAudio
        // never succeeded leaves it alone.
        if (initialised_) {
            BackendSoundOutput().Halt();
            BackendSoundOutput().Close();
            outputOwner_ = nullptr;
        }
    }

    HRESULT InitAudio(IUnknown** directMusic, IUnknown** directSound, HWND, DWORD defaultPathType,
                      DWORD performanceChannelCount, DWORD, void* audioParams) override {
        return Traced(Call::InitAudio, "", performanceChannelCount, [&]() -> HRESULT {
            // The flag is set only on success, so a failed InitAudio can be tried again, while a
            // second one after success is refused.
            if (initialised_) return E_FAIL;
            // The facility makes its own synthesiser and output: none can be handed in or out.
            if (directMusic != nullptr || directSound != nullptr || audioParams != nullptr) return E_INVALIDARG;
            if (defaultPathType != DMUS_APATH_DYNAMIC_STEREO || performanceChannelCount == 0) return E_INVALIDARG;
            // The owner is tested first, so Open is not called while another performance has the
            // output. The owner gives it up only in its destructor.
            if (outputOwner_ != nullptr || !BackendSoundOutput().Open()) return DMUS_E_NOT_INIT;
            outputOwner_ = this;
            initialised_ = true;
            defaultPath_ = new AudioPath(this, performanceChannelCount);
            return S_OK;
        });
    }

    HRESULT GetDefaultAudioPath(IDirectMusicAudioPath8** audioPath) override {
        return Traced(Call::GetDefaultAudioPath, "", 0, [&]() -> HRESULT {
            if (audioPath == nullptr) return E_POINTER;
            *audioPath = nullptr;
            if (!initialised_) return DMUS_E_NOT_INIT;
            // The caller gets a reference of its own, apart from the one the performance keeps
            // until it is destroyed.
            defaultPath_->AddRef();
            *audioPath = defaultPath_;
            return S_OK;
        });
    }

    HRESULT PlaySegmentEx(IUnknown* source, WCHAR* segmentName, IUnknown* transition, DWORD flags,
                          std::int64_t startTime, IDirectMusicSegmentState8** segmentState, IUnknown* from,
                          IUnknown* audioPath) override;
    HRESULT StopEx(IUnknown* objectToStop, std::int64_t stopTime, DWORD flags) override;

    HRESULT SetGlobalParam(REFGUID type, void* param, DWORD size) override {
        return Traced(Call::SetGlobalParam, ParamSubject(type, param, size), size, [&]() -> HRESULT {
            if (param == nullptr) return E_POINTER;
            if (!(type == GUID_PerfMasterTempo)) return E_INVALIDARG;
            if (size != sizeof(float)) return E_INVALIDARG;
            float tempo;
            // Copied bytewise, since the untyped pointer need not be aligned for a float.
            std::memcpy(&tempo, param, sizeof tempo);
            // Written as a negated range so that NaN, for which both comparisons are false, is
            // refused as well.
            if (!(tempo >= kMinMasterTempo && tempo <= kMaxMasterTempo)) return E_INVALIDARG;
            // The factor is checked but not applied: wave segments play at their own rate and MIDI songs at
            // their file's tempo, which is what the factor 1.0 asks for.
            return S_OK;
        });
    }

    bool Initialised() const { return initialised_; }
    // A performance that an audio path or another object names, or null.
    static Performance* From(IUnknown* object) {
        // A null object fails both casts and gives null, as does a path whose performance is gone.
        if (auto* performance = dynamic_cast<Performance*>(object)) return performance;
        if (auto* path = dynamic_cast<AudioPath*>(object)) return path->performance;
        return nullptr;
    }

private:
    // Runs before SetGlobalParam has checked anything, so it tests the pointer and size itself
    // before reading. A tempo of 1.0 gives "PerfMasterTempo=1"; a bad size gives the name alone.
    static std::string ParamSubject(REFGUID type, const void* param, DWORD size) {
        if (!(type == GUID_PerfMasterTempo)) return "unknown";
        if (param == nullptr || size != sizeof(float)) return "PerfMasterTempo";
        float tempo;
        std::memcpy(&tempo, param, sizeof tempo);
        char text[48];
        std::snprintf(text, sizeof text, "PerfMasterTempo=%g", static_cast<double>(tempo));
        return text;
    }

    // Whether the primary segment started last is still heard; forgets it once it has ended.
    bool StillPlaying() {
        // A sound can end by itself without any call here, so the output is asked. With nothing
        // recorded the output is not asked, which also covers a performance that never opened it.
        if (playingSegment_ != 0 && !BackendSoundOutput().Playing()) playingSegment_ = playingState_ = 0;
        return playingSegment_ != 0;
    }

    static inline Performance* outputOwner_ = nullptr;
    bool initialised_ = false;
    AudioPath* defaultPath_ = nullptr;
    std::uint64_t playingSegment_ = 0;  // serial of the primary segment playing, 0 when none
    std::uint64_t playingState_ = 0;    // serial of that playing
};

class Segment final : public Object<IDirectMusicSegment8> {
public:
    // Takes over the file's bytes; they stay in memory for the segment's life so that Download can
    // prepare them again after an Unload.
    Segment(std::string name, FileKind kind, std::vector<unsigned char> bytes)
        : Object(IID_IDirectMusicSegment8, &LiveSoundObjects::segments), name(std::move(name)), kind(kind),
          serial(++lastSerial), bytes_(std::move(bytes)) {}
    ~Segment() override { Forget(); }

    HRESULT SetRepeats(DWORD repeats) override {
        return Traced(Call::SetRepeats, name, repeats, [&]() -> HRESULT {
            // Only stored here and read when PlaySegmentEx starts the segment, so a change does
            // not reach a play already going on.
            repeats_ = repeats;
            return S_OK;
        });
    }

    HRESULT SetParam(REFGUID type, DWORD, DWORD, std::int64_t, void*) override {
        return Traced(Call::SetParam, name, 0, [&]() -> HRESULT {
            if (!(type == GUID_StandardMIDIFile)) return E_INVALIDARG;
            // MIDI files always play as standard MIDI files here, and a wave segment has no MIDI tracks for
            // the marking to change: it is accepted on either.
            return S_OK;
        });
    }

    HRESULT Download(IUnknown* target) override {
        return Traced(Call::Download, name, 0, [&]() -> HRESULT {
            if (target == nullptr) return E_POINTER;
            Performance* performance = Performance::From(target);
            if (performance == nullptr) return E_INVALIDARG;
            if (!performance->Initialised()) return DMUS_E_NOT_INIT;
            // Downloading again to the same performance succeeds without preparing the data twice
            // or adding a reference, so one Unload undoes any number of downloads.
            if (downloadedTo_ == performance) return S_OK;
            // A segment belongs to one performance at a time; it must be unloaded before another
            // can take it.
            if (downloadedTo_ != nullptr) return E_FAIL;
            // Assigned before the download is recorded: if preparation fails, `prepared` is null
            // and downloadedTo_ stays null, so the segment still counts as not downloaded.
            prepared = BackendSoundOutput().Prepare(kind, name, bytes_);
            if (prepared == nullptr) return E_FAIL;
            // The download keeps the performance, and so its output, alive.
            downloadedTo_ = performance;
            downloadedTo_->AddRef();
            return S_OK;
        });
    }

    HRESULT Unload(IUnknown* target) override {
        return Traced(Call::Unload, name, 0, [&]() -> HRESULT {
            if (target == nullptr) return E_POINTER;
            Performance* performance = Performance::From(target);
            if (performance == nullptr) return E_INVALIDARG;
            // Unloading from a performance that does not hold the segment changes nothing and
            // still succeeds.
            if (performance == downloadedTo_) Forget();
            return S_OK;
        });
    }

    bool DownloadedTo(const Performance* performance) const { return downloadedTo_ == performance; }
    DWORD Repeats() const { return repeats_; }

    const std::string name;
    const FileKind kind;
    const std::uint64_t serial;
    // A sound playing now keeps its own reference, so it is freed only once nothing plays it.
    std::shared_ptr<PreparedSound> prepared;

private:
    void Forget() {
        // The prepared sound goes first, while the performance is sure to exist: the Release below
        // may be the last one, which halts and closes the output. The member is cleared before
        // that Release so no stale pointer remains.
        prepared.reset();
        if (downloadedTo_ != nullptr) {
            Performance* performance = downloadedTo_;
            downloadedTo_ = nullptr;
            performance->Release();
        }
    }

    std::vector<unsigned char> bytes_;
    DWORD repeats_ = 0;
    Performance* downloadedTo_ = nullptr;
};

// Gives the name for tracing; null and objects other than segments give an empty text. It needs
// the complete Segment type, as do the two Performance methods defined below it.
std::string SubjectOf(IUnknown* object) {
    if (auto* segment = dynamic_cast<Segment*>(object)) return segment->name;
    return "";
}

HRESULT Performance::PlaySegmentEx(IUnknown* source, WCHAR* segmentName, IUnknown* transition, DWORD flags,
                                   std::int64_t startTime, IDirectMusicSegmentState8** segmentState,
                                   IUnknown* from, IUnknown* audioPath) {
    return Traced(Call::PlaySegmentEx, SubjectOf(source), flags, [&]() -> HRESULT {
        if (segmentState != nullptr) *segmentState = nullptr;
        if (!initialised_) return DMUS_E_NOT_INIT;
        if (source == nullptr) return E_POINTER;
        auto* segment = dynamic_cast<Segment*>(source);
        if (segment == nullptr) return E_INVALIDARG;
        // Only a primary segment started now, without transitions or named segments, is offered.
        if (segmentName != nullptr || transition != nullptr || from != nullptr || flags != 0 || startTime != 0) {
            return E_INVALIDARG;
        }
        // Null stands for the default path. An object that is no audio path casts to null, which
        // differs from defaultPath_ because an initialised performance always has one.
        if (audioPath != nullptr && dynamic_cast<AudioPath*>(audioPath) != defaultPath_) return E_INVALIDARG;
        // A segment counts as downloaded only after Prepare has returned a sound, so Start below
        // is given a non-null one.
        if (!segment->DownloadedTo(this)) return E_FAIL;
        // The new primary segment replaces the one playing.
        if (!BackendSoundOutput().Start(segment->prepared, segment->Repeats())) {
            // A failed start leaves nothing recorded as playing, not even the segment that was
            // playing before.
            playingSegment_ = playingState_ = 0;
            return E_FAIL;
        }
        playingSegment_ = segment->serial;
        // Each play gets a fresh serial, even of the same segment. If segment 3 is played twice as
        // plays 4 and 5, the state for play 4 can no longer stop play 5.
        playingState_ = ++lastSerial;
        // The state starts with one reference, which passes to the caller; the performance keeps
        // only the number.
        if (segmentState != nullptr) *segmentState = new SegmentState(playingState_);
        return S_OK;
    });
}

HRESULT Performance::StopEx(IUnknown* objectToStop, std::int64_t stopTime, DWORD flags) {
    return Traced(Call::StopEx, SubjectOf(objectToStop), flags, [&]() -> HRESULT {
        if (stopTime != 0 || flags != 0) return E_INVALIDARG;  // only "now" is offered
        bool stop = false;
        // Null, this performance or its own audio path stops whatever is playing. Another
        // performance, or a path that has lost its own, falls through to E_INVALIDARG.
        if (objectToStop == nullptr || Performance::From(objectToStop) == this) {
            stop = true;
        } else if (auto* segment = dynamic_cast<Segment*>(objectToStop)) {
            // Serials start at 1, so a segment never matches the 0 that stands for nothing
            // playing.
            stop = segment->serial == playingSegment_;
        } else if (auto* state = dynamic_cast<SegmentState*>(objectToStop)) {
            stop = state->playing == playingState_;
        } else {
            return E_INVALIDARG;
        }
        // Stopping something already ended or replaced is not an error: it returns S_OK without
        // touching the output.
        if (stop && StillPlaying()) {
            BackendSoundOutput().Halt();
            playingSegment_ = playingState_ = 0;
        }
        return S_OK;
    });
}

class Loader final : public Object<IDirectMusicLoader8> {
public:
    Loader() : Object(IID_IDirectMusicLoader8, &LiveSoundObjects::loaders) {}

    HRESULT SetSearchDirectory(REFGUID objectClass, const WCHAR* path, BOOL) override {
        std::string folder;
        // Converted before Traced so that the backend sees the folder as the subject; a failed
        // conversion is reported by the body.
        const bool converted = path != nullptr && core::Utf16ToUtf8(path, folder);
        // The loader keeps no objects, so the clear flag has nothing to forget.
        return Traced(Call::SetSearchDirectory, folder, 0, [&]() -> HRESULT {
            if (path == nullptr) return E_POINTER;
            if (!converted || !(objectClass == GUID_DirectMusicAllTypes)) return E_INVALIDARG;
            // Reached only when all checks have passed, so a refused call keeps the former search
            // folder.
            folder_ = folder;
            return S_OK;
        });
    }

    HRESULT LoadObjectFromFile(REFCLSID objectClass, REFIID iid, const WCHAR* fileName, void** object) override {
        std::string name;
        const bool converted = fileName != nullptr && core::Utf16ToUtf8(fileName, name);
        return Traced(Call::LoadObjectFromFile, name, 0, [&]() -> HRESULT {
            if (object == nullptr || fileName == nullptr) return E_POINTER;
            *object = nullptr;
            if (!(objectClass == CLSID_DirectMusicSegment)) return REGDB_E_CLASSNOTREG;
            if (!(iid == IID_IDirectMusicSegment8 || iid == IID_IUnknown)) return E_NOINTERFACE;
            if (!converted) return E_INVALIDARG;
            // PathOf reads the first character of the name, so an empty one must be turned away
            // before it.
            if (name.empty()) return DMUS_E_LOADER_FAILEDOPEN;
            std::vector<unsigned char> bytes;
            if (!ReadWholeFile(PathOf(name), bytes)) return DMUS_E_LOADER_FAILEDOPEN;
            FileKind kind;
            // The order matters: `kind` has a value only once ClassifySoundFile has succeeded, and
            // only then is CanPlay asked.
            if (!ClassifySoundFile(bytes, kind) || !BackendSoundOutput().CanPlay(kind)) return E_FAIL;
            auto* segment = new Segment(name, kind, std::move(bytes));
            // QueryInterface raises the count from 1 to 2 and the Release below brings it back to
            // 1, the caller's reference.
            const HRESULT result = segment->QueryInterface(iid, object);
            segment->Release();
            return result;
        });
    }

private:
    // A relative name is looked up in the search folder (the current folder while none is set).
    std::string PathOf(const std::string& name) const {
        // With '/' as the separator and the folder "/snd", "a.wav" becomes "/snd/a.wav" and
        // "/x/a.wav" stays as it is.
        if (name.front() == kPathSeparator || folder_.empty()) return name;
        if (folder_.back() == kPathSeparator) return folder_ + name;
        return folder_ + kPathSeparator + name;
    }

    std::string folder_;
};

template <class Made>
HRESULT Make(REFIID iid, void** object) {
    auto* made = new Made;
    const HRESULT result = made->QueryInterface(iid, object);
    made->Release();  // freed here unless the interface was answered
    return result;
}

}  // namespace

// By default no call is refused and nothing is recorded; a backend overrides these two only if it
// needs them.
HRESULT SoundOutput::Before(Call, const std::string&) { return S_OK; }
void SoundOutput::After(Call, const std::string&, DWORD, HRESULT) {}

const char* CallName(Call call) {
    switch (call) {
    case Call::CoInitialize: return "CoInitialize";
    case Call::CoCreateInstance: return "CoCreateInstance";
    case Call::InitAudio: return "InitAudio";
    case Call::GetDefaultAudioPath: return "GetDefaultAudioPath";
    case Call::GetObjectInPath: return "GetObjectInPath";
    case Call::SetSearchDirectory: return "SetSearchDirectory";
    case Call::LoadObjectFromFile: return "LoadObjectFromFile";
    case Call::SetParam: return "SetParam";
    case Call::Download: return "Download";
    case Call::Unload: return "Unload";
    case Call::SetRepeats: return "SetRepeats";
    case Call::PlaySegmentEx: return "PlaySegmentEx";
    case Call::StopEx: return "StopEx";
    case Call::SetGlobalParam: return "SetGlobalParam";
    }
    // Reached only by a value outside the enumerators; a new Call needs its own case above.
    return "?";
}

// Returns a copy, so the counts are a snapshot that later creations and releases do not change.
LiveSoundObjects CountLiveSoundObjects() { return live; }

void ForgetComInitialisation() { comInitialised = false; }

}  // namespace sound

HRESULT CoInitialize(void* reserved) {
    return sound::Traced(sound::Call::CoInitialize, "", 0, [&]() -> HRESULT {
        if (reserved != nullptr) return E_INVALIDARG;
        // S_FALSE is still a success code; repeated calls are not counted.
        if (sound::comInitialised) return S_FALSE;
        sound::comInitialised = true;
        return S_OK;
    });
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    const char* subject = clsid == CLSID_DirectMusicLoader        ? "DirectMusicLoader"
                          : clsid == CLSID_DirectMusicPerformance ? "DirectMusicPerformance"
                                                                  : "unknown class";
    return sound::Traced(sound::Call::CoCreateInstance, subject, context, [&]() -> HRESULT {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!sound::comInitialised) return sound::CO_E_NOTINITIALIZED;
        if (outer != nullptr) return sound::CLASS_E_NOAGGREGATION;
        // Either in-process flag is enough; a context with neither is refused whatever the class.
        if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) return REGDB_E_CLASSNOTREG;
        if (clsid == CLSID_DirectMusicLoader) return sound::Make<sound::Loader>(iid, object);
        if (clsid == CLSID_DirectMusicPerformance) return sound::Make<sound::Performance>(iid, object);
        return REGDB_E_CLASSNOTREG;
    });
}

}  // namespace tovelmi
