// SPDX-License-Identifier: MIT
// Two buffers take turns, so that one can be drawn while the compositor still reads the other; each is
// released back to us by the compositor (wl_buffer.release) before it is drawn again.
#include "platform/sdl/wayland_presenter.h"

#include <SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>

namespace tovelmi::sdl {

// Shows frames by lending shared-memory buffers to the compositor. CreateWaylandPresenter finds
// wl_shm through a private event queue; after that a frame is BeginFrame, the caller's drawing
// into the returned pixels, then EndFrame, which attaches and commits the buffer. The busy flag
// carries the handover: EndFrame sets it, OnRelease clears it when Dispatch runs the queue, and
// BeginFrame picks among buffers that are not busy. Listeners hold pointers to the presenter and
// into its buffers array, so the object must stay at one address until DestroyWaylandPresenter.
class WaylandPresenter {
public:
    struct Buffer {
        WaylandPresenter* owner = nullptr;
        wl_buffer* buffer = nullptr;
        void* memory = nullptr;
        std::size_t bytes = 0;
        int width = 0;
        int height = 0;
        bool busy = false;
        std::uint64_t placement = 0;
        // Set once EndFrame has committed this memory; until then BeginFrame blackens the buffer
        // before reuse, since an abandoned frame may have left pixels in it.
        bool drawn = false;
    };

    wl_display* display = nullptr;
    wl_surface* surface = nullptr;
    wl_event_queue* queue = nullptr;
    // A second proxy for the same display, with our queue set. New objects inherit the queue of
    // the proxy they are made through, so registry, shm, pools and buffers land on ours while
    // SDL's proxy stays as it was.
    wl_display* wrapper = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    Buffer buffers[2];
    Buffer* drawing = nullptr;
    bool released = false;
};

namespace {

void OnRelease(void* data, wl_buffer*) {
    auto* buffer = static_cast<WaylandPresenter::Buffer*>(data);
    buffer->busy = false;
    buffer->owner->released = true;
}
const wl_buffer_listener kBufferListener{OnRelease};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* presenter = static_cast<WaylandPresenter*>(data);
    if (presenter->shm == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0) {
        presenter->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};

// Also takes a buffer that was never made. Width, height and placement keep their old values, so
// the null buffer pointer alone tells BeginFrame that there is nothing to reuse.
void FreeBuffer(WaylandPresenter::Buffer& buffer) {
    if (buffer.buffer != nullptr) wl_buffer_destroy(buffer.buffer);
    if (buffer.memory != nullptr) munmap(buffer.memory, buffer.bytes);
    buffer.buffer = nullptr;
    buffer.memory = nullptr;
    buffer.busy = false;
    buffer.drawn = false;
}

// A buffer of width x height XRGB pixels in a memory file shared with the compositor.
bool MakeBuffer(WaylandPresenter& presenter, WaylandPresenter::Buffer& buffer, int width, int height) {
    FreeBuffer(buffer);
    // Four bytes a pixel: 640 x 480 gives 1228800 bytes, in rows of 2560 bytes, which are the 640
    // words of WaylandFrame::stride.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    const int file = memfd_create("tovelmi-frame", MFD_CLOEXEC);
    if (file < 0) return false;
    if (ftruncate(file, static_cast<off_t>(bytes)) != 0) {
        close(file);
        return false;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (memory == MAP_FAILED) {
        close(file);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(presenter.shm, file, static_cast<std::int32_t>(bytes));
    buffer.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    // Pool and descriptor can go at once: the wl_buffer keeps the pool's storage alive for the
    // compositor, and our mapping outlives the closed descriptor.
    wl_shm_pool_destroy(pool);
    close(file);
    buffer.owner = &presenter;
    buffer.memory = memory;
    buffer.bytes = bytes;
    buffer.width = width;
    buffer.height = height;
    buffer.busy = false;
    buffer.drawn = false;
    wl_buffer_add_listener(buffer.buffer, &kBufferListener, &buffer);
    return true;
}

}  // namespace

wl_display* WaylandDisplayOf(SDL_Window* window) {
    if (window == nullptr) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
    return info.info.wl.display;
}

WaylandPresenter* CreateWaylandPresenter(SDL_Window* window, std::string& error) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) {
        error = "the window is not on Wayland";
        return nullptr;
    }
    auto* presenter = new WaylandPresenter;
    presenter->display = info.info.wl.display;
    presenter->surface = info.info.wl.surface;
    presenter->queue = wl_display_create_queue(presenter->display);
    presenter->wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(presenter->display));
    // Must come before the registry is requested, or its events could land on the default queue,
    // which SDL dispatches.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(presenter->wrapper), presenter->queue);
    presenter->registry = wl_display_get_registry(presenter->wrapper);
    wl_registry_add_listener(presenter->registry, &kRegistryListener, presenter);
    // When the roundtrip returns, OnGlobal has run for the globals the compositor announced, so a
    // null shm means that it offers none.
    if (wl_display_roundtrip_queue(presenter->display, presenter->queue) < 0 || presenter->shm == nullptr) {
        error = "the Wayland compositor offers no shared-memory buffers";
        DestroyWaylandPresenter(presenter);
        return nullptr;
    }
    return presenter;
}

