// SPDX-License-Identifier: MIT
// Code-page text to UTF-16. The system code page is UTF-8; text that is not valid UTF-8 is read as
// Latin-1 instead, byte for character, so that no input is refused.
#include "platform/core/state.h"
#include "platform/core/utf8.h"

#include <cstring>

namespace tovelmi {

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, const char* text, int length, WCHAR* wide, int wideLength) {
    if (codePage != CP_ACP || text == nullptr || length == 0 || length < -1 || wideLength < 0 ||
        (wide == nullptr && wideLength != 0)) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With length -1 the text runs to its zero, which is converted too.
    std::size_t count = length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::vector<char32_t> characters;
    if (!core::DecodeUtf8(bytes, count, characters)) characters.assign(bytes, bytes + count);

    std::vector<WCHAR> units;
    units.reserve(characters.size());
    for (char32_t c : characters) {
        if (c >= 0x10000) {
            c -= 0x10000;
            units.push_back(static_cast<WCHAR>(0xD800 + (c >> 10)));
            units.push_back(static_cast<WCHAR>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<WCHAR>(c));
        }
    }
    if (units.size() > 0x7FFFFFFF) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (wideLength == 0) return static_cast<int>(units.size());
    if (units.size() > static_cast<std::size_t>(wideLength)) {
        core::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(wide, units.data(), units.size() * sizeof(WCHAR));
    return static_cast<int>(units.size());
}

}  // namespace tovelmi
