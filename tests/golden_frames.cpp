// SPDX-License-Identifier: MIT
// The golden-frame comparison.
#include "golden_frames.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace tovelmi::frames {

namespace fs = std::filesystem;

::testing::AssertionResult SamePicture(const std::string& name, const Picture& actual, const Picture& expected) {
    const test_support::PictureDifference difference = test_support::ComparePictures(actual, expected, 0xFFFFFFFFu);
    // Both tests are needed: a size mismatch fails whatever the pixel count says, and the message
    // then gives the two sizes instead of a pixel difference.
    if (!difference.sizeDiffers && difference.count == 0) return ::testing::AssertionSuccess();
    std::ostringstream problem;
    if (difference.sizeDiffers) {
        problem << "size " << actual.width << " x " << actual.height << ", expected " << expected.width << " x "
                << expected.height;
    } else {
        problem << Describe(difference);
    }
    // The paths depend on the name alone, so comparisons that share a name also share these two
    // files.
    const fs::path folder = fs::path(TOVELMI_TEST_OUTPUT_DIR) / "frames";
    const std::string actualPath = (folder / (name + ".actual.png")).string();
    const std::string expectedPath = (folder / (name + ".expected.png")).string();
    WritePng(actualPath, actual);
    WritePng(expectedPath, expected);
    return ::testing::AssertionFailure() << name << ": " << problem.str() << "; see " << actualPath << " and "
                                         << expectedPath;
}

::testing::AssertionResult MatchesGolden(const std::string& name, const Picture& actual) {
    const std::string path = (fs::path(TOVELMI_GOLDEN_DIR) / (name + ".png")).string();
    const char* update = std::getenv("TOVELMI_UPDATE_GOLDEN");
    // The null test comes first because building a std::string from a null pointer is undefined.
    // Only the exact value "1" selects update mode; unset, empty, "0" or "true" all compare.
    if (update != nullptr && std::string(update) == "1") {
        // Returning before the read lets a picture that does not exist yet be created, and means
        // an update run passes whatever the frame shows.
        if (!WritePng(path, actual)) return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess() << "wrote " << path;
    }
    const std::optional<Picture> expected = ReadPng(path);
    if (!expected) {
        return ::testing::AssertionFailure() << "no golden picture " << path
                                             << " (TOVELMI_UPDATE_GOLDEN=1 writes it)";
    }
    // Order matters: swapped arguments would swap the .actual and .expected files.
    return SamePicture(name, actual, *expected);
}

}  // namespace tovelmi::frames
