// SPDX-License-Identifier: MIT
// Reading and writing the records (best time and its accuracy) as the tagged text of the records file.
#pragma once

#include <cstdint>
#include <string>

namespace tovelmi {

inline constexpr const char* kRecordsFileName = "Save.dat";
// A best time that means no record.
inline constexpr std::uint32_t kNoRecordTime = 0xFFFFFFFFu;

// The records file to load: the records folder's; when there is none, one left beside the executable
// from when that folder was the records folder (the user may no longer write there), which the next save then
// puts in the records folder.
std::string RecordsFileToRead(const char* fileName);

// What a load reads of the file at most: its first 1 MiB, which holds the tags of any file the program wrote.
inline constexpr std::uint64_t kRecordsReadLimit = 1024u * 1024u;

// The full path of one of the program's own files ("Save.dat") in the folder the platform keeps them in;
// the bare name, found through the current directory, when the platform names no folder.
std::string RecordsFilePath(const char* fileName);

// Sets bestTime and bestAccuracy from the first bytes of the named file; a missing, empty or unusable file
// leaves both as they are.
void ReadRecords(const char* name, std::uint32_t& bestTime, double& bestAccuracy);

// The record rule: a run of `time` and `accuracy` beats the record (bestTime, bestAccuracy) when it is faster
// and longer than 100 ms, or as fast and more accurate.
bool BeatsRecord(std::uint32_t time, double accuracy, std::uint32_t bestTime, double bestAccuracy);

// Saves the record to the named file unless the file holds a better one (it is read again first; it then
// stays as it is, and that counts as saved), or holds more than its first kRecordsReadLimit bytes and this
// record does not beat theirs: 1 when the file holds the better record afterwards.
// The file is replaced atomically (see ReplaceUserFile): a link stays a link, the permission bits stay,
// a file the user made read-only or another user's file is left as it is. A file that is there but could
// not be read is replaced only by a record (never by "no record"). On failure (0) the old file stays whole,
// the debugger channel says where and why (a read-only or unreadable file once per process), and `problem`,
// when given, gets the reason in a few words.
int WriteRecords(const char* name, std::uint32_t bestTime, double bestAccuracy, std::string* problem = nullptr);

// The stored time text as the records load takes it: a decimal int, saturated to the signed 32-bit range,
// as unsigned 32-bit; 0 when the text holds no number.
std::uint32_t ParseRecordTime(const char* text);

}  // namespace tovelmi
