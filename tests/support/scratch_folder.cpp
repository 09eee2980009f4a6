// SPDX-License-Identifier: MIT
#include "support/scratch_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <system_error>

namespace tovelmi::test_support {

namespace fs = std::filesystem;

// Manages one uniquely named folder through two paths: path_ is empty until a folder is made,
// previous_ until it is entered. Create begins with Remove, and Remove with Leave, so the process
// steps out of the folder before it is deleted.
bool ScratchFolder::Create(const std::string& name) {
    Remove();
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    std::string pattern = ((ec ? fs::path("/tmp") : temporary) / ("tovelmi-" + name + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so `pattern` then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) return false;
    path_ = pattern;
    keep_ = false;
    return true;
}

bool ScratchFolder::Enter() {
    if (!Made()) return false;
    char here[4096];
    // A repeated Enter keeps the directory remembered first.
    if (previous_.empty() && getcwd(here, sizeof here) != nullptr) previous_ = here;
    return chdir(path_.c_str()) == 0;
}

bool ScratchFolder::Leave() {
    if (previous_.empty()) return true;
    const bool back = chdir(previous_.c_str()) == 0;
    previous_.clear();
    return back;
}

void ScratchFolder::Remove() {
    Leave();
    if (!Made()) return;
    if (!keep_) {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    path_.clear();
}

}  // namespace tovelmi::test_support
