// What the web backend's files share: the folder the program lives in, and the page's start-up.
#pragma once

namespace tovelmi::web {

// The program's own path in the browser's file system (its folder is in memory; the records are also kept
// in IndexedDB).
inline constexpr const char* kModulePath = "/tovelmi/tovelmi";

// Makes the stored files of the program's folder lasting in IndexedDB after a replacement.
bool PersistReplacedFile(const char* path);

}  // namespace tovelmi::web
