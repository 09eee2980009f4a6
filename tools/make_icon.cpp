// Builds the program icon (one 32 x 32, 16-colour image in an .ico file) from resources/icon.txt.
//
//   make_icon <icon.txt> <icon.ico> [--preview <preview.ppm>]
//
// The source has exactly 16 lines "colour <char> RRGGBB" (palette entries 0 to 15 in order), an optional
// line "transparent <char>", then 32 lines of 32 characters, top row first. Blank lines and lines starting
// with "//" are ignored; text after "//" on a colour line is a comment. Transparent pixels are stored with
// the palette index of a black entry (so that the AND/XOR pair leaves the background untouched) and a set
// mask bit. The optional preview is the picture on grey as a binary PPM.
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "generator_files.h"

namespace {

constexpr int kSize = 32;
constexpr int kColours = 16;

struct Icon {
    std::array<std::uint32_t, kColours> palette{};  // 0x00RRGGBB
    std::vector<int> pixels;                         // palette index per pixel, or -1 for transparent
};

struct ParseError {
    int line;
    std::string message;
};

std::optional<ParseError> ParseIcon(std::istream& in, Icon& icon) {
    std::array<int, 256> indexOf;
    indexOf.fill(-2);  // -2: not a palette character
    int colours = 0;
    std::optional<char> transparent;
    std::vector<std::string> rows;
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        if (line.rfind("colour ", 0) == 0 || line.rfind("transparent ", 0) == 0) {
            if (!rows.empty()) return ParseError{lineNo, "palette line after the picture"};
            std::istringstream words(line.substr(0, line.find("//")));
            std::string keyword, symbol, hex, extra;
            words >> keyword >> symbol >> hex >> extra;
            if (symbol.size() != 1) return ParseError{lineNo, "a palette character must be one character"};
            const auto c = static_cast<unsigned char>(symbol[0]);
            if (indexOf[c] != -2) return ParseError{lineNo, "palette character '" + symbol + "' used twice"};
            if (keyword == "transparent") {
                if (!hex.empty()) return ParseError{lineNo, "unexpected text after the transparent character"};
                if (transparent) return ParseError{lineNo, "second transparent character"};
                transparent = symbol[0];
                indexOf[c] = -1;
                continue;
            }
            if (colours == kColours) return ParseError{lineNo, "more than 16 colours"};
            if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
                !extra.empty()) {
                return ParseError{lineNo, "expected \"colour <char> RRGGBB\""};
            }
            const auto rgb = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
            icon.palette[static_cast<std::size_t>(colours)] = rgb;
            indexOf[c] = colours++;
            continue;
        }
        if (colours != kColours) return ParseError{lineNo, "the palette needs 16 colours before the picture"};
        if (line.size() != kSize) {
            return ParseError{lineNo, "picture line is " + std::to_string(line.size()) +
                                          " characters wide, expected 32"};
        }
        if (rows.size() == kSize) return ParseError{lineNo, "more than 32 picture lines"};
        for (const char c : line) {
            if (indexOf[static_cast<unsigned char>(c)] == -2) {
                return ParseError{lineNo, std::string("unknown character '") + c + "' in the picture"};
            }
        }
        rows.push_back(line);
    }
    if (colours != kColours) return ParseError{lineNo, "the palette needs 16 colours"};
    if (rows.size() != kSize) {
        return ParseError{lineNo, "picture has " + std::to_string(rows.size()) + " lines, expected 32"};
    }
    icon.pixels.clear();
    for (const std::string& row : rows) {
        for (const char c : row) icon.pixels.push_back(indexOf[static_cast<unsigned char>(c)]);
    }
    return std::nullopt;
}

void Put16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

