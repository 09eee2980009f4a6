// SPDX-License-Identifier: MIT
// Fuzz target: the records load of the game window (ExchangeRecords(0), reading "Save.dat" from the current
// directory) on a file of arbitrary bytes. The records it leaves must be what an independent reading of the
// same bytes gives, and the load must never touch memory outside the file's text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/game_window.h"
#include "platform/headless/headless.h"
#include "reference_records.h"

namespace {

tovelmi::GameWindow* game = nullptr;
char folderPath[64];

void RemoveFolder() {
    if (chdir("/") != 0) return;
    const std::string folder = folderPath;
    std::remove((folder + "/Save.dat").c_str());
    rmdir(folder.c_str());
}

void WriteRecordsFile(const std::uint8_t* data, std::size_t size) {
    std::FILE* out = std::fopen("Save.dat", "wb");
    if (out == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    if (std::fclose(out) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A private folder becomes the current directory, so "Save.dat" is this target's own; in memory when
    // the system offers a memory file system, as every input is written there.
    char inMemory[] = "/dev/shm/tovelmi-fuzz-records-XXXXXX";
    char onDisk[] = "/tmp/tovelmi-fuzz-records-XXXXXX";
    char* folder = mkdtemp(inMemory);
    if (folder == nullptr) folder = mkdtemp(onDisk);
    if (folder == nullptr || chdir(folder) != 0) std::abort();
    std::snprintf(folderPath, sizeof folderPath, "%s", folder);
    std::atexit(RemoveFolder);
    tovelmi::headless::Reset();
    game = new tovelmi::GameWindow();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WriteRecordsFile(data, size);
    // Records that differ from every value a file can give, so an untouched field is seen.
    const tovelmi::reference::Records before{0u, -1.5};
    game->bestTime = before.bestTime;
    game->bestAccuracy = before.bestAccuracy;

    game->ExchangeRecords(0);

    const auto expected =
        tovelmi::reference::Load(std::string_view(reinterpret_cast<const char*>(data), size), before);
    if (game->bestTime != expected.bestTime ||
        !tovelmi::reference::SameDouble(game->bestAccuracy, expected.bestAccuracy)) {
        std::fprintf(stderr, "records load: got time %u accuracy %.17g, expected time %u accuracy %.17g\n",
                     game->bestTime, game->bestAccuracy, expected.bestTime, expected.bestAccuracy);
        std::abort();
    }
    return 0;
}
