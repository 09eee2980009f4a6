// SPDX-License-Identifier: MIT
// The arithmetic of a window enlarged by a whole scale, shared by the backends that enlarge one (SDL and
// Windows): the scale that fits an area, and where the enlarged client goes so that it keeps its centre.
#pragma once

namespace tovelmi {

// The largest scale not above `wanted` at which width x height fits into the area; at least 1.
inline int ScaleThatFits(int wanted, int width, int height, int areaWidth, int areaHeight) {
    int scale = wanted;
    while (scale > 1 && (static_cast<long long>(width) * scale > areaWidth ||
                         static_cast<long long>(height) * scale > areaHeight)) {
        --scale;
    }
    return scale < 1 ? 1 : scale;
}

// The physical origin of a client area of `size` logical pixels at `origin`, enlarged `scale` times about
// its centre: origin - (scale - 1) * size / 2. For a client centred by halving the screen size this is the
// same halving applied to the scaled size.
inline int ScaledOrigin(int origin, int size, int scale) {
    return static_cast<int>(origin - static_cast<long long>(scale - 1) * size / 2);
}

}  // namespace tovelmi
