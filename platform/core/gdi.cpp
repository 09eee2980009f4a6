// SPDX-License-Identifier: MIT
// Device contexts, stock objects, 32-bit DIB sections and the SRCCOPY blit. A window's context draws into
// the window's client surface, which the backend then presents; a hidden window shows nothing, so a blit to
// it copies nothing.
#include "platform/core/backend.h"
#include "platform/core/state.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace tovelmi {
namespace core {
namespace {

// Keeps the tables of contexts and bitmaps and copies pixels between them. A context or object
// handle is the address of its record, which LiveContext and LiveObject look up before it is
// followed. State() owns the contexts and bitmaps, while the stock objects sit in one static.
// SelectObject ties a bitmap to a memory context from both sides, and DeleteDC and DeleteObject
// depend on that tie. BitBlt turns both contexts into a Surface, cuts the rectangle down to what
// target and source can serve, copies it by rows and then hands a window's part to the backend.
inline constexpr int kStockBrushCount = 6;  // WHITE, LTGRAY, GRAY, DKGRAY, BLACK, NULL
inline constexpr std::size_t kMaxBitmapBytes = std::size_t{1} << 30;

// The bitmap's bits point into this same object, so a copy would still write to the pixel of the
// one it was copied from. Keep the single instance in Stock().
struct StockObjects {
    std::array<HGDIOBJ__, kStockBrushCount> brushes;
    HGDIOBJ__ bitmap;  // the 1 x 1 bitmap that a new memory context holds
    std::uint32_t bitmapPixel = 0;

    StockObjects() {
        // Entries 4 and 5 hold the same colour, so BLACK and NULL can be told apart by address or
        // index but not by colour.
        static const std::uint32_t colors[kStockBrushCount] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0, 0};
        for (int i = 0; i < kStockBrushCount; ++i) {
            brushes[i].kind = HGDIOBJ__::Kind::Brush;
            brushes[i].stock = true;
            brushes[i].color = colors[i];
        }
        bitmap.kind = HGDIOBJ__::Kind::Bitmap;
        bitmap.stock = true;
        bitmap.width = 1;
        bitmap.height = 1;
        bitmap.bits = &bitmapPixel;
    }
};

// Built on first use and kept until the program ends, so the addresses handed out as handles stay
// valid.
StockObjects& Stock() {
    static StockObjects stock;
    return stock;
}

// Compares addresses and does not read the object, so a stale or unknown handle can be passed in.
bool IsStock(HGDIOBJ object) {
    StockObjects& stock = Stock();
    if (object == &stock.bitmap) return true;
    for (HGDIOBJ__& brush : stock.brushes) {
        if (object == &brush) return true;
    }
    return false;
}

// Every context starts with the stock bitmap and brush 0, so bitmap and brush are not null and
// SelectObject has a previous object to return.
HDC NewContext(HDC__::Kind kind, HWND window) {
    auto context = std::make_unique<HDC__>();
    context->kind = kind;
    context->window = window;
    context->bitmap = &Stock().bitmap;
    context->brush = &Stock().brushes[0];
    // The address is taken before the move, which leaves the unique_ptr empty.
    HDC handle = context.get();
    State().contexts.emplace(handle, std::move(context));
    return handle;
}

// What a context reads and writes: a pixel store, its size and row order, and where drawing may go.
struct Surface {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    // A positive biHeight in CreateDIBSection sets this for a bitmap; window surfaces leave it
    // false.
    bool bottomUp = false;
    // Limits writes only. BitBlt bounds its reads by width and height, so a hidden window, whose
    // clip is empty, can still be a source.
    RECT clip{0, 0, 0, 0};
    HWND window = nullptr;

