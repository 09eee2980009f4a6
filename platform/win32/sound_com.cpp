// SPDX-License-Identifier: MIT
// COM and DirectMusic on Windows. The seam's interfaces are small C++ classes, not the real binary layouts,
// so each real interface pointer is held by an adapter that implements ours and forwards every call: an
// adapter owns one real reference and counts its own; QueryInterface asks the real object and answers a new
// adapter; our pointers handed back to a real call are exchanged for the real objects behind them.
#include "platform/platform.h"

namespace tovelmi {
namespace {
// Our audio path id, named before the real headers make its name a macro for the real id.
const GUID* const kAudioPathIid = &IID_IDirectMusicAudioPath8;
}  // namespace
}  // namespace tovelmi

#include <windows.h>
#include <objbase.h>
#include <dmusici.h>

#include <new>

namespace tovelmi {
namespace {

const ::GUID& Real(const GUID& guid) { return reinterpret_cast<const ::GUID&>(guid); }

// What every adapter offers besides our interface: the real object behind it.
class Adapter {
public:
    virtual ::IUnknown* RealObject() const = 0;

protected:
    ~Adapter() = default;
};

// The real object behind one of our pointers; none for none (and for a pointer that is not an adapter).
::IUnknown* Unwrap(IUnknown* object) {
    if (object == nullptr) return nullptr;
    const Adapter* adapter = dynamic_cast<const Adapter*>(object);
    return adapter != nullptr ? adapter->RealObject() : nullptr;
}

// One of our interface ids: the real id to ask for, and how to wrap the real pointer that answers it.
struct Kind {
    const GUID* iid;
    const ::IID* realIid;
    void* (*wrap)(void* real);  // our interface pointer, or none when no adapter could be made
};
const Kind* KindOf(const GUID& iid);

HRESULT QueryWrapped(::IUnknown* real, const GUID& iid, void** object);

template <typename SeamInterface, typename RealInterface>
class ComAdapter : public SeamInterface, public Adapter {
public:
    using Seam = SeamInterface;
    using RealType = RealInterface;

    explicit ComAdapter(RealInterface* real) : real_(real) {}  // takes over the caller's reference
    ComAdapter(const ComAdapter&) = delete;
    ComAdapter& operator=(const ComAdapter&) = delete;
    virtual ~ComAdapter() { real_->Release(); }

    HRESULT QueryInterface(const GUID& iid, void** object) override { return QueryWrapped(real_, iid, object); }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    ::IUnknown* RealObject() const override { return real_; }

protected:
    RealInterface* real_;

private:
    ULONG references_ = 1;
};

// The adapter for a real pointer, as our interface pointer; without memory for it the real one is released.
template <typename A>
void* Wrap(void* real) {
    auto* adapter = new (std::nothrow) A(static_cast<typename A::RealType*>(real));
    if (adapter == nullptr) {
        static_cast<typename A::RealType*>(real)->Release();
        return nullptr;
    }
    return static_cast<typename A::Seam*>(adapter);
}

// A real call's result and its out object, handed on as an adapter.
HRESULT Deliver(const Kind& kind, ::HRESULT result, void* real, void** object) {
    if (FAILED(result) || real == nullptr) return result;
    *object = kind.wrap(real);
    return *object != nullptr ? result : E_OUTOFMEMORY;
}

using UnknownAdapter = ComAdapter<IUnknown, ::IUnknown>;
using SoundBufferAdapter = ComAdapter<IDirectSoundBuffer8, ::IDirectSoundBuffer8>;
// A playing as PlaySegmentEx answers it (the unnumbered interface), or asked for as the numbered one.
using SegmentStateAdapter = ComAdapter<IDirectMusicSegmentState8, ::IDirectMusicSegmentState>;

class SegmentAdapter final : public ComAdapter<IDirectMusicSegment8, ::IDirectMusicSegment8> {
public:
    using ComAdapter::ComAdapter;

