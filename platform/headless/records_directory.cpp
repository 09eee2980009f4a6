// SPDX-License-Identifier: MIT
// The headless records folder: the one a test sets, else the current directory at each question, where
// the playback tests keep their "Save.dat"; and the user's temporary folder, none unless a test sets one.
#include "platform/core/backend.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_state.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace tovelmi {

namespace headless {

void SetRecordsDirectory(const std::string& folder) { State().recordsDirectory = folder; }

void SetUserTemporaryDirectory(const std::string& folder) { State().temporaryDirectory = folder; }

}  // namespace headless

DWORD FindRecordsDirectory(DWORD size, char* buffer) { return GetRecordsDirectory(size, buffer); }

DWORD GetRecordsDirectory(DWORD size, char* buffer) {
    std::string folder = headless::State().recordsDirectory;
    if (folder.empty()) {
        char current[4096];
        if (getcwd(current, sizeof current) == nullptr) {
            core::SetLastErrorFromErrno(errno);
            return 0;
        }
        folder = current;
    }
    if (folder.back() != '/') folder += '/';
    return core::CopyFolderResult(folder, size, buffer);
}

DWORD GetUserTemporaryDirectory(DWORD size, char* buffer) {
    return core::CopyFolderResult(core::PrivateFolder(headless::State().temporaryDirectory), size, buffer);
}

}  // namespace tovelmi
