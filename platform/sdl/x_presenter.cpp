// SPDX-License-Identifier: MIT
// The picture's pixmap is filled with XPutImage (the picture's own pixels, at most width x height words a
// frame) and composited into the window through a Picture with the nearest filter and a transform of
// 1/scale. That transform is 16.16 fixed point: where the enlarged picture is wider than ExactBand allows,
// it is composited in bands, each with the transform's origin at its own corner, so that every enlarged
// pixel is the picture pixel it covers.
#include "platform/sdl/x_presenter.h"

#include "platform/sdl/display_loss.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <cstring>

namespace tovelmi::sdl {

// Keeps the unscaled picture in a server pixmap and lets X Render enlarge it into the window.
// CreateXPresenter checks the server's abilities, then makes the pixmap, its GC and two Pictures:
// source reads the pixmap, target draws on the window. PresentX uploads the changed rectangle and
// composites just that part, going through SetTransform, which remembers the last transform so
// that unchanged ones are not sent again. The display and window stay SDL's; Release frees only
// the objects made here, and is skipped once the display is lost.
class XPresenter {
public:
    Display* display = nullptr;
    Window window = 0;
    Pixmap pixmap = 0;
    GC gc = nullptr;
    Picture source = 0;
    Picture target = 0;
    // Describes the layout of the caller's pixels and owns none: data is set only around the
    // XPutImage call in PresentX.
    XImage image{};
    int width = 0;
    int height = 0;
    // The source's transform as last set: scale and the band corner at its origin.
    int transformScale = 0;
    int transformX = -1;
    int transformY = -1;
};

namespace {

// File-wide because an Xlib error handler gets no pointer of the caller's; it has meaning only
// while CreateXPresenter has NoteError installed.
bool failed = false;
int NoteError(Display*, XErrorEvent*) {
    failed = true;
    return 0;
}

// Depth counts the colour bits and bits_per_pixel the storage. A server may store depth 24 packed
// in 24 bits, so both are compared to find the one-word-a-pixel layout that the image uses.
bool HasPixmapFormat(Display* display, int depth, int bitsPerPixel) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool found = false;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth && formats[i].bits_per_pixel == bitsPerPixel) found = true;
    }
    if (formats != nullptr) XFree(formats);
    return found;
}

void Release(XPresenter& p) {
    if (p.target != 0) XRenderFreePicture(p.display, p.target);
    if (p.source != 0) XRenderFreePicture(p.display, p.source);
    if (p.gc != nullptr) XFreeGC(p.display, p.gc);
    if (p.pixmap != 0) XFreePixmap(p.display, p.pixmap);
    XFlush(p.display);
}

// Source pixel = (transform applied to the enlarged position) + the band's corner.
void SetTransform(XPresenter& p, int scale, int bandX, int bandY) {
    if (p.transformScale == scale && p.transformX == bandX && p.transformY == bandY) return;
    // 1/scale in 16.16, rounded to nearest: scale 6 gives 65539 / 6 = 10923, where plain division
    // would give 10922. What error remains grows with the distance from the origin, which is why
    // the origin moves with the band.
    const XFixed unit = static_cast<XFixed>((65536 + scale / 2) / scale);
    XTransform transform{};
    transform.matrix[0][0] = unit;
    transform.matrix[0][2] = XDoubleToFixed(bandX);
    transform.matrix[1][1] = unit;
    transform.matrix[1][2] = XDoubleToFixed(bandY);
    transform.matrix[2][2] = XDoubleToFixed(1);
    XRenderSetPictureTransform(p.display, p.source, &transform);
    p.transformScale = scale;
    p.transformX = bandX;
    p.transformY = bandY;
}

}  // namespace