    HRESULT SetRepeats(DWORD repeats) override { return real_->SetRepeats(repeats); }
    HRESULT SetParam(const GUID& type, DWORD groupBits, DWORD index, std::int64_t time, void* data) override {
        return real_->SetParam(Real(type), groupBits, index, static_cast<::MUSIC_TIME>(time), data);
    }
    HRESULT Download(IUnknown* audioPath) override { return real_->Download(Unwrap(audioPath)); }
    HRESULT Unload(IUnknown* audioPath) override { return real_->Unload(Unwrap(audioPath)); }
};

class AudioPathAdapter final : public ComAdapter<IDirectMusicAudioPath8, ::IDirectMusicAudioPath> {
public:
    using ComAdapter::ComAdapter;

    HRESULT GetObjectInPath(DWORD performanceChannel, DWORD stage, DWORD buffer, const GUID& objectClass, DWORD index,
                            const GUID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        const Kind* kind = KindOf(iid);
        if (kind == nullptr) return E_NOINTERFACE;
        void* real = nullptr;
        const ::HRESULT result = real_->GetObjectInPath(performanceChannel, stage, buffer, Real(objectClass),
                                                        static_cast<::WORD>(index), *kind->realIid, &real);
        return Deliver(*kind, result, real, object);
    }
};

// For an object that a caller gives or receives through InitAudio: the real interface `iid` of the object
// given in *object (a new reference, released by Finish), and afterwards a new object handed back.
template <typename RealInterface>
class ObjectInOut {
public:
    ObjectInOut(IUnknown** object, const ::IID& iid) : object_(object) {
        if (object_ == nullptr || *object_ == nullptr) return;
        ::IUnknown* given = Unwrap(*object_);
        if (given != nullptr) given->QueryInterface(iid, reinterpret_cast<void**>(&real_));
    }
    ObjectInOut(const ObjectInOut&) = delete;
    ObjectInOut& operator=(const ObjectInOut&) = delete;
    RealInterface** Argument() { return object_ != nullptr ? &real_ : nullptr; }
    HRESULT Finish(::HRESULT result) {
        if (real_ == nullptr) return result;
        if (SUCCEEDED(result) && *object_ == nullptr) {
            *object_ = static_cast<IUnknown*>(static_cast<UnknownAdapter::Seam*>(Wrap<UnknownAdapter>(real_)));
            return *object_ != nullptr ? result : E_OUTOFMEMORY;
        }
        real_->Release();
        return result;
    }

private:
    IUnknown** object_;
    RealInterface* real_ = nullptr;
};

class PerformanceAdapter final : public ComAdapter<IDirectMusicPerformance8, ::IDirectMusicPerformance8> {
public:
    using ComAdapter::ComAdapter;

    HRESULT InitAudio(IUnknown** directMusic, IUnknown** directSound, HWND window, DWORD defaultPathType,
                      DWORD performanceChannelCount, DWORD flags, void* audioParams) override {
        ObjectInOut<::IDirectMusic> music(directMusic, ::IID_IDirectMusic);
        ObjectInOut<::IDirectSound> sound(directSound, ::IID_IDirectSound);
        const ::HRESULT result =
            real_->InitAudio(music.Argument(), sound.Argument(), reinterpret_cast<::HWND>(window), defaultPathType,
                             performanceChannelCount, flags, static_cast<::DMUS_AUDIOPARAMS*>(audioParams));
        const HRESULT musicResult = music.Finish(result);
        const HRESULT soundResult = sound.Finish(result);
        return FAILED(musicResult) ? musicResult : soundResult;
    }

    HRESULT GetDefaultAudioPath(IDirectMusicAudioPath8** audioPath) override {
        if (audioPath == nullptr) return E_POINTER;
        *audioPath = nullptr;
        ::IDirectMusicAudioPath* real = nullptr;
        const ::HRESULT result = real_->GetDefaultAudioPath(&real);
        if (FAILED(result) || real == nullptr) return result;
        *audioPath = static_cast<IDirectMusicAudioPath8*>(Wrap<AudioPathAdapter>(real));
        return *audioPath != nullptr ? result : E_OUTOFMEMORY;
    }

