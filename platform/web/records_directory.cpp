// SPDX-License-Identifier: MIT
// The records folder in the browser: the program's own folder, whose kept files the page stores for its origin.
#include "platform/core/core.h"
#include "platform/web/web_backend.h"

namespace tovelmi {

DWORD GetRecordsDirectory(DWORD size, char* buffer) {
    std::string folder(web::kModulePath);
    folder.erase(folder.rfind('/') + 1);
    return core::CopyFolderResult(folder, size, buffer);
}

DWORD FindRecordsDirectory(DWORD size, char* buffer) { return GetRecordsDirectory(size, buffer); }

// The page opens no file in another program, so it keeps no short-lived files for one.
DWORD GetUserTemporaryDirectory(DWORD, char*) {
    core::SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
}

}  // namespace tovelmi
