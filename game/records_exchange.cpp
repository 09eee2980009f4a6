// The game window's records exchange: read at the end of construction, written at the start of destruction.
#include "game/game_window.h"
#include "records/record_store.h"

namespace tovelmi {

void GameWindow::ExchangeRecords(int write) {
    if (write == 0) {
        ReadRecords(kRecordsFileName, bestTime, bestAccuracy);
    } else {
        WriteRecords(kRecordsFileName, bestTime, bestAccuracy);
    }
}

}  // namespace tovelmi
