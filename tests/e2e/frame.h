// A picture of the game's client area as 0x00RRGGBB words, rows top to bottom, and the PNG files that golden
// frames and mismatch reports are kept in (through stb_image).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovelmi::e2e {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool operator==(const Frame&) const = default;
};

// A PNG read as 0x00RRGGBB (its alpha is dropped), or nothing when it cannot be read.
std::optional<Frame> LoadPng(const std::string& path);
bool SavePng(const Frame& frame, const std::string& path);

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

// Pixels that differ, and where the first one is, for a readable failure message.
struct FrameDifference {
    int count = 0;
    int firstX = -1;
    int firstY = -1;
    std::uint32_t actual = 0;
    std::uint32_t expected = 0;
    bool sizeDiffers = false;
};
FrameDifference Compare(const Frame& actual, const Frame& expected);
std::string Describe(const FrameDifference& difference);

}  // namespace tovelmi::e2e
