// SPDX-License-Identifier: MIT
// Whole files as bytes, the way the tests look at what the program wrote and put down what it will read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovelmi::test_support {

// The whole content of a file, or nothing when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Replaces the file's content with `bytes`; false when it cannot be written.
bool WriteWholeFile(const std::filesystem::path& path, const std::string& bytes);

// The names of the temporary files (".tmp") a save left in a folder, links included; none for a missing folder.
std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& folder);

}  // namespace tovelmi::test_support
