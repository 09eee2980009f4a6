// SPDX-License-Identifier: MIT
// The process as the headless backend pretends it: module file name, debugger channel, a processor whose
// CPUID answers are set by the test, and named mutexes that live in this process only.
#include "platform/core/backend.h"
#include "platform/headless/headless_state.h"

namespace tovelmi {
namespace headless {
namespace {

// Answers the program's questions about its process from values kept in HeadlessState, so a test
// decides what it sees. A named mutex is a count of open handles under its name, next to a set of
// names that a test declares held by another instance; CreateMutexA consults both through
// MutexExists before it registers its own handle. The processor's answers and the time-stamp
// counter come from the same state, the counter being computed from the virtual clock.
class Mutex final : public HANDLE__ {
public:
    Mutex(std::string name, bool owned) : name_(std::move(name)), owned_(owned) {
        if (!name_.empty()) ++State().openMutexes[name_];
    }
    ~Mutex() override {
        if (name_.empty()) return;
        auto& open = State().openMutexes;
        auto found = open.find(name_);
        // The entry goes with its last handle, because MutexExists tests for the presence of a
        // name and not for its count: 2 handles become 1 and the name stays, 1 becomes 0 and it is
        // free. A name not found, as after the state was replaced, is passed over.
        if (found != open.end() && --found->second <= 0) open.erase(found);
    }
    // Succeeds once for an owned mutex and fails from then on. The name stays in use until the
    // handle is closed.
    bool ReleaseOwnership() override {
        if (!owned_) return false;
        owned_ = false;
        return true;
    }

private:
    std::string name_;
    bool owned_;
};

}  // namespace

void SetModuleFileName(const std::string& path) { State().moduleFileName = path; }

void SetScreenSize(int width, int height) {
    State().screenWidth = width;
    State().screenHeight = height;
}

// Even an empty list makes the processor one that has CPUID. Earlier leaves are discarded, and a
// leaf listed twice keeps its last answer.
void SetCpuid(const std::vector<CpuidLeaf>& leaves) {
    HeadlessState& state = State();
    state.hasCpuid = true;
    state.cpuid.clear();
    for (const CpuidLeaf& leaf : leaves) state.cpuid[leaf.first] = leaf.second;
}

void SetTimeStampRate(std::uint64_t ticksPerMillisecond) { State().timeStampRate = ticksPerMillisecond; }

void SetExtendedControlRegister(std::uint64_t value) { State().extendedControlRegister = value; }

void HoldMutex(const std::string& name) { State().heldMutexes.insert(name); }

bool MutexExists(const std::string& name) {
    HeadlessState& state = State();
    return state.heldMutexes.count(name) != 0 || state.openMutexes.count(name) != 0;
}

const std::vector<std::string>& DebugLog() { return State().debugLog; }

const std::vector<Frame>& Frames() { return State().frames; }

void ClearFrames() { State().frames.clear(); }

void KeepFrames(std::size_t count) {
    HeadlessState& state = State();
    state.frameLimit = count;
    // Trims what is already stored; Present applies the limit to later frames. With 5 frames and a
    // count of 2 the oldest 3 go, while a count of 0 lifts the limit and removes nothing.
    if (count != 0 && state.frames.size() > count) {
        state.frames.erase(state.frames.begin(), state.frames.end() - static_cast<std::ptrdiff_t>(count));
    }
}

}  // namespace headless

HANDLE CreateMutexA(void* /*securityAttributes*/, BOOL initialOwner, const char* name) {
    std::string key = name != nullptr ? name : "";
    // Must be asked before the Mutex is made, since its constructor enters the name and the answer
    // would then be yes for every named mutex. An unnamed one never exists already.
    bool exists = !key.empty() && headless::MutexExists(key);
    HANDLE handle = core::RegisterHandle(std::make_unique<headless::Mutex>(key, initialOwner != 0 && !exists));
    // Set on success too, and after the registration: the handle is returned either way, so the
    // last error is how a caller tells a first instance from a second.
    core::SetLastError(exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
    if (!core::IsProgramModule(module)) return 0;
    return core::CopyTruncated(headless::State().moduleFileName, buffer, size);
}

void OutputDebugStringA(const char* text) { headless::State().debugLog.emplace_back(text != nullptr ? text : ""); }

bool HasCpuid() { return headless::State().hasCpuid; }

CpuidRegisters Cpuid(std::uint32_t leaf) {
    headless::HeadlessState& state = headless::State();
    auto found = state.cpuid.find(leaf);
    if (!state.hasCpuid || found == state.cpuid.end()) return CpuidRegisters{0, 0, 0, 0};
    return found->second;
}

std::uint64_t ReadExtendedControlRegister() { return headless::State().extendedControlRegister; }

// Stands still while the virtual clock does: at clock 20 with a rate of 1000 it reads 20000. With
// the default rate of 0 it stays 0.
std::uint64_t ReadTimeStampCounter() { return headless::State().clock * headless::State().timeStampRate; }

}  // namespace tovelmi
