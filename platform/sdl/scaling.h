// SPDX-License-Identifier: MIT
// How the SDL backend shows a window's logical client area on the screen: k x k physical pixels for each
// logical pixel, nearest neighbour, with k taken from the desktop's own setting when the window is made and
// the largest k that fits once the user resizes, maximises or goes fullscreen (ScaleThatFits, ScaledOrigin).
#pragma once

#include "platform/window_scale.h"

namespace tovelmi::sdl {

// The scale the desktop asks for on X: GDK_SCALE when it is a whole number of at least 1, else the
// Xft.dpi of the root window's resources (the RESOURCE_MANAGER text) divided by 96, rounded down; at least 1.
// Either text may be null.
int DesktopScale(const char* gdkScale, const char* resources);

// A picture of width x height logical pixels placed in a target of targetWidth x targetHeight physical ones.
struct PictureLayout {
    int scale = 0;  // 0: it does not fit even once
    int x = 0;      // physical position of the picture's top-left pixel
    int y = 0;
    bool operator==(const PictureLayout&) const = default;
};
// The largest whole scale at which the picture fits, centred (halves rounded down).
PictureLayout FitPicture(int targetWidth, int targetHeight, int width, int height);

// X Render enlarges by `scale` through a 16.16 fixed-point transform of 1/scale, which is not exact: its
// error grows with the distance from the transform's origin. Within this many picture pixels of the origin
// (in either direction) every enlarged pixel still samples the picture pixel it covers, with the nearest
// filter's rounding; at least 1. For a scale up to 15 it is above 256, one transform for the whole picture.
int ExactBand(int scale);

}  // namespace tovelmi::sdl
