// SPDX-License-Identifier: MIT
// The records file "Save.dat" byte for byte as the program writes it.
#pragma once

#include <cstdint>
#include <string>

namespace tovelmi::test_support {

// The file with no record yet.
inline const std::string kNoRecordFile = "<DATA>-1</DATA>\r\n<DATAB>0.000000</DATAB>\r\n";

// The file holding a best time (written as a signed 32-bit number) and a best accuracy (six decimals).
std::string RecordFileBytes(std::uint32_t bestTime, double bestAccuracy);

}  // namespace tovelmi::test_support
