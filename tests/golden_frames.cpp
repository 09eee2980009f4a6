// PNG reading and writing through stb (Debian's libstb), and the golden-frame comparison.
#include "golden_frames.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace tovelmi::frames {

namespace fs = std::filesystem;

Picture PictureOf(const std::uint32_t* pixels, int width, int height) {
    Picture picture{width, height, {}};
    picture.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return picture;
}

bool WritePng(const std::string& path, const Picture& picture, int scale) {
    if (picture.width <= 0 || picture.height <= 0 || scale < 1) return false;
    const int width = picture.width * scale;
    const int height = picture.height * scale;
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = picture.pixels[static_cast<std::size_t>(y / scale) * picture.width + x / scale];
            unsigned char* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            out[0] = static_cast<unsigned char>(p >> 16);
            out[1] = static_cast<unsigned char>(p >> 8);
            out[2] = static_cast<unsigned char>(p);
            out[3] = static_cast<unsigned char>(p >> 24);
        }
    }
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ignored;
        fs::create_directories(parent, ignored);
    }
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

std::optional<Picture> ReadPng(const std::string& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* rgba = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (rgba == nullptr) return std::nullopt;
    Picture picture{width, height, {}};
    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const unsigned char* p = rgba + i * 4;
        picture.pixels[i] = std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
    stbi_image_free(rgba);
    return picture;
}

::testing::AssertionResult SamePicture(const std::string& name, const Picture& actual, const Picture& expected) {
    std::ostringstream problem;
    if (actual.width != expected.width || actual.height != expected.height) {
        problem << "size " << actual.width << " x " << actual.height << ", expected " << expected.width << " x "
                << expected.height;
    } else {
        std::size_t differences = 0;
        std::size_t first = 0;
        for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
            if (actual.pixels[i] == expected.pixels[i]) continue;
            if (differences++ == 0) first = i;
        }
        if (differences == 0) return ::testing::AssertionSuccess();
        const int x = static_cast<int>(first % static_cast<std::size_t>(actual.width));
        const int y = static_cast<int>(first / static_cast<std::size_t>(actual.width));
        problem << differences << " pixels differ, the first at (" << x << ", " << y << "): 0x" << std::hex
                << actual.pixels[first] << ", expected 0x" << expected.pixels[first] << std::dec;
    }
    const fs::path folder = fs::path(TOVELMI_TEST_OUTPUT_DIR) / "frames";
    const std::string actualPath = (folder / (name + ".actual.png")).string();
    const std::string expectedPath = (folder / (name + ".expected.png")).string();
    WritePng(actualPath, actual);
    WritePng(expectedPath, expected);
    return ::testing::AssertionFailure() << name << ": " << problem.str() << "; see " << actualPath << " and "
                                         << expectedPath;
}

::testing::AssertionResult MatchesGolden(const std::string& name, const Picture& actual) {
    const std::string path = (fs::path(TOVELMI_GOLDEN_DIR) / (name + ".png")).string();
    const char* update = std::getenv("TOVELMI_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        if (!WritePng(path, actual)) return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess() << "wrote " << path;
    }
    const std::optional<Picture> expected = ReadPng(path);
    if (!expected) {
        return ::testing::AssertionFailure() << "no golden picture " << path
                                             << " (TOVELMI_UPDATE_GOLDEN=1 writes it)";
    }
    return SamePicture(name, actual, *expected);
}

}  // namespace tovelmi::frames
