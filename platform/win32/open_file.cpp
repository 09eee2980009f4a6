// SPDX-License-Identifier: MIT
// Handing a file to the program Windows opens it with (the user's browser for a page).
#include "platform/platform.h"

#include <windows.h>
#include <shellapi.h>

namespace tovelmi {

HINSTANCE ShellExecuteA(HWND window, const char* operation, const char* file, const char* parameters,
                        const char* directory, int showCommand) {
    return reinterpret_cast<HINSTANCE>(::ShellExecuteA(reinterpret_cast<::HWND>(window), operation, file, parameters,
                                                       directory, showCommand));
}

}  // namespace tovelmi