    std::uint32_t* Row(int y) const {
        // With height 4 and bottomUp set, y 0 is stored row 3 and y 3 is stored row 0. Rows are
        // exactly width pixels apart, since 32-bit pixels need no padding. The caller keeps y
        // within 0 to height - 1.
        int row = bottomUp ? height - 1 - y : y;
        return pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    }
};

RECT Clamp(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Rectangles that don't meet would come out inverted: 0..10 and 20..30 give left 20, right 10.
    // They become all zeros instead, and a further Clamp of that result is empty too.
    if (r.right <= r.left || r.bottom <= r.top) return RECT{0, 0, 0, 0};
    return r;
}

Surface SurfaceOf(const HDC__& context) {
    Surface surface;
    switch (context.kind) {
    case HDC__::Kind::Memory: {
        const HGDIOBJ__& bitmap = *context.bitmap;
        surface.pixels = bitmap.bits;
        surface.width = bitmap.width;
        surface.height = bitmap.height;
        surface.bottomUp = bitmap.bottomUp;
        surface.clip = RECT{0, 0, bitmap.width, bitmap.height};
        break;
    }
    case HDC__::Kind::Window:
    case HDC__::Kind::Paint: {
        HWND window = context.window;
        // A dead window leaves the Surface at its defaults: no pixels and an empty clip, so
        // nothing is copied to or from it.
        if (!window->alive) break;
        // Row steps by ClientWidth(), so the surface vector must hold ClientWidth() x
        // ClientHeight() pixels.
        surface.pixels = window->surface.data();
        surface.width = window->ClientWidth();
        surface.height = window->ClientHeight();
        surface.window = window;
        if (window->visible) {
            surface.clip = RECT{0, 0, surface.width, surface.height};
            // A paint context is further held to its own clip, cut to the client area in case it
            // reaches outside.
            if (context.kind == HDC__::Kind::Paint) surface.clip = Clamp(surface.clip, context.clip);
        }
        break;
    }
    case HDC__::Kind::Desktop:
        break;  // the screen itself is nobody's to draw on or read
    }
    return surface;
}

// Clamps a 64-bit coordinate into the 32-bit range, so that huge arguments cannot overflow.
LONG Narrow(long long value) {
    return static_cast<LONG>(std::clamp<long long>(value, -0x40000000LL, 0x40000000LL));
}

}  // namespace

// Returns the object if it is stock or in the table, otherwise null. The handle is searched for by
// value, so a freed one isn't dereferenced.
HGDIOBJ__* LiveObject(HGDIOBJ object) {
    if (object == nullptr) return nullptr;
    if (IsStock(object)) return object;
    auto& objects = State().objects;
    return objects.find(object) != objects.end() ? object : nullptr;
}

HDC__* LiveContext(HDC context) {
    auto& contexts = State().contexts;
    return contexts.find(context) != contexts.end() ? context : nullptr;
}

// Pairs with the aligned_alloc in CreateDIBSection. Stock objects are not in the table, so they
// are left alone. Doesn't look at selectedInto: the caller makes sure that no context will use the
// bitmap again.
void FreeObject(HGDIOBJ object) {
    auto& objects = State().objects;
    auto found = objects.find(object);
    if (found == objects.end()) return;
    std::free(found->second->bits);
    objects.erase(found);
}

// Memory and desktop contexts store a null window, so a real window's handle leaves them in place.
// The erased ones hold the stock bitmap, as SelectObject refuses others there, so no selectedInto
// has to be cleared.
void ForgetWindowContexts(HWND window) {
    std::erase_if(State().contexts, [window](const auto& entry) { return entry.second->window == window; });
}

void ResetGdi() {
    CoreState& state = State();
    // Contexts go first because they point at the bitmaps freed next.
    state.contexts.clear();
    while (!state.objects.empty()) FreeObject(state.objects.begin()->first);
}

}  // namespace core

using core::State;

HGDIOBJ GetStockObject(int object) {
    if (object < 0 || object >= core::kStockBrushCount) return nullptr;
    return &core::Stock().brushes[static_cast<std::size_t>(object)];
}

HDC GetDC(HWND window) {
    if (window == nullptr || window == core::DesktopWindow()) return core::NewContext(HDC__::Kind::Desktop, nullptr);
    if (core::LiveWindow(window) == nullptr) return nullptr;
    return core::NewContext(HDC__::Kind::Window, window);
}

