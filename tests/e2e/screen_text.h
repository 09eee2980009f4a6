// SPDX-License-Identifier: MIT
// Reading text off a frame through the font atlas: the reader the headless playback and the real-window
// tests share.
#pragma once

#include "frame.h"
#include "support/screen_text.h"

namespace tovelmi::e2e {

using test_support::Reader;
using test_support::RowBackgrounds;
using test_support::ScreenText;

}  // namespace tovelmi::e2e
