// SPDX-License-Identifier: MIT
// The generated assets: the font atlas and the icon as built into the program, the icon theme's PNGs, the
// cue beside the executable, and the atlas tool's refusal of broken glyph sources. Expectations come from the text
// sources in resources/.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <stb_image.h>

#include "platform/embedded_resources.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// Both roots come from paths the build passes in: the source tree lies two levels above the golden
// directory, the build tree one level above the test output directory. A trailing slash in either
// macro would use up one parent_path() step and move the root one level down.
const fs::path kSourceRoot = fs::path(TOVELMI_GOLDEN_DIR).parent_path().parent_path();
const fs::path kBuildRoot = fs::path(TOVELMI_TEST_OUTPUT_DIR).parent_path();

constexpr int kWidth = 256;
constexpr int kHeight = 128;
// 18 header bytes, 256 * 128 pixels of 4 bytes (131072) and 26 footer bytes make 131116.
constexpr std::size_t kAtlasSize = 131116;
constexpr std::array<std::uint32_t, 15> kBodyRed = {255, 255, 245, 232, 216, 199, 179, 159,
                                                    138, 117, 96,  75,  56,  39,  23};

// Body pixels are white to cyan by line: blue and green full, red from the table.
std::uint32_t BodyColour(int line) { return 0xFF00FFFFu | kBodyRed[static_cast<std::size_t>(line)] << 16; }

// Linear search that needs both the type and the id to match. The type is compared by content
// because one side is a std::string. The result points into the built-in table, so nobody frees
// it, and it is null when nothing matches.
const tovelmi::embedded::Resource* FindEmbedded(const std::string& type, unsigned id) {
    for (std::size_t i = 0; i < tovelmi::embedded::kResourceCount; ++i) {
        const auto& r = tovelmi::embedded::kResources[i];
        if (type == r.type && r.id == id) return &r;
    }
    return nullptr;
}

// A file that cannot be opened gives an empty list rather than an error, so callers have to check
// how many lines or glyphs they got.
std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Dropping the carriage return keeps the exact length checks (9 characters for a glyph
        // line, 32 for an icon row) valid for text with Windows line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// An absent result turns into an empty string, so an unreadable file shows up as a failed
// comparison or size check in the calling test.
std::string ReadBytes(const fs::path& path) { return tovelmi::test_support::ReadWholeFile(path).value_or(""); }

// code -> 15 lines of 9 characters, read from resources/font_glyphs.txt.
std::map<int, std::vector<std::string>> Glyphs() {
    const std::vector<std::string> lines = ReadLines(kSourceRoot / "resources" / "font_glyphs.txt");
    std::map<int, std::vector<std::string>> glyphs;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("== ", 0) != 0) continue;
        // The number starts after the three characters of "== ", and atoi stops at the first
        // character that is not a digit, so "== 48" gives 48 whatever follows it.
        const int code = std::atoi(lines[i].c_str() + 3);
        // Takes lines i + 1 to i + 15. The min() stops at the end of the file, so a last glyph
        // that is cut off gets fewer than 15 lines. A second header with the same code replaces
        // the earlier drawing.
        glyphs[code].assign(lines.begin() + static_cast<std::ptrdiff_t>(i + 1),
                            lines.begin() + static_cast<std::ptrdiff_t>(std::min(i + 16, lines.size())));
    }
    return glyphs;
}

