// SPDX-License-Identifier: MIT
// Frames as PNG files, and the comparison of a frame with its golden picture in tests/golden/. Setting the
// environment variable TOVELMI_UPDATE_GOLDEN=1 writes the golden pictures instead of checking them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/picture.h"

namespace tovelmi::frames {

// A picture of 0xAARRGGBB words, rows top to bottom.
using test_support::Picture;
using test_support::PictureOf;
// WritePng(path, picture, scale) writes an RGBA PNG, each pixel as a scale x scale block; ReadPng reads one.
using test_support::ReadPng;
using test_support::WritePng;

// Compares pixel for pixel, alpha included. On a mismatch both pictures are written to the test output
// folder as <name>.actual.png and <name>.expected.png, and the message says where the first difference is.
::testing::AssertionResult SamePicture(const std::string& name, const Picture& actual, const Picture& expected);

// Compares with tests/golden/<name>.png (or, in update mode, writes that file).
::testing::AssertionResult MatchesGolden(const std::string& name, const Picture& actual);

}  // namespace tovelmi::frames