    HRESULT PlaySegmentEx(IUnknown* source, WCHAR* segmentName, IUnknown* transition, DWORD flags,
                          std::int64_t startTime, IDirectMusicSegmentState8** segmentState, IUnknown* from,
                          IUnknown* audioPath) override {
        ::IDirectMusicSegmentState* state = nullptr;
        if (segmentState != nullptr) *segmentState = nullptr;
        const ::HRESULT result = real_->PlaySegmentEx(Unwrap(source), reinterpret_cast<::WCHAR*>(segmentName),
                                                      Unwrap(transition), flags, startTime,
                                                      segmentState != nullptr ? &state : nullptr, Unwrap(from),
                                                      Unwrap(audioPath));
        if (FAILED(result) || state == nullptr) return result;
        *segmentState = static_cast<IDirectMusicSegmentState8*>(Wrap<SegmentStateAdapter>(state));
        return *segmentState != nullptr ? result : E_OUTOFMEMORY;
    }

    HRESULT StopEx(IUnknown* objectToStop, std::int64_t stopTime, DWORD flags) override {
        return real_->StopEx(Unwrap(objectToStop), stopTime, flags);
    }

    HRESULT SetGlobalParam(const GUID& type, void* param, DWORD size) override {
        return real_->SetGlobalParam(Real(type), param, size);
    }
};

class LoaderAdapter final : public ComAdapter<IDirectMusicLoader8, ::IDirectMusicLoader8> {
public:
    using ComAdapter::ComAdapter;

    HRESULT SetSearchDirectory(const GUID& objectClass, const WCHAR* path, BOOL clear) override {
        return real_->SetSearchDirectory(Real(objectClass), const_cast<::WCHAR*>(reinterpret_cast<const ::WCHAR*>(path)),
                                         clear);
    }

    HRESULT LoadObjectFromFile(const GUID& objectClass, const GUID& iid, const WCHAR* fileName, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        const Kind* kind = KindOf(iid);
        if (kind == nullptr) return E_NOINTERFACE;
        void* real = nullptr;
        const ::HRESULT result = real_->LoadObjectFromFile(
            Real(objectClass), *kind->realIid, const_cast<::WCHAR*>(reinterpret_cast<const ::WCHAR*>(fileName)), &real);
        return Deliver(*kind, result, real, object);
    }
};

const Kind* KindOf(const GUID& iid) {
    static const Kind kinds[] = {
        {&IID_IUnknown, &::IID_IUnknown, Wrap<UnknownAdapter>},
        {&IID_IDirectMusicLoader8, &::IID_IDirectMusicLoader8, Wrap<LoaderAdapter>},
        {&IID_IDirectMusicPerformance8, &::IID_IDirectMusicPerformance8, Wrap<PerformanceAdapter>},
        {&IID_IDirectMusicSegment8, &::IID_IDirectMusicSegment8, Wrap<SegmentAdapter>},
        {&IID_IDirectMusicSegmentState8, &::IID_IDirectMusicSegmentState8, Wrap<SegmentStateAdapter>},
        {kAudioPathIid, &::IID_IDirectMusicAudioPath, Wrap<AudioPathAdapter>},
        {&IID_IDirectSoundBuffer8, &::IID_IDirectSoundBuffer8, Wrap<SoundBufferAdapter>},
    };
    for (const Kind& kind : kinds) {
        if (*kind.iid == iid) return &kind;
    }
    return nullptr;
}

HRESULT QueryWrapped(::IUnknown* real, const GUID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const Kind* kind = KindOf(iid);
    if (kind == nullptr) return E_NOINTERFACE;
    void* found = nullptr;
    const ::HRESULT result = real->QueryInterface(*kind->realIid, &found);
    return Deliver(*kind, result, found, object);
}

}  // namespace

HRESULT CoInitialize(void* reserved) { return ::CoInitialize(reserved); }

HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD context, const GUID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const Kind* kind = KindOf(iid);
    if (kind == nullptr) return E_NOINTERFACE;
    void* real = nullptr;
    const ::HRESULT result = ::CoCreateInstance(Real(clsid), Unwrap(outer), context, *kind->realIid, &real);
    return Deliver(*kind, result, real, object);
}

}  // namespace tovelmi
