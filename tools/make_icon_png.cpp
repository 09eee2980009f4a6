// SPDX-License-Identifier: MIT
// Builds one PNG of the program icon for the desktop's icon theme from resources/icon.txt: the 32 x 32
// picture scaled to <size> x <size> by nearest neighbour (each target pixel takes the source pixel under its
// top-left corner), transparent pixels with alpha 0, every other pixel opaque.
//
//   make_icon_png <icon.txt> <size> <icon.png>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "generator_files.h"
#include "icon_source.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_icon_png <icon.txt> <size> <icon.png>\n";
        return 2;
    }
    const std::string sourcePath = argv[1];
    const std::string sizeText = argv[2];
    if (sizeText.empty() || sizeText.size() > 4 || sizeText.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(sizeText) < 1 || std::stoi(sizeText) > 1024) {
        std::cerr << "make_icon_png: the size must be a whole number from 1 to 1024\n";
        return 2;
    }
    const int size = std::stoi(sizeText);
    std::ifstream in;
    if (!generator::OpenSource("make_icon_png", sourcePath, in)) return 1;
    generator::Icon icon;
    if (const auto error = generator::ParseIcon(in, icon)) {
        std::cerr << sourcePath << ":" << error->line << ": error: " << error->message << "\n";
        return 1;
    }
    std::vector<unsigned char> rgba(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int sx = x * generator::kSize / size;
            const int sy = y * generator::kSize / size;
            const int index = icon.pixels[static_cast<std::size_t>(sy * generator::kSize + sx)];
            unsigned char* out = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            if (index < 0) continue;  // stays 0, 0, 0, 0
            const std::uint32_t rgb = icon.palette[static_cast<std::size_t>(index)];
            out[0] = static_cast<unsigned char>(rgb >> 16);
            out[1] = static_cast<unsigned char>(rgb >> 8);
            out[2] = static_cast<unsigned char>(rgb);
            out[3] = 0xFF;
        }
    }
    if (!stbi_write_png(argv[3], size, size, 4, rgba.data(), size * 4)) {
        std::cerr << "make_icon_png: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
