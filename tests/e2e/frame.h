// SPDX-License-Identifier: MIT
// A picture of the game's client area as 0x00RRGGBB words, rows top to bottom (the tests' one picture type),
// and the PNG files that golden frames and mismatch reports are kept in.
#pragma once

#include <optional>
#include <string>

#include "support/picture.h"

namespace tovelmi::e2e {

using Frame = test_support::Picture;
using FrameDifference = test_support::PictureDifference;
using test_support::Describe;

// A PNG read as 0x00RRGGBB (its alpha is dropped), or nothing when it cannot be read.
inline std::optional<Frame> LoadPng(const std::string& path) {
    auto frame = test_support::ReadPng(path);
    if (frame) {
        for (auto& pixel : frame->pixels) pixel &= 0xFFFFFFu;
    }
    return frame;
}
// Writes the frame as an opaque PNG.
inline bool SavePng(const Frame& frame, const std::string& path) { return test_support::WritePng(path, frame, 1, true); }

// Pixels that differ in their colour (neither side carries alpha).
inline FrameDifference Compare(const Frame& actual, const Frame& expected) {
    return test_support::ComparePictures(actual, expected, 0xFFFFFFu);
}

// A picture of width x height pixels shown at `scale` with its top-left pixel at (x, y) of a larger frame.
struct PictureView {
    int scale = 1;
    int x = 0;
    int y = 0;
    int width = 0;  // 0: the whole frame at scale 1
    int height = 0;
};
// The picture at its own size when every scale x scale block of it is one colour and the frame is black
// around it; nothing otherwise (`why`, if given, then says where it is not).
std::optional<Frame> ScaledPicture(const Frame& frame, const PictureView& view, std::string* why = nullptr);

}  // namespace tovelmi::e2e
