// SPDX-License-Identifier: MIT
// Pictures shown enlarged: the picture read back at its own size from a frame of the window.
#include "frame.h"

namespace tovelmi::e2e {

// Shrinks an enlarged picture back to its own size and checks on the way that the enlargement was
// exact. After a bounds check, one pass over the whole frame demands black outside the picture and
// one colour in each scale x scale block inside it. The first pixel that breaks either rule ends
// the pass with its position in the message.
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
            // Integer division maps a block to its pixel: at scale 3 and width 4, offset (7, 4)
            // falls in column 2 of row 1, index 6.
            std::uint32_t& logical = picture.pixels[static_cast<std::size_t>(py / k) * view.width + px / k];
            // Rows run top to bottom and left to right, so a block's top-left pixel is stored
            // before the others are compared with it.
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
