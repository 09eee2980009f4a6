// SPDX-License-Identifier: MIT
// The front end's sink of the game's state lines. A file of its own, so that a front end without one links
// nothing of it.
#include "app/state_text.h"

#include "game/state_lines.h"

namespace tovelmi {

void UseStateTextSink(void (*sink)(const char* line)) { SetStateLineSink(sink); }

}  // namespace tovelmi
