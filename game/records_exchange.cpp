// SPDX-License-Identifier: MIT
// The game window's records exchange: read at the end of construction, written whenever a new record is
// set and at the start of destruction. The file lives in the folder the platform names for the program's
// own files (it picks that folder once); the load says on the debugger channel which file that is.
#include "game/game_window.h"
#include "records/record_store.h"

#include <string>

namespace tovelmi {

void GameWindow::ExchangeRecords(int write) {
    const std::string path = RecordsFilePath(kRecordsFileName);
    if (write == 0) {
        OutputDebugStringA(("Records file: " + path + "\n").c_str());
        ReadRecords(path.c_str(), bestTime, bestAccuracy);
    } else {
        WriteRecords(path.c_str(), bestTime, bestAccuracy);
    }
}

}  // namespace tovelmi
