// SPDX-License-Identifier: MIT
// The kind of each run for a front end that chooses it itself (the browser's page) instead of the command line.
#pragma once

namespace tovelmi {

// `source` writes "tables LIST", "slowest N" or "" (every fact) into out, at most size bytes with its end; it is
// asked at each run's start. Null goes back to the command line's choice.
void UsePracticeTextSource(void (*source)(char* out, int size));

}  // namespace tovelmi
