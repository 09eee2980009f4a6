// SPDX-License-Identifier: MIT
// Builds the program icon (one 32 x 32, 16-colour image in an .ico file) from resources/icon.txt.
//
//   make_icon <icon.txt> <icon.ico> [--preview <preview.ppm>]
//
// The source's format is in icon_source.h. Transparent pixels are stored with the palette index of a black
// entry (so that the AND/XOR pair leaves the background untouched) and a set mask bit. The optional preview is the picture on grey as a binary PPM.
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "generator_files.h"
#include "icon_source.h"

namespace {

using generator::Icon;
using generator::kColours;
using generator::kSize;
using generator::ParseIcon;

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
