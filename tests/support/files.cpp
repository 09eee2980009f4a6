// SPDX-License-Identifier: MIT
#include "support/files.h"

#include <fstream>
#include <sstream>

namespace tovelmi::test_support {

// Moves whole files between disk and strings in binary mode, so CR LF pairs and zero bytes pass
// through unchanged, and lists leftover files by their suffix.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, in which write does nothing, so this one
    // test covers both.
    return out.good();
}

std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The size test keeps the offset from wrapping below zero and leaves out a file named just
        // ".tmp".
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
    }
    return names;
}

}  // namespace tovelmi::test_support
