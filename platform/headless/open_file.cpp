// SPDX-License-Identifier: MIT
// The headless opener: nothing is started; each file handed on is noted for the test to read.
#include "platform/core/backend.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_state.h"

#include <string>

namespace tovelmi {

namespace headless {

const std::vector<std::string>& OpenedFiles() { return State().openedFiles; }

}  // namespace headless

HINSTANCE ShellExecuteA(HWND, const char*, const char* file, const char*, const char*, int) {
    if (file == nullptr || file[0] == '\0') {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(2));
    }
    headless::State().openedFiles.emplace_back(file);
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(42));
}

}  // namespace tovelmi
