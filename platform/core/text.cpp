// Code-page text to UTF-16. The system code page is UTF-8; text that is not valid UTF-8 is read as
// Latin-1 instead, byte for character, so that no input is refused.
#include "platform/core/state.h"

#include <cstring>

namespace tovelmi {
namespace {

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF); false if invalid.
bool DecodeUtf8(const unsigned char* text, std::size_t length, std::vector<char32_t>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < length) {
        unsigned char lead = text[i];
        char32_t c = 0;
        std::size_t extra = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            c = lead & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            c = lead & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            c = lead & 0x07;
            extra = 3;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (extra > length - i - 1) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char next = text[i + k];
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        out.push_back(c);
        i += extra + 1;
    }
    return true;
}

}  // namespace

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
    if (!DecodeUtf8(bytes, count, characters)) characters.assign(bytes, bytes + count);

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