XPresenter* CreateXPresenter(SDL_Window* window, int width, int height) {
    if (window == nullptr || width <= 0 || height <= 0) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* display = info.info.x11.display;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XRenderQueryExtension(display, &eventBase, &errorBase) || !XRenderQueryVersion(display, &major, &minor) ||
        (major == 0 && minor < 6) || !HasPixmapFormat(display, 24, 32)) {
        return nullptr;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) return nullptr;
    XRenderPictFormat* windowFormat = XRenderFindVisualFormat(display, attributes.visual);
    XRenderPictFormat* sourceFormat = XRenderFindStandardFormat(display, PictStandardRGB24);
    if (windowFormat == nullptr || sourceFormat == nullptr) return nullptr;

    auto* p = new XPresenter;
    p->display = display;
    p->window = info.info.x11.window;
    p->width = width;
    p->height = height;
    p->image.width = width;
    p->image.height = height;
    p->image.format = ZPixmap;
    // The pixels are words in this machine's byte order; Xlib swaps them if the server's order
    // differs.
    p->image.byte_order = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
    p->image.bitmap_unit = 32;
    p->image.bitmap_bit_order = p->image.byte_order;
    p->image.bitmap_pad = 32;
    p->image.depth = 24;
    p->image.bytes_per_line = width * 4;
    p->image.bits_per_pixel = 32;
    p->image.red_mask = 0xFF0000;
    p->image.green_mask = 0x00FF00;
    p->image.blue_mask = 0x0000FF;
    // Reads the fields set above, so it has to follow them. Nothing exists on the server yet, and
    // deleting the presenter is enough on failure.
    if (XInitImage(&p->image) == 0) {
        delete p;
        return nullptr;
    }
    // Errors in making the objects are caught here rather than by Xlib's handler, which would end the program.
    XSync(display, False);
    failed = false;
    auto* previous = XSetErrorHandler(NoteError);
    p->pixmap = XCreatePixmap(display, p->window, static_cast<unsigned>(width), static_cast<unsigned>(height), 24);
    // Made for the pixmap, not the window: a GC fits only drawables of its own depth, and the
    // window's may not be 24.
    p->gc = XCreateGC(display, p->pixmap, 0, nullptr);
    XRenderPictureAttributes none{};
    p->source = XRenderCreatePicture(display, p->pixmap, sourceFormat, 0, &none);
    XRenderSetPictureFilter(display, p->source, FilterNearest, nullptr, 0);
    p->target = XRenderCreatePicture(display, p->window, windowFormat, 0, &none);
    // X errors arrive late, so this waits for those of the calls above while NoteError is still
    // installed. The sync before it was installed left errors of earlier requests to the previous
    // handler.
    XSync(display, False);
    XSetErrorHandler(previous);
    if (failed) {
        Release(*p);
        delete p;
        return nullptr;
    }
    return p;
}

void DestroyXPresenter(XPresenter* presenter) {
    if (presenter == nullptr) return;
    // Once the display has gone its objects went with it, and the calls would only fail.
    if (!DisplayLost()) Release(*presenter);
    delete presenter;
}

void PresentX(XPresenter& p, const std::uint32_t* pixels, int left, int top, int right, int bottom,
              const PictureLayout& layout, int windowWidth, int windowHeight, bool whole) {
    const int k = layout.scale;
    if (k <= 0) return;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, p.width);
    bottom = std::min(bottom, p.height);
    // Adds only the border; the picture is still drawn just for the given rectangle. A 320 x 200
    // picture at scale 3 and layout (20, 50) in a 1000 x 700 window ends at x 980 and y 650,
    // giving strips of 1000 x 50 above and below and 20 x 600 at the sides. Strips with no area
    // are left out, as a negative size would wrap to a huge unsigned one.
    if (whole) {
        const int pictureWidth = p.width * k;
        const int pictureHeight = p.height * k;
        const int below = layout.y + pictureHeight;
        const int after = layout.x + pictureWidth;
        XRectangle border[4];
        int count = 0;
        auto add = [&](int x, int y, int w, int h) {
            if (w > 0 && h > 0) {
                border[count++] = XRectangle{static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
                                             static_cast<unsigned short>(h)};
            }
        };
        add(0, 0, windowWidth, layout.y);
        add(0, below, windowWidth, windowHeight - below);
        add(0, layout.y, layout.x, pictureHeight);
        add(after, layout.y, windowWidth - after, pictureHeight);
        const XRenderColor black{0, 0, 0, 0xFFFF};
        if (count > 0) XRenderFillRectangles(p.display, PictOpSrc, p.target, &black, border, count);
    }
    if (right > left && bottom > top) {
        // The cast only suits XImage's field type: XPutImage reads the pixels and copies them
        // before it returns, so the caller may then change them.
        p.image.data = const_cast<char*>(reinterpret_cast<const char*>(pixels));
        XPutImage(p.display, p.pixmap, p.gc, &p.image, left, top, left, top, static_cast<unsigned>(right - left),
                  static_cast<unsigned>(bottom - top));
        p.image.data = nullptr;
        const int band = ExactBand(k);
        // Bands start at multiples of band, whatever the rectangle. Were band 100 at scale 3,
        // columns 250 to 320 would split at 300: the first part has bandX 200, source x (250 -
        // 200) * 3 = 150 and width 150, and the transform takes 150 back to 150 / 3 + 200 = 250.
        // Source positions are thus in enlarged pixels, counted from the band's corner.
        for (int bandY = top / band * band; bandY < bottom; bandY += band) {
            for (int bandX = left / band * band; bandX < right; bandX += band) {
                const int x0 = std::max(left, bandX);
                const int y0 = std::max(top, bandY);
                const int x1 = std::min(right, bandX + band);
                const int y1 = std::min(bottom, bandY + band);
                SetTransform(p, k, bandX, bandY);
                XRenderComposite(p.display, PictOpSrc, p.source, None, p.target, (x0 - bandX) * k, (y0 - bandY) * k, 0,
                                 0, layout.x + x0 * k, layout.y + y0 * k, static_cast<unsigned>((x1 - x0) * k),
                                 static_cast<unsigned>((y1 - y0) * k));
            }
        }
    }
    XFlush(p.display);
}

}  // namespace tovelmi::sdl
