// SPDX-License-Identifier: MIT
// Start-up and shutdown: WinMain (declared with the platform) and the executable's folder.
#pragma once

#include "platform/platform.h"

namespace tovelmi {

inline constexpr char kInstanceMutexName[] = "v96yvr";
inline constexpr char kWindowClassName[] = "Quorvantelisma";
inline constexpr char kWindowCaption[] = "Tovelmi";
inline constexpr DWORD kWindowStyle = 0x06CA0000;  // clip siblings and children, caption, system menu, minimise box
inline constexpr unsigned kIconResource = 101;
inline constexpr int kModuleDirectorySize = 256;

// The folder of the module's file with its trailing separator, in a process-wide buffer that each call
// overwrites. Empty when the path does not fit the buffer or holds no separator.
const char* ModuleDirectory(HINSTANCE instance);

}  // namespace tovelmi
