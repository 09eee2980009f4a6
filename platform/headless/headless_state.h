// SPDX-License-Identifier: MIT
// The headless backend's state, shared by its files.
#pragma once

#include "platform/headless/headless.h"

#include <map>
#include <set>

namespace tovelmi::headless {

struct ScriptEvent {
    enum class Kind { KeyDown, KeyUp, Close, EndSession, Expose };
    Kind kind;
    int virtualKey = 0;
    KeyOptions options;
    std::optional<RECT> area;
};

struct HeadlessState {
    std::uint64_t clock = 0;
    DWORD clockStep = 0;
    std::uint64_t wallClockEpoch = kDefaultWallClockEpoch;
    std::multimap<std::uint64_t, ScriptEvent> script;  // equal times keep their order of scripting
    std::vector<Frame> frames;
    std::size_t frameLimit = 0;
    std::vector<std::string> debugLog;
    std::string moduleFileName;
    std::string recordsDirectory;  // empty: the current directory at each question
    std::string temporaryDirectory;  // empty: none
    std::vector<std::string> openedFiles;  // ShellExecuteA's files, in order
    int screenWidth = 1024;
    int screenHeight = 768;
    bool hasCpuid = false;
    std::map<std::uint32_t, CpuidRegisters> cpuid;
    std::uint64_t extendedControlRegister = kDefaultExtendedControlRegister;
    std::uint64_t timeStampRate = 0;
    std::set<std::string> heldMutexes;
    std::map<std::string, int> openMutexes;  // name -> open handles in this process
};

HeadlessState& State();
// The starting values (also for Reset).
void ResetHeadlessState();

}  // namespace tovelmi::headless