// A view of the embedded bytes that owns nothing. At() checks neither the pointer nor the
// coordinates, so tests assert that data is not null before the first read.
struct Atlas {
    const unsigned char* data;
    // Pixel 0xAARRGGBB at (x, y) with row 0 on top; the stored rows run bottom row first.
    std::uint32_t At(int x, int y) const {
        // Skips the 18 header bytes, then flips the row. Pixel (0, 17) lies in stored row 128 - 1
        // - 17 = 110, so its bytes begin at 18 + 110 * 256 * 4 = 112658.
        const unsigned char* p = data + 18 + (static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 4;
        // The bytes lie in the order blue, green, red, alpha. FF FF F5 FF therefore becomes
        // 0xFFF5FFFF, which is BodyColour(2).
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
               std::uint32_t{p[3]} << 24;
    }
};

// A resource that is absent or of the wrong size yields null data, so At() is never given a block
// shorter than its arithmetic assumes.
Atlas EmbeddedAtlas() {
    const auto* r = FindEmbedded("TGA", 104);
    return Atlas{r && r->size == kAtlasSize ? r->data : nullptr};
}

TEST(FontAtlas, ResourceHasHeaderAndFooter) {
    const auto* r = FindEmbedded("TGA", 104);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->size, kAtlasSize);
    const std::vector<unsigned char> header(r->data, r->data + 18);
    const std::vector<unsigned char> expectedHeader = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 128, 0, 32, 8};
    EXPECT_EQ(header, expectedHeader);
    const std::string footer(reinterpret_cast<const char*>(r->data) + kAtlasSize - 26, 26);
    // The zero bytes are added as counted strings because a plain literal would end at its first
    // zero. 8 + 17 + 1 characters make the 26 of the footer.
    EXPECT_EQ(footer, std::string(8, '\0') + "TRUEVISION-XFILE." + std::string(1, '\0'));
    // The file left in the build tree and the copy linked into the program must be the same bytes,
    // so a stale embedded copy fails here.
    EXPECT_EQ(ReadBytes(kBuildRoot / "generated" / "font_atlas.tga"),
              std::string(reinterpret_cast<const char*>(r->data), r->size));
}

// Draws the expected atlas afresh from the text glyphs and compares every pixel, including the
// unused area to the right of and below the cells.
TEST(FontAtlas, EveryPixelFollowsTheGlyphDrawings) {
    const auto glyphs = Glyphs();
    // These assertions have to come first: isBody below indexes 15 lines of 9 characters without
    // further checks of the drawings.
    for (int code = 33; code <= 126; ++code) {
        ASSERT_EQ(glyphs.count(code), 1u) << "no drawing of " << code;
        ASSERT_EQ(glyphs.at(code).size(), 15u) << code;
        for (const std::string& line : glyphs.at(code)) ASSERT_EQ(line.size(), 9u) << code;
    }
    const Atlas atlas = EmbeddedAtlas();
    ASSERT_NE(atlas.data, nullptr);
    // Body test in cell coordinates of the code's drawing (columns 1..9, lines 0..14).
    const auto isBody = [&](int code, int col, int line) {
        // Anything outside a drawing counts as not body. The shadow lookup relies on this, since
        // it asks for column -1 or line -1 at a cell's edge, and so do the cells of codes 32 and
        // 127, which have no drawing.
        if (code < 33 || code > 126 || col < 1 || col > 9 || line < 0 || line > 14) return false;
        return glyphs.at(code)[static_cast<std::size_t>(line)][static_cast<std::size_t>(col - 1)] == '#';
    };
    int bodyPixels = 0;
    int shadowPixels = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Zero means that a pixel belonging to no glyph must have zero colour as well as zero
            // alpha.
            std::uint32_t expected = 0;
            // The grid has 16 cells of 11 pixels across (176) and 6 cells of 17 pixels down (102).
            if (x < 176 && y < 102) {
                const int code = 32 + (y / 17) * 16 + x / 11;
                const int col = x % 11;
                const int line = y % 17;
                if (isBody(code, col, line)) {
                    expected = BodyColour(line);
                    ++bodyPixels;
                } else if (isBody(code, col - 1, line - 1)) {
                    expected = 0xFF000000u;
                    ++shadowPixels;
                }
            }
            ASSERT_EQ(atlas.At(x, y), expected) << "pixel (" << x << ", " << y << ")";
        }
    }
    // Lower limits of 940 and 470 pixels over the 94 glyphs. Without them, drawings that were
    // almost blank would match an almost blank atlas and pass.
    EXPECT_GT(bodyPixels, 94 * 10);
    EXPECT_GT(shadowPixels, 94 * 5);
}

