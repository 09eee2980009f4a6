// SPDX-License-Identifier: MIT
// UTF-8, the system code page of the core: strict decoding, encoding of one character, UTF-16 to UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tovelmi::core {

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF); false if invalid.
bool DecodeUtf8(const unsigned char* text, std::size_t length, std::vector<char32_t>& out);

// Appends the UTF-8 bytes of one character (at most U+10FFFF).
void AppendUtf8(char32_t character, std::string& out);

// Zero-terminated UTF-16 to UTF-8; false on an unpaired surrogate.
bool Utf16ToUtf8(const WCHAR* text, std::string& out);

// The first character of a zero-terminated UTF-8 text; 0 if the text is empty or does not start with a
// valid character.
char32_t FirstUtf8Character(const char* text);

}  // namespace tovelmi::core
