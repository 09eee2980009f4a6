// SPDX-License-Identifier: MIT
// The game's state as text for a front end that also tells it in words (the browser page's live region).
#pragma once

namespace tovelmi {

// `sink` is given each line (UTF-8): the title's prompt, the problem asked, "solved", the result and the
// record as the screens show them. Set before the program's window is made; null tells nothing.
void UseStateTextSink(void (*sink)(const char* line));

}  // namespace tovelmi
