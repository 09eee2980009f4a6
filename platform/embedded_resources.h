// SPDX-License-Identifier: MIT
// Resources built into the program's image (the font atlas, the icon): generated at build time from the
// sources in resources/ and looked up by the backends' FindResourceA and LoadImageA.
#pragma once

#include <cstddef>

namespace tovelmi::embedded {

struct Resource {
    const char* type;  // resource type name: "TGA" for the font atlas, "ICON" for an .ico file
    unsigned id;
    const unsigned char* data;
    std::size_t size;
};

extern const Resource kResources[];
extern const std::size_t kResourceCount;

}  // namespace tovelmi::embedded
