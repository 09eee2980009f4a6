// SPDX-License-Identifier: MIT
// The core's process-wide state: registered classes, window records, the message queue and the tables of
// live GDI objects, icons and kernel handles. Only the core's own files include this.
#pragma once

#include "platform/core/core.h"

#include <list>
#include <unordered_map>

namespace tovelmi::core {

struct QueuedMessage {
    MSG msg;
    char32_t character;  // what TranslateMessage makes of a key-down
};

struct CoreState {
    std::list<WindowClass> classes;
    ATOM nextAtom = 0xC000;

    std::vector<HWND> windows;                      // live windows, in creation order
    std::vector<std::unique_ptr<HWND__>> records;   // every record ever made, so no handle is reused
    HWND lastShown = nullptr;

    std::deque<QueuedMessage> queue;
    bool quitPending = false;
    int quitCode = 0;

    // The key message that the queue handed out last, with its character, for TranslateMessage.
    bool haveRetrievedKey = false;
    MSG retrievedKey{};
    char32_t retrievedCharacter = 0;

    std::unordered_map<HDC, std::unique_ptr<HDC__>> contexts;
    std::unordered_map<HGDIOBJ, std::unique_ptr<HGDIOBJ__>> objects;
    std::unordered_map<HICON, std::unique_ptr<HICON__>> icons;
    std::unordered_map<HANDLE, std::unique_ptr<HANDLE__>> handles;

    MessageObserver observer;

    bool resourcesReplaced = false;
    const embedded::Resource* resources = nullptr;
    std::size_t resourceCount = 0;
};

CoreState& State();

// Calls a window's procedure, telling the observer first.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool posted);

// The live GDI object behind a handle, or null.
HGDIOBJ__* LiveObject(HGDIOBJ object);
HDC__* LiveContext(HDC context);
// Frees the pixel store of a bitmap and forgets the object.
void FreeObject(HGDIOBJ object);
// Forgets every context and object that belongs to a window (on its destruction).
void ForgetWindowContexts(HWND window);

// The program's module handle.
HINSTANCE ModuleHandle();

// The desktop's window record (never destroyed).
HWND DesktopWindow();

// Removes every queued message of a window (on its destruction).
void PurgeQueue(HWND window);
// Forgets the GDI state (for ResetState).
void ResetGdi();

}  // namespace tovelmi::core
