// SPDX-License-Identifier: MIT
// The value an answer entry stands for: the slot with the older (smaller) order stamp gives the tens digit.
#pragma once

#include <cstdint>

namespace tovelmi {

std::int32_t EnteredValue(std::int32_t digitA, std::int32_t digitB, std::int32_t stampA, std::int32_t stampB);

}  // namespace tovelmi
