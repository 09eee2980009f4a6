// Reading and writing the records (best time and its accuracy) as the tagged text of the records file.
#pragma once

#include <cstdint>

namespace tovelmi {

inline constexpr const char* kRecordsFileName = "Save.dat";

// Sets bestTime and bestAccuracy from the named file; a missing, empty or unusable file leaves both as they are.
void ReadRecords(const char* name, std::uint32_t& bestTime, double& bestAccuracy);
// Replaces the named file with the two record lines; 1 on success. On any failure the old file stays whole.
int WriteRecords(const char* name, std::uint32_t bestTime, double bestAccuracy);

// The stored time text as the records load takes it: a decimal int, saturated to the signed 32-bit range,
// as unsigned 32-bit; 0 when the text holds no number.
std::uint32_t ParseRecordTime(const char* text);

}  // namespace tovelmi
