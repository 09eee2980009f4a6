// SPDX-License-Identifier: MIT
// The window registry and the shared window procedure.
#include "window/window_registry.h"

#include <cstdint>
#include <new>

namespace tovelmi {

WindowRegistry windowRegistry;
Window* windowBeingCreated = nullptr;

namespace {

std::uintptr_t KeyValue(HWND key) { return reinterpret_cast<std::uintptr_t>(key); }

}  // namespace

WindowRegistry::~WindowRegistry() {
    FreeSubtree(root);
    root = nullptr;
}

Window* WindowRegistry::Find(HWND key) const {
    const std::uintptr_t value = KeyValue(key);
    for (const WindowRegistryNode* node = root; node != nullptr;) {
        const std::uintptr_t nodeValue = KeyValue(node->key);
        if (value == nodeValue) return node->window;
        node = value < nodeValue ? node->lower : node->higher;
    }
    return nullptr;
}

WindowRegistryNode* WindowRegistry::Insert(HWND key) {
    const std::uintptr_t value = KeyValue(key);
    WindowRegistryNode** link = &root;
    while (*link != nullptr) {
        const std::uintptr_t nodeValue = KeyValue((*link)->key);
        if (value == nodeValue) return nullptr;
        link = value < nodeValue ? &(*link)->lower : &(*link)->higher;
    }
    auto* node = new (std::nothrow) WindowRegistryNode{key, nullptr, nullptr, nullptr};
    if (node == nullptr) return nullptr;
    *link = node;
    return node;
}

int WindowRegistry::Remove(HWND key) {
    const std::uintptr_t value = KeyValue(key);
    WindowRegistryNode** link = &root;
    while (*link != nullptr && KeyValue((*link)->key) != value) {
        link = value < KeyValue((*link)->key) ? &(*link)->lower : &(*link)->higher;
    }
    WindowRegistryNode* node = *link;
    if (node == nullptr) return -1;

    if (node->lower == nullptr) {
        *link = node->higher;
    } else {
        // The in-order predecessor takes the node's place. It is unlinked first, so when it was the node's
        // own lower child, node->lower already reads as its former lower subtree.
        WindowRegistryNode** predecessorLink = &node->lower;
        while ((*predecessorLink)->higher != nullptr) predecessorLink = &(*predecessorLink)->higher;
        WindowRegistryNode* predecessor = *predecessorLink;
        *predecessorLink = predecessor->lower;
        predecessor->lower = node->lower;
        predecessor->higher = node->higher;
        *link = predecessor;
    }
    delete node;
    return 0;
}

void WindowRegistry::FreeSubtree(WindowRegistryNode* node) {
    if (node == nullptr) return;
    FreeSubtree(node->lower);
    FreeSubtree(node->higher);
    delete node;
}

LRESULT SharedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = windowRegistry.Find(hwnd);
    if (window == nullptr) {
        // A window's first message: bind it to the object being created. Should no node be had, the message
        // still goes to that object, so creation and destruction reach it (and the quit message is posted);
        // the next message of that window tries the binding again.
        window = windowBeingCreated;
        if (window == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
        if (WindowRegistryNode* node = windowRegistry.Insert(hwnd)) node->window = window;
        // The last message of an unregistered window must not hand its dead handle back to the object.
        if (message != WM_NCDESTROY) window->hwnd = hwnd;
    }
    const LRESULT result = window->WindowProc(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) windowRegistry.Remove(hwnd);
    return result;
}

}  // namespace tovelmi
