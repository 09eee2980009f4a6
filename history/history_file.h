// SPDX-License-Identifier: MIT
// The practice history file beside the records: a run's lines added by an atomic rewrite when it ends, the
// oldest runs dropped once the file passes its bound, and the newest part read back.
#pragma once

#include <cstdint>
#include <string>

#include "history/practice_history.h"

namespace tovelmi {

// The file passes its bound above 2 MiB; the rewrite then keeps the whole runs of its newest 1 MiB.
inline constexpr std::uint64_t kHistoryLimit = 2u * 1024u * 1024u;
inline constexpr std::uint32_t kHistoryKept = 1024u * 1024u;
// What a reader takes of the file at most: its newest 4 MiB.
inline constexpr std::uint32_t kHistoryReadLimit = 4u * 1024u * 1024u;

// The history's path: "History.csv" in the folder of the program's files (the bare name when the platform
// names no folder).
std::string HistoryPath();

// Adds the run's lines at the end of the file at path (with the header when the file is new), keeping only the
// newest whole runs when it would pass its bound; the file is replaced as a whole, never written in place,
// as the records are (see ReplaceUserFile: links followed, permission bits kept, a read-only file or another
// user's left as it is). 1 on success; 0 with the reason, naming the file, in `why` (the file then holds
// what it held).
int AppendRun(const std::string& path, const PracticeRun& run, std::string& why);

// The newest part of the file (up to kHistoryReadLimit bytes); `found` tells whether there was a file at all.
std::string ReadHistoryText(const std::string& path, bool& found);

// What the game calls at the end of a run: appends it to HistoryPath(); a failure changes nothing else and is
// told on the debugger channel, each distinct one once.
void RecordRun(const PracticeRun& run);

}  // namespace tovelmi
