// SPDX-License-Identifier: MIT
// The scale rules behind scaling.h; Xlib's resource manager reads the resources text, so that its
// wildcards and quoting mean what they mean to every other X program.
#include "platform/sdl/scaling.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tovelmi::sdl {
namespace {

inline constexpr int kMaximumScale = 64;

// A whole number of at least 1 and at most kMaximumScale, else 0.
int WholeScale(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1) return 0;
    return value > kMaximumScale ? kMaximumScale : static_cast<int>(value);
}

int ScaleFromDpi(const char* resources) {
    if (resources == nullptr || *resources == '\0') return 1;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return 1;
    char* type = nullptr;
    XrmValue value{};
    int scale = 1;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) == True && value.addr != nullptr) {
        char* end = nullptr;
        const double dpi = std::strtod(value.addr, &end);
        if (end != value.addr && std::isfinite(dpi) && dpi >= 96.0) {
            const double whole = std::floor(dpi / 96.0);
            scale = whole > kMaximumScale ? kMaximumScale : static_cast<int>(whole);
        }
    }
    XrmDestroyDatabase(database);
    return scale;
}

}  // namespace

int DesktopScale(const char* gdkScale, const char* resources) {
    const int chosen = WholeScale(gdkScale);
    return chosen != 0 ? chosen : ScaleFromDpi(resources);
}

PictureLayout FitPicture(int targetWidth, int targetHeight, int width, int height) {
    if (width <= 0 || height <= 0 || targetWidth < width || targetHeight < height) return PictureLayout{};
    const int across = targetWidth / width;
    const int down = targetHeight / height;
    const int scale = across < down ? across : down;
    return PictureLayout{scale, (targetWidth - scale * width) / 2, (targetHeight - scale * height) / 2};
}

// With F = round(65536 / k), the sampled position of an enlarged pixel x (from the origin, in 1/65536 of a
// picture pixel) is F * (x + 0.5) rounded, less one, against the exact 65536 * (x + 0.5) / k: off by at most
// 0.5 * (x + 0.5) + 1.5, while the nearest pixel stays the same as long as the error is below 32768 / k,
// that is for x < 65536 / k - 3.5. A band of n picture pixels reaches x = n * k - 1, so
// n * k * k + 3 * k <= 65536 keeps it exact.
int ExactBand(int scale) {
    if (scale <= 1) return 65536;
    const long long n = (65536LL - 3LL * scale) / (static_cast<long long>(scale) * scale);
    return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace tovelmi::sdl
