// SPDX-License-Identifier: MIT
// Checks that the real-window tests of the Linux and the Windows build make alike.
#pragma once

#include <chrono>
#include <filesystem>

#include "child_process.h"

namespace tovelmi::e2e {

// The program must end within `timeout` with exit code `code`.
void ExpectExitWithin(ChildProcess& process, int code, std::chrono::seconds timeout);

// The records file must hold the record of a whole run with 139 of its 140 digit keys credited, whose time
// the screen showed in hundredths.
void ExpectRecordOfRun(const std::filesystem::path& recordsFile, unsigned shownHundredths);

}  // namespace tovelmi::e2e
