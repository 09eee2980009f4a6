// SPDX-License-Identifier: MIT
// Writes pictures of the title, play and results screens, three times their size, from the frames that the
// headless backend recorded: `cmake --build <dir> --target screenshots` puts them in docs/.
#include <cstdio>
#include <string>

#include "game_harness.h"
#include "golden_frames.h"
#include "platform/headless/headless.h"

namespace {

using namespace tovelmi;

bool WriteLastFrame(const std::string& path) {
    const auto& recorded = headless::Frames();
    if (recorded.empty()) return false;
    const headless::Frame& frame = recorded.back();
    return frames::WritePng(path, frames::Picture{frame.width, frame.height, frame.pixels}, 3);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool written = true;
    {
        harness::GameHarness harness("screenshots-title");
        harness.Game().DrawTitle();
        written &= WriteLastFrame(folder + "/title.png");
    }
    {
        harness::GameHarness harness("screenshots-play");
        harness::ShowPlayScene(harness.Game());
        written &= WriteLastFrame(folder + "/play.png");
    }
    {
        harness::GameHarness harness("screenshots-results");
        harness::ShowResultsScene(harness.Game());
        written &= WriteLastFrame(folder + "/results.png");
    }
    if (!written) {
        std::fprintf(stderr, "could not write the pictures to %s\n", folder.c_str());
        return 1;
    }
    std::printf("wrote title.png, play.png and results.png to %s\n", folder.c_str());
    return 0;
}
