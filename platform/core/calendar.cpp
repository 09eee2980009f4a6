// SPDX-License-Identifier: MIT
// Milliseconds since the Unix epoch as a UTC calendar date, for the backends whose wall clock is a count.
#include "platform/core/core.h"

namespace tovelmi::core {

// Days to a civil date by the usual era arithmetic: 400-year eras of 146097 days, March-based years.
SYSTEMTIME SystemTimeFromUnixMilliseconds(std::uint64_t milliseconds) {
    const std::uint64_t days = milliseconds / 86'400'000u;
    const std::uint64_t inDay = milliseconds % 86'400'000u;
    const std::uint64_t z = days + 719'468u;
    const std::uint64_t era = z / 146'097u;
    const std::uint64_t dayOfEra = z - era * 146'097u;
    const std::uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460u + dayOfEra / 36'524u - dayOfEra / 146'096u) / 365u;
    const std::uint64_t dayOfYear = dayOfEra - (365u * yearOfEra + yearOfEra / 4u - yearOfEra / 100u);
    const std::uint64_t monthIndex = (5u * dayOfYear + 2u) / 153u;
    const std::uint64_t day = dayOfYear - (153u * monthIndex + 2u) / 5u + 1u;
    const std::uint64_t month = monthIndex < 10u ? monthIndex + 3u : monthIndex - 9u;
    const std::uint64_t year = yearOfEra + era * 400u + (month <= 2u ? 1u : 0u);
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDayOfWeek = static_cast<WORD>((days + 4u) % 7u);  // 1970-01-01 was a Thursday
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(inDay / 3'600'000u);
    time.wMinute = static_cast<WORD>(inDay / 60'000u % 60u);
    time.wSecond = static_cast<WORD>(inDay / 1000u % 60u);
    time.wMilliseconds = static_cast<WORD>(inDay % 1000u);
    return time;
}

}  // namespace tovelmi::core
