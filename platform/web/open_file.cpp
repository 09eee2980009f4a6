// SPDX-License-Identifier: MIT
// The page opens no other program: the report is shown in the page itself.
#include "platform/core/core.h"
#include "platform/web/web_backend.h"

namespace tovelmi {

HINSTANCE ShellExecuteA(HWND, const char*, const char*, const char*, const char*, int) {
    core::SetLastError(ERROR_ACCESS_DENIED);
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(5));
}

}  // namespace tovelmi
