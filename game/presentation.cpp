// SPDX-License-Identifier: MIT
// Presentation: the finished back buffer is copied into the screen image's DIB section and blitted to the
// window whole; a paint request blits only its damaged rectangle from the same section.
#include "game/game_window.h"
#include "render/blit.h"

namespace tovelmi {

void GameWindow::Present() {
    // Without a section (it could not be made) there is nothing to copy into or to show.
    if (!screenImage || !screenImage->pixels || !backBuffer) return;
    BlitCopy(screenImage->pixels, backBuffer->pixels, backBuffer->width, backBuffer->height, screenImage->width,
             screenImage->height, BlitRect{backBuffer->width, backBuffer->height, 0, 0, 0, 0});
    HDC context = GetDC(hwnd);
    BitBlt(context, 0, 0, screenImage->width, screenImage->height, screenImage->memoryDc, 0, 0, SRCCOPY);
    ReleaseDC(hwnd, context);
}

void GameWindow::PaintWindow() {
    PAINTSTRUCT paint{};
    BeginPaint(hwnd, &paint);
    // The paint is always ended, so the damage is validated even when there is no section to show.
    if (screenImage && screenImage->pixels) {
        const RECT& area = paint.rcPaint;
        BitBlt(paint.hdc, area.left, area.top, area.right - area.left, area.bottom - area.top, screenImage->memoryDc,
               area.left, area.top, SRCCOPY);
    }
    EndPaint(hwnd, &paint);
}

}  // namespace tovelmi
