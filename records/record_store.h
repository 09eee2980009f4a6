// SPDX-License-Identifier: MIT
// Reading and writing the records (best time and its accuracy) as the tagged text of the records file.
#pragma once

#include <cstdint>
#include <string>

namespace tovelmi {

inline constexpr const char* kRecordsFileName = "Save.dat";
// A best time that means no record.
inline constexpr std::uint32_t kNoRecordTime = 0xFFFFFFFFu;

// The full path of one of the program's own files ("Save.dat") in the folder the platform keeps them in;
// the bare name, found through the current directory, when the platform names no folder.
std::string RecordsFilePath(const char* fileName);

// Sets bestTime and bestAccuracy from the named file; a missing, empty or unusable file leaves both as they are.
void ReadRecords(const char* name, std::uint32_t& bestTime, double& bestAccuracy);
// Replaces the named file with the two record lines; 1 on success. On any failure the old file stays whole
// and the debugger channel says why. A file the user made read-only is left as it is (0); a symbolic link
// stays a link, its target replaced; the file keeps its permission bits.
int WriteRecords(const char* name, std::uint32_t bestTime, double bestAccuracy);

// The stored time text as the records load takes it: a decimal int, saturated to the signed 32-bit range,
// as unsigned 32-bit; 0 when the text holds no number.
std::uint32_t ParseRecordTime(const char* text);

}  // namespace tovelmi
