// SPDX-License-Identifier: MIT
// UTF-8 decoding and encoding for the core and the backends that share it.
#include "platform/core/utf8.h"

#include <cstring>

namespace tovelmi::core {

// Converts between UTF-8, UTF-16 and single code points, refusing malformed input instead of
// replacing it. DecodeUtf8 holds the rules for valid UTF-8, and FirstUtf8Character relies on it
// after working out how many bytes to pass. Utf16ToUtf8 joins surrogate pairs and hands each code
// point to AppendUtf8, which does no checking of its own. When a conversion fails, out keeps what
// was converted before the bad spot.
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
            // Stray continuation bytes end here, as do C0 and C1, which could only start overlong
            // forms, and F5 upwards, which would exceed U+10FFFF.
            return false;
        }
        // Since i is below length, the subtraction cannot wrap.
        if (extra > length - i - 1) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char next = text[i + k];
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            c = (c << 6) | (next & 0x3F);
        }
        // The minimum catches overlong forms that the lead byte allows, such as E0 80 80, which
        // decodes to 0.
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        out.push_back(c);
        i += extra + 1;
    }
    return true;
}

void AppendUtf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool Utf16ToUtf8(const WCHAR* text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; text[i] != 0; ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF) {
            // Reading one unit ahead stays within the text: at worst it is the closing zero, which
            // fails the range test.
            const char32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        AppendUtf8(code, out);
    }
    return true;
}

char32_t FirstUtf8Character(const char* text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // Looking at four bytes at most is enough, as no character is longer.
    const std::size_t available = strnlen(text, 4);
    if (available == 0) return 0;
    const unsigned char lead = bytes[0];
    // A stray continuation byte is given length 2 here and is then refused by DecodeUtf8.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::vector<char32_t> decoded;
    if (length > available || !DecodeUtf8(bytes, length, decoded) || decoded.size() != 1) return 0;
    return decoded[0];
}

}  // namespace tovelmi::core
