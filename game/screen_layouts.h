// SPDX-License-Identifier: MIT
// Text of the screens that more than one screen shows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovelmi {

// Writes a millisecond count as hours:minutes:seconds:hundredths ("%d:%02d:%02d:%02d"), the hours unlimited.
void FormatTime(char* buffer, std::size_t size, std::uint32_t milliseconds);

}  // namespace tovelmi