// Checks on the atlas alone, independent of the drawings.
TEST(FontAtlas, CellsKeepTheirLayout) {
    const Atlas atlas = EmbeddedAtlas();
    ASSERT_NE(atlas.data, nullptr);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t p = atlas.At(x, y);
            const std::uint32_t alpha = p >> 24;
            // Alpha is all or nothing, so there are no half-transparent edge pixels.
            ASSERT_TRUE(alpha == 0 || alpha == 255) << x << ", " << y;
            if (alpha == 0) continue;
            ASSERT_LT(x, 176);
            ASSERT_LT(y, 102);
            const int code = 32 + (y / 17) * 16 + x / 11;
            const int col = x % 11;
            const int line = y % 17;
            // The first and the last cell of the grid, codes 32 and 127, must stay empty.
            ASSERT_NE(code, 32);
            ASSERT_NE(code, 127);
            ASSERT_NE(line, 16);
            if (p == 0xFF000000u) {  // shadow: diagonally below-right of a body pixel of the same cell
                ASSERT_GE(col, 2);
                ASSERT_GE(line, 1);
                const std::uint32_t above = atlas.At(x - 1, y - 1);
                ASSERT_TRUE((above >> 24) == 255 && above != 0xFF000000u) << x << ", " << y;
            } else {  // body
                ASSERT_GE(col, 1);
                ASSERT_LE(col, 9);
                ASSERT_LE(line, 14);
                ASSERT_EQ(p, BodyColour(line));
                // Column at most 9 and line at most 14 keep this neighbour inside the cell. It may
                // be shadow or more body, but it must be opaque.
                const std::uint32_t below = atlas.At(x + 1, y + 1);
                ASSERT_EQ(below >> 24, 255u) << "body pixel without shadow or body at " << x + 1 << ", " << y + 1;
            }
        }
    }
}

// Every printable glyph reads as itself: no two cells of codes 33 to 126 hold the same pixels (the zero is
// dotted, so it differs from the letter O).
TEST(FontAtlas, NoTwoPrintableCellsAreAlike) {
    const Atlas atlas = EmbeddedAtlas();
    ASSERT_NE(atlas.data, nullptr);
    // Copies the 11 x 17 pixels of one cell. Code 65 is entry 33, so its cell starts at left = 1 *
    // 11 = 11 and top = 2 * 17 = 34.
    auto cell = [&](int code) {
        std::vector<std::uint32_t> pixels;
        const int left = ((code - 32) % 16) * 11;
        const int top = ((code - 32) / 16) * 17;
        for (int y = top; y < top + 17; ++y) {
            for (int x = left; x < left + 11; ++x) {
                const std::uint32_t p = atlas.At(x, y);
                pixels.push_back((p >> 24) == 0 ? 0u : p);  // the colour of transparent pixels does not count
            }
        }
        return pixels;
    };
    std::map<std::vector<std::uint32_t>, int> seen;
    for (int code = 33; code <= 126; ++code) {
        // When the pixels are already a key, emplace leaves the map as it is and returns the
        // earlier entry, so the message can name both codes.
        const auto [at, added] = seen.emplace(cell(code), code);
        EXPECT_TRUE(added) << "the cells of codes " << at->second << " and " << code << " are alike";
    }
}

// Reads the raw bytes of one glyph with its own arithmetic instead of Atlas::At, so a wrong row
// order or channel order there could not hide the same mistake in the data.
TEST(FontAtlas, StoredBottomRowFirst) {
    const auto glyphs = Glyphs();
    ASSERT_EQ(glyphs.count('0'), 1u);
    const auto* r = FindEmbedded("TGA", 104);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->size, kAtlasSize);
    // Glyph '0' (entry 16) has its cell at (0, 17); its line j sits in stored row 127 - (17 + j).
    const auto& zero = glyphs.at('0');
    const auto body = [&](int i, int j) {
        return i >= 0 && j >= 0 && zero[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] == '#';
    };
    for (int j = 0; j < 15; ++j) {
        for (int i = 0; i < 9; ++i) {
            // The drawing begins at cell column 1, hence 1 + i. For i = 0 and j = 0 the stored row
            // is 110 and the offset 18 + (110 * 256 + 1) * 4 = 112662.
            const unsigned char* p = r->data + 18 + (static_cast<std::size_t>(127 - (17 + j)) * 256 + (1 + i)) * 4;
            const std::array<int, 4> stored = {p[0], p[1], p[2], p[3]};
            std::array<int, 4> expected = {0, 0, 0, 0};
            if (body(i, j)) {
                expected = {255, 255, static_cast<int>(kBodyRed[static_cast<std::size_t>(j)]), 255};
            } else if (body(i - 1, j - 1)) {
                expected = {0, 0, 0, 255};
            }
            EXPECT_EQ(stored, expected) << "drawing column " << i << ", line " << j;
        }
    }
}