void DestroyWaylandPresenter(WaylandPresenter* presenter) {
    if (presenter == nullptr) return;
    // Proxies go before the queue they are attached to, and the wrapper has a destroy call of its
    // own. The display and surface belong to SDL and are left alone.
    for (auto& buffer : presenter->buffers) FreeBuffer(buffer);
    if (presenter->shm != nullptr) wl_shm_destroy(presenter->shm);
    if (presenter->registry != nullptr) wl_registry_destroy(presenter->registry);
    if (presenter->wrapper != nullptr) wl_proxy_wrapper_destroy(presenter->wrapper);
    if (presenter->queue != nullptr) wl_event_queue_destroy(presenter->queue);
    delete presenter;
}

bool BeginFrame(WaylandPresenter& presenter, int width, int height, std::uint64_t placement, WaylandFrame& frame) {
    // Takes in releases first, so a buffer just given back counts as free. This also resets the
    // released flag: a later Dispatch reports only releases that come after this one.
    Dispatch(presenter);
    WaylandPresenter::Buffer* chosen = nullptr;
    // The first free buffer is the fallback, and the other replaces it only on an exact match; a
    // busy one is passed over even if it alone matches.
    for (auto& buffer : presenter.buffers) {
        if (buffer.busy) continue;
        // Prefer a buffer that already has the right size and border.
        if (chosen == nullptr || (buffer.width == width && buffer.height == height && buffer.placement == placement)) {
            chosen = &buffer;
        }
    }
    if (chosen == nullptr) return false;
    bool cleared = false;
    if (chosen->buffer == nullptr || chosen->width != width || chosen->height != height) {
        if (!MakeBuffer(presenter, *chosen, width, height)) return false;
        cleared = true;  // a new memory file reads as zeros: black
    } else if (!chosen->drawn || chosen->placement != placement) {
        std::memset(chosen->memory, 0, chosen->bytes);
        cleared = true;
    }
    chosen->placement = placement;
    presenter.drawing = chosen;
    frame.pixels = static_cast<std::uint32_t*>(chosen->memory);
    frame.width = width;
    frame.height = height;
    frame.stride = width;
    frame.cleared = cleared;
    return true;
}

void EndFrame(WaylandPresenter& presenter) { EndFrame(presenter, 0, 0, -1, -1); }

void EndFrame(WaylandPresenter& presenter, int x, int y, int width, int height) {
    WaylandPresenter::Buffer* buffer = presenter.drawing;
    if (buffer == nullptr) return;
    presenter.drawing = nullptr;
    buffer->busy = true;
    buffer->drawn = true;
    wl_surface_attach(presenter.surface, buffer->buffer, 0, 0);
    if (width < 0 || height < 0) {
        x = 0;
        y = 0;
        width = buffer->width;
        height = buffer->height;
    }
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(presenter.surface)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
        wl_surface_damage_buffer(presenter.surface, x, y, width, height);
    } else {
        // Older surfaces take damage in surface coordinates, which can differ from buffer pixels,
        // so the rectangle is dropped and everything is damaged.
        wl_surface_damage(presenter.surface, 0, 0, INT32_MAX, INT32_MAX);
    }
    wl_surface_commit(presenter.surface);
    wl_display_flush(presenter.display);
}

bool Dispatch(WaylandPresenter& presenter) {
    wl_display_dispatch_queue_pending(presenter.display, presenter.queue);
    const bool released = presenter.released;
    presenter.released = false;
    return released;
}

}  // namespace tovelmi::sdl
