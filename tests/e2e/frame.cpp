// PNG input and output of frames through the stb_image library; comparison ignores nothing but the alpha byte,
// which neither side carries.
#include "frame.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>

namespace tovelmi::e2e {

std::optional<Frame> LoadPng(const std::string& path) {
    int width = 0, height = 0, channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!data) return std::nullopt;
    Frame frame{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        const unsigned char* p = data + 4 * i;
        frame.pixels[i] = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
    stbi_image_free(data);
    return frame;
}

bool SavePng(const Frame& frame, const std::string& path) {
    std::vector<unsigned char> rgba(frame.pixels.size() * 4);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        rgba[4 * i + 0] = static_cast<unsigned char>(frame.pixels[i] >> 16);
        rgba[4 * i + 1] = static_cast<unsigned char>(frame.pixels[i] >> 8);
        rgba[4 * i + 2] = static_cast<unsigned char>(frame.pixels[i]);
        rgba[4 * i + 3] = 255;
    }
    return stbi_write_png(path.c_str(), frame.width, frame.height, 4, rgba.data(), frame.width * 4) != 0;
}

FrameDifference Compare(const Frame& actual, const Frame& expected) {
    FrameDifference d;
    if (actual.width != expected.width || actual.height != expected.height) {
        d.sizeDiffers = true;
        return d;
    }
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const std::uint32_t a = actual.At(x, y) & 0xFFFFFFu, e = expected.At(x, y) & 0xFFFFFFu;
            if (a == e) continue;
            if (d.count++ == 0) {
                d.firstX = x;
                d.firstY = y;
                d.actual = a;
                d.expected = e;
            }
        }
    }
    return d;
}

std::string Describe(const FrameDifference& d) {
    if (d.sizeDiffers) return "the sizes differ";
    if (d.count == 0) return "equal";
    char text[160];
    std::snprintf(text, sizeof text, "%d pixels differ, the first at (%d, %d): 0x%06X instead of 0x%06X", d.count,
                  d.firstX, d.firstY, d.actual, d.expected);
    return text;
}

std::optional<Frame> ScaledPicture(const Frame& frame, const PictureView& view, std::string* why) {
    auto fail = [&](const std::string& text) -> std::optional<Frame> {
        if (why) *why = text;
        return std::nullopt;
    };
    const int k = view.scale;
    if (k < 1 || view.x < 0 || view.y < 0 || view.x + view.width * k > frame.width ||
        view.y + view.height * k > frame.height) {
        return fail("the frame is " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                    ", too small for the picture");
    }
    Frame picture{view.width, view.height, {}};
    picture.pixels.resize(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height));
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const std::uint32_t p = frame.At(x, y) & 0xFFFFFF;
            const int px = x - view.x;
            const int py = y - view.y;
            const bool inside = px >= 0 && py >= 0 && px < view.width * k && py < view.height * k;
            if (!inside) {
                if (p != 0) return fail("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") outside the picture is not black");
                continue;
            }
            std::uint32_t& logical = picture.pixels[static_cast<std::size_t>(py / k) * view.width + px / k];
            if (px % k == 0 && py % k == 0) {
                logical = p;
            } else if (p != logical) {
                return fail("the block of picture pixel (" + std::to_string(px / k) + ", " + std::to_string(py / k) +
                            ") is not one colour");
            }
        }
    }
    return picture;
}

}  // namespace tovelmi::e2e
