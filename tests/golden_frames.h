// Frames as PNG files, and the comparison of a frame with its golden picture in tests/golden/. Setting the
// environment variable TOVELMI_UPDATE_GOLDEN=1 writes the golden pictures instead of checking them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovelmi::frames {

// A picture of 0xAARRGGBB words, rows top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

Picture PictureOf(const std::uint32_t* pixels, int width, int height);

// Writes the picture as an RGBA PNG, each pixel as a scale x scale block. False on failure.
bool WritePng(const std::string& path, const Picture& picture, int scale = 1);
std::optional<Picture> ReadPng(const std::string& path);

// Compares pixel for pixel, alpha included. On a mismatch both pictures are written to the test output
// folder as <name>.actual.png and <name>.expected.png, and the message says where the first difference is.
::testing::AssertionResult SamePicture(const std::string& name, const Picture& actual, const Picture& expected);

// Compares with tests/golden/<name>.png (or, in update mode, writes that file).
::testing::AssertionResult MatchesGolden(const std::string& name, const Picture& actual);

}  // namespace tovelmi::frames
