// SPDX-License-Identifier: MIT
// What the asset generators that turn a text source into a file (and, on request, a preview) share: their
// command line, opening the source and writing the outputs, each failure reported under the tool's name.
//
//   <tool> <source.txt> <output> [--preview <preview.ppm>]
#pragma once

#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace generator {

struct Arguments {
    std::string sourcePath;
    std::string outputPath;
    std::string previewPath;  // empty without --preview
};

// The command line, or nothing (after printing `usage`) when it has another shape.
inline std::optional<Arguments> ParseArguments(int argc, char** argv, const char* usage) {
    Arguments arguments;
    if (argc == 5 && std::string(argv[3]) == "--preview") {
        arguments.previewPath = argv[4];
    } else if (argc != 3) {
        std::cerr << usage;
        return std::nullopt;
    }
    arguments.sourcePath = argv[1];
    arguments.outputPath = argv[2];
    return arguments;
}

// Opens the source text for reading; false (reported) when it cannot be read.
inline bool OpenSource(const char* tool, const std::string& path, std::ifstream& in) {
    in.open(path, std::ios::binary);
    if (!in) {
        std::cerr << tool << ": cannot read " << path << "\n";
        return false;
    }
    return true;
}

// Writes `bytes` as the whole file `path`; false (reported) when it cannot be written.
inline bool WriteFile(const char* tool, const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << tool << ": cannot write " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace generator