std::optional<std::string> EncodeIco(const Icon& icon) {
    int black = -1;
    for (int i = 0; i < kColours && black < 0; ++i) {
        if (icon.palette[static_cast<std::size_t>(i)] == 0) black = i;
    }
    bool anyTransparent = false;
    for (const int p : icon.pixels) anyTransparent = anyTransparent || p < 0;
    if (anyTransparent && black < 0) return std::nullopt;

    constexpr std::uint32_t kXorRowBytes = (kSize * 4 / 8 + 3) / 4 * 4;  // 16
    constexpr std::uint32_t kAndRowBytes = (kSize / 8 + 3) / 4 * 4;      // 4
    constexpr std::uint32_t kBitsSize = (kXorRowBytes + kAndRowBytes) * kSize;
    constexpr std::uint32_t kImageSize = 40 + kColours * 4 + kBitsSize;

    std::string out;
    // ICONDIR
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, 1);
    // ICONDIRENTRY
    out.push_back(static_cast<char>(kSize));
    out.push_back(static_cast<char>(kSize));
    out.push_back(static_cast<char>(kColours));
    out.push_back(0);
    Put16(out, 1);  // planes
    Put16(out, 4);  // bits per pixel
    Put32(out, kImageSize);
    Put32(out, 22);
    // BITMAPINFOHEADER: the height counts the XOR and the AND bitmaps together.
    Put32(out, 40);
    Put32(out, kSize);
    Put32(out, kSize * 2);
    Put16(out, 1);
    Put16(out, 4);
    Put32(out, 0);  // BI_RGB
    Put32(out, kBitsSize);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    for (const std::uint32_t rgb : icon.palette) {
        out.push_back(static_cast<char>(rgb & 0xFF));
        out.push_back(static_cast<char>((rgb >> 8) & 0xFF));
        out.push_back(static_cast<char>((rgb >> 16) & 0xFF));
        out.push_back(0);
    }
    const auto at = [&](int x, int y) { return icon.pixels[static_cast<std::size_t>(y * kSize + x)]; };
    for (int y = kSize - 1; y >= 0; --y) {  // XOR bitmap, bottom row first, two pixels a byte
        std::string row;
        for (int x = 0; x < kSize; x += 2) {
            const int hi = at(x, y) < 0 ? black : at(x, y);
            const int lo = at(x + 1, y) < 0 ? black : at(x + 1, y);
            row.push_back(static_cast<char>((hi << 4) | lo));
        }
        row.resize(kXorRowBytes, '\0');
        out += row;
    }
    for (int y = kSize - 1; y >= 0; --y) {  // AND mask, bottom row first, 1 = transparent
        std::string row;
        for (int x = 0; x < kSize; x += 8) {
            unsigned bits = 0;
            for (int b = 0; b < 8; ++b) {
                if (at(x + b, y) < 0) bits |= 0x80u >> b;
            }
            row.push_back(static_cast<char>(bits));
        }
        row.resize(kAndRowBytes, '\0');
        out += row;
    }
    return out;
}

std::string EncodePreview(const Icon& icon) {
    std::string out = "P6\n32 32\n255\n";
    for (const int p : icon.pixels) {
        const std::uint32_t rgb = p < 0 ? 0x808080u : icon.palette[static_cast<std::size_t>(p)];
        out.push_back(static_cast<char>((rgb >> 16) & 0xFF));
        out.push_back(static_cast<char>((rgb >> 8) & 0xFF));
        out.push_back(static_cast<char>(rgb & 0xFF));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments =
        generator::ParseArguments(argc, argv, "usage: make_icon <icon.txt> <icon.ico> [--preview <preview.ppm>]\n");
    if (!arguments) return 2;
    const std::string& sourcePath = arguments->sourcePath;
    std::ifstream in;
    if (!generator::OpenSource("make_icon", sourcePath, in)) return 1;
    Icon icon;
    if (const auto error = ParseIcon(in, icon)) {
        std::cerr << sourcePath << ":" << error->line << ": error: " << error->message << "\n";
        return 1;
    }
    const auto ico = EncodeIco(icon);
    if (!ico) {
        std::cerr << sourcePath << ": error: transparent pixels need a black (000000) palette entry\n";
        return 1;
    }
    if (!generator::WriteFile("make_icon", arguments->outputPath, *ico)) return 1;
    if (!arguments->previewPath.empty() &&
        !generator::WriteFile("make_icon", arguments->previewPath, EncodePreview(icon))) return 1;
    return 0;
}