int ReleaseDC(HWND window, HDC context) {
    auto& contexts = State().contexts;
    auto found = contexts.find(context);
    if (found == contexts.end()) return 0;
    const HDC__& record = *found->second;
    // A desktop context stores no window, so it is matched by kind, and either null or the desktop
    // handle releases it. Paint and memory contexts match neither test and yield 0.
    bool desktop = record.kind == HDC__::Kind::Desktop &&
                   (window == nullptr || window == core::DesktopWindow());
    bool own = record.kind == HDC__::Kind::Window && record.window == window;
    if (!desktop && !own) return 0;
    contexts.erase(found);
    return 1;
}

HDC CreateCompatibleDC(HDC context) {
    // The given context is only checked, and nothing is taken from it; null is accepted.
    if (context != nullptr && core::LiveContext(context) == nullptr) {
        core::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return core::NewContext(HDC__::Kind::Memory, nullptr);
}

BOOL DeleteDC(HDC context) {
    auto& contexts = State().contexts;
    auto found = contexts.find(context);
    if (found == contexts.end() || found->second->kind != HDC__::Kind::Memory) return 0;
    HGDIOBJ bitmap = found->second->bitmap;
    // Unties the bitmap, which outlives the context. Without this DeleteObject would go on
    // refusing it, and SelectObject would refuse it for every other context.
    if (!bitmap->stock) bitmap->selectedInto = nullptr;
    contexts.erase(found);
    return 1;
}

HBITMAP CreateDIBSection(HDC context, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD /*offset*/) {
    if (bits != nullptr) *bits = nullptr;
    // INT32_MIN is refused because its negation below would overflow, and height 0 because it is a
    // divisor below. A negative height is allowed and means rows stored top first.
    bool valid = info != nullptr && info->bmiHeader.biSize >= sizeof(BITMAPINFOHEADER) &&
                 info->bmiHeader.biWidth > 0 && info->bmiHeader.biHeight != 0 &&
                 info->bmiHeader.biHeight != INT32_MIN && info->bmiHeader.biPlanes == 1 &&
                 info->bmiHeader.biBitCount == 32 && info->bmiHeader.biCompression == BI_RGB &&
                 usage == DIB_RGB_COLORS && section == nullptr &&
                 (context == nullptr || core::LiveContext(context) != nullptr);
    if (!valid) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::size_t width = static_cast<std::size_t>(info->bmiHeader.biWidth);
    LONG signedHeight = info->bmiHeader.biHeight;
    std::size_t height = static_cast<std::size_t>(signedHeight < 0 ? -signedHeight : signedHeight);
    // Dividing avoids a product that could overflow. The limit is 268435456 pixels, so at height
    // 32768 the widest bitmap is 8192; for a height above the limit the quotient is 0 and any
    // width fails.
    if (width > core::kMaxBitmapBytes / 4 / height) {
        core::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // On a cache line, as the heap images are, so that copies between them run at full speed.
    std::size_t bytes = (width * height * 4 + 63) & ~std::size_t{63};
    void* store = std::aligned_alloc(64, bytes);
    if (store == nullptr) {
        core::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // aligned_alloc leaves the memory unset; a new bitmap has to start as zeros.
    std::memset(store, 0, bytes);
    auto bitmap = std::make_unique<HGDIOBJ__>();
    bitmap->kind = HGDIOBJ__::Kind::Bitmap;
    bitmap->width = static_cast<int>(width);
    bitmap->height = static_cast<int>(height);
    bitmap->bottomUp = signedHeight > 0;
    bitmap->bits = static_cast<std::uint32_t*>(store);
    HBITMAP handle = bitmap.get();
    State().objects.emplace(handle, std::move(bitmap));
    if (bits != nullptr) *bits = store;
    return handle;
}

HGDIOBJ SelectObject(HDC context, HGDIOBJ object) {
    HDC__* dc = core::LiveContext(context);
    HGDIOBJ__* selected = core::LiveObject(object);
    if (dc == nullptr || selected == nullptr) {
        core::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Brushes go into a context of any kind and aren't tracked through selectedInto.
    if (selected->kind == HGDIOBJ__::Kind::Brush) {
        HGDIOBJ previous = dc->brush;
        dc->brush = selected;
        return previous;
    }
    // Bitmaps go into memory contexts only, and into one at a time.
    if (dc->kind != HDC__::Kind::Memory || (!selected->stock && selected->selectedInto != nullptr &&
                                            selected->selectedInto != context)) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HGDIOBJ previous = dc->bitmap;
    // Clear the old tie before setting the new one. If the same bitmap is selected again, the
    // reverse order would leave selectedInto null, and DeleteObject could free a bitmap the
    // context still uses.
    if (!previous->stock) previous->selectedInto = nullptr;
    dc->bitmap = selected;
    if (!selected->stock) selected->selectedInto = context;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    HGDIOBJ__* record = core::LiveObject(object);
    if (record == nullptr) return 0;
    if (record->stock) return 1;
    if (record->selectedInto != nullptr) return 0;  // still in a context: not deleted
    core::FreeObject(object);
    return 1;
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
    if (rop != SRCCOPY) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HDC__* to = core::LiveContext(destination);
    HDC__* from = core::LiveContext(source);
    if (to == nullptr || from == nullptr) {
        core::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // An empty or negative size counts as success, but only after both handles have been checked.
    if (width <= 0 || height <= 0) return 1;
    core::Surface target = core::SurfaceOf(*to);
    core::Surface origin = core::SurfaceOf(*from);
    RECT area{x, y, core::Narrow(static_cast<long long>(x) + width), core::Narrow(static_cast<long long>(y) + height)};
    area = core::Clamp(area, target.clip);
    // The part whose source lies inside the source store.
    RECT fromSource{core::Narrow(static_cast<long long>(x) - sourceX), core::Narrow(static_cast<long long>(y) - sourceY),
                    core::Narrow(static_cast<long long>(x) - sourceX + origin.width),
                    core::Narrow(static_cast<long long>(y) - sourceY + origin.height)};
    area = core::Clamp(area, fromSource);
    if (area.right <= area.left || area.bottom <= area.top) return 1;

    int columns = area.right - area.left;
    int rows = area.bottom - area.top;
    // Added to a target coordinate to get the source one. For x -5 and sourceX 0 the shift is 5:
    // clipping starts the target at column 0, which reads source column 5.
    int shiftX = sourceX - x;
    int shiftY = sourceY - y;
    std::vector<std::uint32_t> copy;
    // Rows may overlap here, and copying directly could overwrite source rows before they are
    // read. Two memory contexts that both hold the stock bitmap also come this way.
    if (target.pixels == origin.pixels) {  // blit within one store: take the source out first
        copy.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row) {
            std::memcpy(copy.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns),
                        origin.Row(area.top + row + shiftY) + area.left + shiftX,
                        static_cast<std::size_t>(columns) * 4);
        }
        for (int row = 0; row < rows; ++row) {
            std::memcpy(target.Row(area.top + row) + area.left,
                        copy.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns),
                        static_cast<std::size_t>(columns) * 4);
        }
        if (target.window != nullptr) target.window->changed = area;
    } else {
        // Into a window: the rows that change are noted, so that a backend can send only those.
        int firstChanged = rows;
        int lastChanged = -1;
        for (int row = 0; row < rows; ++row) {
            std::uint32_t* to = target.Row(area.top + row) + area.left;
            const std::uint32_t* from = origin.Row(area.top + row + shiftY) + area.left + shiftX;
            const std::size_t bytes = static_cast<std::size_t>(columns) * 4;
            if (target.window != nullptr) {
                if (std::memcmp(to, from, bytes) == 0) continue;
                firstChanged = std::min(firstChanged, row);
                lastChanged = row;
            }
            std::memcpy(to, from, bytes);
        }
        if (target.window != nullptr) {
            target.window->changed = lastChanged < 0 ? RECT{}
                                                     : RECT{area.left, area.top + firstChanged, area.right,
                                                            area.top + lastChanged + 1};
            // A repaint is asked for because the screen lost what it showed: all of it is shown again.
            if (to->kind == HDC__::Kind::Paint) target.window->changed = area;
        }
    }
    // Called after changed is set, and also when no row differed, in which case changed is empty
    // unless this is a paint context.
    if (target.window != nullptr) backend::Present(target.window, area);
    return 1;
}

}  // namespace tovelmi
