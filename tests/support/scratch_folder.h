// SPDX-License-Identifier: MIT
// A scratch folder for one test: made fresh under the temporary folder, optionally the current directory
// while the test runs, and removed with everything in it at the end (unless kept for inspection).
#pragma once

#include <filesystem>
#include <string>

namespace tovelmi::test_support {

class ScratchFolder {
public:
    ScratchFolder() = default;
    // Makes the folder at once; Made() says whether that worked.
    explicit ScratchFolder(const std::string& name) { Create(name); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() { Remove(); }

    // Makes <temporary folder>/tovelmi-<name>-XXXXXX; false when it cannot be made.
    bool Create(const std::string& name);
    // Makes the folder the current directory; the previous one is current again after Leave or Remove.
    bool Enter();
    bool Leave();
    // Leaves the folder and removes it with its content, unless Keep() was called; a later Create may make
    // another one.
    void Remove();
    void Keep() { keep_ = true; }

    bool Made() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }
    operator const std::filesystem::path&() const { return path_; }
    std::string string() const { return path_.string(); }
    const char* c_str() const { return path_.c_str(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
    bool keep_ = false;
};

}  // namespace tovelmi::test_support