// Reads up to four bytes, lowest first, by starting at the highest and shifting up. The bytes 128,
// 2 give 2 * 256 + 128 = 640.
std::uint32_t Le(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

TEST(Icon, ResourceIsOne32x32SixteenColourImage) {
    const auto* r = FindEmbedded("ICON", 101);
    ASSERT_NE(r, nullptr);
    const unsigned char* d = r->data;
    // Bitmap header, 16 palette entries of 4 bytes, 32 x 32 pixels at 4 bits (512) and the mask at
    // 1 bit (128), 744 in all. The 22 bytes before it are the 6 byte directory and its single 16
    // byte entry.
    constexpr std::uint32_t kImage = 40 + 64 + 512 + 128;
    ASSERT_EQ(r->size, 22 + kImage);
    struct Field {
        std::size_t offset;
        int bytes;
        std::uint32_t value;
    };
    // Each row is offset, width in bytes and value. The bitmap height is 64, twice that of the
    // icon, because the colour rows and the mask rows count together; 640 is 512 + 128.
    const Field fields[] = {
        {0, 2, 0},  {2, 2, 1},  {4, 2, 1},                                        // ICONDIR
        {6, 1, 32}, {7, 1, 32}, {8, 1, 16}, {9, 1, 0}, {10, 2, 1}, {12, 2, 4},   // ICONDIRENTRY
        {14, 4, kImage}, {18, 4, 22},
        {22, 4, 40}, {26, 4, 32}, {30, 4, 64}, {34, 2, 1}, {36, 2, 4}, {38, 4, 0},  // BITMAPINFOHEADER
        {42, 4, 640}, {46, 4, 0}, {50, 4, 0}, {54, 4, 0}, {58, 4, 0},
    };
    for (const Field& f : fields) EXPECT_EQ(Le(d + f.offset, f.bytes), f.value) << "offset " << f.offset;
    EXPECT_EQ(ReadBytes(kBuildRoot / "generated" / "tovelmi.ico"),
              std::string(reinterpret_cast<const char*>(d), r->size));

    // Pixels against resources/icon.txt: palette order, the XOR indices and the AND mask, bottom row first.
    std::string symbols;
    char transparent = 0;
    std::vector<std::string> rows;
    for (const std::string& line : ReadLines(kSourceRoot / "resources" / "icon.txt")) {
        if (line.rfind("colour ", 0) == 0) {
            // The symbol stands at index 7 and the six hex digits start at index 9. The order of
            // these lines sets the palette index, so the n-th symbol is checked against the n-th
            // entry, the first of which lies at 22 + 40 = 62.
            symbols += line[7];
            const std::uint32_t rgb = static_cast<std::uint32_t>(std::stoul(line.substr(9, 6), nullptr, 16));
            const unsigned char* entry = d + 62 + (symbols.size() - 1) * 4;
            EXPECT_EQ(Le(entry, 4), rgb) << "palette entry " << symbols.size() - 1;
        } else if (line.rfind("transparent ", 0) == 0) {
            transparent = line[12];
        } else if (line.size() == 32 && line.rfind("//", 0) != 0) {
            rows.push_back(line);
        }
    }
    ASSERT_EQ(symbols.size(), 16u);
    ASSERT_EQ(rows.size(), 32u);
    const unsigned char* xorBits = d + 22 + 40 + 64;
    const unsigned char* andBits = xorBits + 512;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            const int stored = 31 - y;
            // Two pixels share a byte, the left one in the high half: x = 4 reads the upper four
            // bits of byte 2 and x = 5 the lower four.
            const int index = (xorBits[stored * 16 + x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
            // Eight pixels share a byte with the leftmost in the top bit, so x = 10 is bit 5 of
            // byte 1.
            const bool masked = (andBits[stored * 4 + x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(masked, c == transparent) << x << ", " << y;
            if (c == transparent) {
                // A masked pixel is combined with the background by XOR, so any colour but black
                // would change what shows through. Only the three colour bytes are read.
                EXPECT_EQ(Le(d + 62 + index * 4, 3), 0u) << "transparent pixel not black at " << x << ", " << y;
            } else {
                EXPECT_EQ(index, static_cast<int>(symbols.find(c))) << x << ", " << y;
            }
        }
    }
}

// The icon theme's PNGs: resources/icon.txt scaled by nearest neighbour, every target pixel the source pixel
// under its top-left corner, opaque in the palette's colour or fully transparent.
TEST(IconTheme, EachSizeIsTheSourceScaledByNearestNeighbour) {
    std::map<char, std::uint32_t> colours;
    char transparent = 0;
    std::vector<std::string> rows;
    for (const std::string& line : ReadLines(kSourceRoot / "resources" / "icon.txt")) {
        if (line.rfind("colour ", 0) == 0) {
            colours[line[7]] = static_cast<std::uint32_t>(std::stoul(line.substr(9, 6), nullptr, 16));
        } else if (line.rfind("transparent ", 0) == 0) {
            transparent = line[12];
        } else if (line.size() == 32 && line.rfind("//", 0) != 0) {
            rows.push_back(line);
        }
    }
    ASSERT_EQ(rows.size(), 32u);
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(std::to_string(size) + " x " + std::to_string(size));
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path path = kBuildRoot / "generated" / "icons" / folder / "apps" / "tovelmi.png";
        int width = 0, height = 0, channels = 0;
        unsigned char* rgba = stbi_load(path.c_str(), &width, &height, &channels, 4);
        ASSERT_NE(rgba, nullptr) << path;
        // The 4 passed to stbi_load sets the form of the returned pixels, while channels reports
        // what the file holds, so this checks that the PNG itself stores alpha.
        EXPECT_EQ(channels, 4);
        ASSERT_EQ(width, size);
        ASSERT_EQ(height, size);
        int wrong = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Integer division picks the source pixel. At size 48, x = 4 gives 128 / 48 = 2;
                // at size 16, x = 5 gives 10, so every second source pixel is skipped.
                const char c = rows[static_cast<std::size_t>(y * 32 / size)][static_cast<std::size_t>(x * 32 / size)];
                const unsigned char* p = rgba + (static_cast<std::size_t>(y) * size + x) * 4;
                // stb_image returns red, green, blue, alpha; this packs them as 0xAARRGGBB to
                // match the palette values.
                const std::uint32_t got = std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 |
                                          std::uint32_t{p[1]} << 8 | p[2];
                const std::uint32_t expected = c == transparent ? 0u : 0xFF000000u | colours.at(c);
                // The count rises only on a mismatch, and only the first three are described, so a
                // wholly wrong 256 x 256 image does not print 65536 failures.
                if (got != expected && ++wrong <= 3) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << " is " << std::hex << got << ", expected " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        stbi_image_free(rgba);
    }
}

TEST(IconThemeTool, RejectsSizesOutsideOneTo1024) {
    const fs::path tool = kBuildRoot / "tools" / "make_icon_png";
    ASSERT_TRUE(fs::exists(tool)) << tool;
    const fs::path dir = fs::path(TOVELMI_TEST_OUTPUT_DIR) / "assets";
    fs::create_directories(dir);
    const fs::path source = kSourceRoot / "resources" / "icon.txt";
    // Just below and just above the range, a negative number, a number with text after it, and no
    // text at all.
    for (const char* size : {"0", "1025", "-16", "16px", ""}) {
        const fs::path out = dir / "bad_size.png";
        // Removes what an earlier run may have left, since the test takes an existing file as
        // proof that the tool wrote one.
        fs::remove(out);
        // The quotes around the size matter for the empty case: without them the shell would drop
        // the argument and the tool would see one fewer.
        const std::string command = tool.string() + " \"" + source.string() + "\" \"" + size + "\" \"" +
                                    out.string() + "\" 2>/dev/null";
        EXPECT_NE(std::system(command.c_str()), 0) << "size \"" << size << "\"";
        EXPECT_FALSE(fs::exists(out)) << "size \"" << size << "\"";
    }
}

TEST(Cue, IsAShortAudible16BitPcmWave) {
    const std::string wav = ReadBytes(kBuildRoot / "seikai01.wav");
    ASSERT_GE(wav.size(), 44u);
    const auto* d = reinterpret_cast<const unsigned char*>(wav.data());
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes, which are the tag and the size field itself.
    EXPECT_EQ(Le(d + 4, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le(d + 16, 4), 16u);
    EXPECT_EQ(Le(d + 20, 2), 1u);  // PCM
    const std::uint32_t channels = Le(d + 22, 2);
    EXPECT_TRUE(channels == 1 || channels == 2);
    EXPECT_EQ(Le(d + 24, 4), 44100u);
    EXPECT_EQ(Le(d + 28, 4), 44100u * channels * 2);
    EXPECT_EQ(Le(d + 32, 2), channels * 2);
    EXPECT_EQ(Le(d + 34, 2), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    const std::uint32_t bytes = Le(d + 40, 4);
    // The sample data must run exactly to the end of the file, so no further chunk may follow it.
    ASSERT_EQ(bytes, wav.size() - 44);
    const std::size_t frames = bytes / (2 * channels);
    // Between 0.15 and 0.25 seconds: 6615 to 11025 frames, a frame being one 2 byte sample per
    // channel.
    EXPECT_GE(frames, 44100u * 15 / 100);
    EXPECT_LE(frames, 44100u * 25 / 100);

    int peak = 0;
    std::vector<int> samples;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        // The cast to 16 bits brings back the sign: FF FF is read as 65535 and becomes -1. Samples
        // are kept as int, so abs() also holds for -32768.
        samples.push_back(static_cast<std::int16_t>(Le(d + 44 + i, 2)));
        peak = std::max(peak, std::abs(samples.back()));
    }
    EXPECT_GT(peak, 16384);  // louder than -6 dBFS
    EXPECT_LT(peak, 29205);  // quieter than -1 dBFS
    EXPECT_LT(std::abs(samples.front()), 64);
    EXPECT_LT(std::abs(samples.back()), 64);  // fades out: no click at the end
}

// The atlas tool refuses broken glyph sources and writes nothing.
TEST(FontAtlasTool, RejectsMalformedSources) {
    const fs::path tool = kBuildRoot / "tools" / "make_font_atlas";
    ASSERT_TRUE(fs::exists(tool)) << tool;
    const std::string good = ReadBytes(kSourceRoot / "resources" / "font_glyphs.txt");
    const std::size_t zero = good.find("== 48");
    ASSERT_NE(zero, std::string::npos);
    // Offset of the first character after the header line of glyph 48; the edits below work from
    // this place.
    const std::size_t firstRow = good.find('\n', zero) + 1;
    const std::size_t nextGlyph = good.find("== 49");
    ASSERT_NE(nextGlyph, std::string::npos);

    struct Case {
        const char* name;
        std::string source;
    };
    std::string wide = good;
    // Each variant breaks one thing in its own copy of the source. Here the first row grows to 10
    // characters.
    wide.insert(firstRow, ".");
    std::string unknown = good;
    unknown[firstRow] = 'x';
    std::string missing = good;
    missing.erase(zero, nextGlyph - zero);
    std::string shortGlyph = good;
    // Nine characters and the newline, which leaves the glyph with 14 rows.
    shortGlyph.erase(firstRow, 10);
    const Case cases[] = {
        {"wide_line", wide},
        {"unknown_char", unknown},
        {"missing_glyph", missing},
        {"short_glyph", shortGlyph},
        {"not_a_header", "hello\n" + good},
    };
    const fs::path dir = fs::path(TOVELMI_TEST_OUTPUT_DIR) / "assets";
    fs::create_directories(dir);
    {  // the unmodified source is accepted
        const fs::path out = dir / "good.tga";
        fs::remove(out);
        const fs::path source = kSourceRoot / "resources" / "font_glyphs.txt";
        const std::string command = tool.string() + " \"" + source.string() + "\" \"" + out.string() + "\"";
        // Shows that the tool and this form of command work, so the failures below come from the
        // broken sources. If this fails, the rest would prove nothing and the test stops.
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(fs::file_size(out), kAtlasSize);
    }
    for (const Case& c : cases) {
        const fs::path source = dir / (std::string(c.name) + ".txt");
        const fs::path out = dir / (std::string(c.name) + ".tga");
        // The temporary stream is closed at the end of this statement, so the whole source is on
        // disk before the tool starts.
        std::ofstream(source, std::ios::binary) << c.source;
        fs::remove(out);
        const std::string command = tool.string() + " \"" + source.string() + "\" \"" + out.string() + "\" 2>\"" +
                                    (dir / (std::string(c.name) + ".err")).string() + "\"";
        EXPECT_NE(std::system(command.c_str()), 0) << c.name;
        EXPECT_FALSE(fs::exists(out)) << c.name;
        // The tool's error output goes to a file of its own per case and must contain the word
        // "error"; a non-zero status alone could also mean that the tool did not start.
        EXPECT_NE(ReadBytes(dir / (std::string(c.name) + ".err")).find("error"), std::string::npos) << c.name;
    }
}

}  // namespace
