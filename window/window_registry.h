// SPDX-License-Identifier: MIT
// The process-wide map from window handle to the Window that owns it, and the one window procedure that
// every registered class shares: it finds the owner and hands the message to its virtual WindowProc.
#pragma once

#include "platform/platform.h"
#include "window/window.h"

namespace tovelmi {

struct WindowRegistryNode {
    HWND key;  // ordered by its unsigned integer value
    Window* window;
    WindowRegistryNode* lower;
    WindowRegistryNode* higher;
};

// An unbalanced binary search tree; the program owns one window, so it holds at most one node.
class WindowRegistry {
public:
    constexpr WindowRegistry() : root(nullptr) {}
    ~WindowRegistry();
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    Window* Find(HWND key) const;
    // The new node, whose window the caller fills; none when the key is present or no node could be had.
    WindowRegistryNode* Insert(HWND key);
    // 0 when the key's node was removed, -1 when the key is absent.
    int Remove(HWND key);
    static void FreeSubtree(WindowRegistryNode* node);

    WindowRegistryNode* root;
};

extern WindowRegistry windowRegistry;

// The object whose window is being created: a new window's first messages arrive inside CreateWindowExA,
// before its creator has the handle, and are bound to this object.
extern Window* windowBeingCreated;

LRESULT SharedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace tovelmi
