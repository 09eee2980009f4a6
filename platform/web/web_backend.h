// SPDX-License-Identifier: MIT
// What the web backend's files share: the folder the program lives in, and the page's start-up.
#pragma once

namespace tovelmi::web {

// The program's own path in the browser's file system (its folder is in memory; the records are also kept
// in IndexedDB).
inline constexpr const char* kModulePath = "/tovelmi/tovelmi";

// Makes the stored files of the program's folder lasting in IndexedDB after a replacement.
bool PersistReplacedFile(const char* path);

// Work for the page that waits until the program is next idle: it runs once, at the start of the next wait
// for events or sleep (after the frame that asked for it has been presented), and the sleep is shortened by
// the time it took. A task set again before it ran runs once.
using IdleTask = void (*)();
void RunWhenIdle(IdleTask task);
// Runs the pending idle task, if any.
void RunIdleTask();

}  // namespace tovelmi::web
