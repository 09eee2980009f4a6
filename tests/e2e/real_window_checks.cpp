// SPDX-License-Identifier: MIT
#include "real_window_checks.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "game_instance.h"

namespace tovelmi::e2e {

// Checks how the program ended and what record it left; the ASSERT lines return early, so a
// missing status or unmatched text is not used further on.
void ExpectExitWithin(ChildProcess& process, int code, std::chrono::seconds timeout) {
    const auto status = process.Wait(timeout);
    ASSERT_TRUE(status) << "the program did not end within " << timeout.count() << " s";
    EXPECT_TRUE(status->exited && status->code == code) << "the program ended with " << Describe(*status);
}

void ExpectRecordOfRun(const std::filesystem::path& recordsFile, unsigned shownHundredths) {
    const std::string bytes = ReadFile(recordsFile);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(bytes, m, std::regex("<DATA>(-?[0-9]+)</DATA>\r\n<DATAB>([0-9.]+)</DATAB>\r\n")))
        << "Save.dat holds \"" << bytes << "\"";
    const unsigned stored = static_cast<unsigned>(std::stol(m[1]));
    // The file keeps milliseconds and the screen hundredths, so a stored 83457 must have been
    // shown as 8345, its last digit dropped.
    EXPECT_EQ(stored / 10, shownHundredths) << "stored time " << stored << " ms";
    EXPECT_EQ(bytes, RecordFileBytes(stored, 139.0 / 140.0 * 100.0));
}

}  // namespace tovelmi::e2e
