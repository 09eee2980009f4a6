// SPDX-License-Identifier: MIT
// Presentation on X without a window-sized image in the program: the picture is kept in a pixmap of its own
// size on the server, and the X Render extension enlarges it into the window with the nearest filter, so
// each frame sends only the changed pixels of the picture and the program holds no image of the window.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/sdl/scaling.h"

namespace tovelmi::sdl {

class XPresenter;

// A presenter for an SDL window on X whose picture is width x height pixels; null when the window is not on
// X or the server lacks what it needs (X Render 0.6, a 24-bit pixmap of 32 bits a pixel, a format for the
// window's visual): the window surface serves then.
XPresenter* CreateXPresenter(SDL_Window* window, int width, int height);
void DestroyXPresenter(XPresenter* presenter);

// Sends the rectangle [left, right) x [top, bottom) of `pixels` (width x height 0x00RRGGBB words, rows of
// `width` words) and draws it into the window at `layout`; `whole` also paints the border around the
// picture black. The requests are flushed, not waited for.
void PresentX(XPresenter& presenter, const std::uint32_t* pixels, int left, int top, int right, int bottom,
              const PictureLayout& layout, int windowWidth, int windowHeight, bool whole);

}  // namespace tovelmi::sdl
