// SPDX-License-Identifier: MIT
#include "support/records_bytes.h"

#include <cstdio>

namespace tovelmi::test_support {

// Prints the time as a signed number, so 0xFFFFFFFF becomes -1 and, with accuracy 0, the result
// equals kNoRecordFile.
std::string RecordFileBytes(std::uint32_t bestTime, double bestAccuracy) {
    char text[128];
    std::snprintf(text, sizeof text, "<DATA>%d</DATA>\r\n<DATAB>%f</DATAB>\r\n", static_cast<int>(bestTime),
                  bestAccuracy);
    return text;
}

}  // namespace tovelmi::test_support
