// SPDX-License-Identifier: MIT
// The game window's records exchange: read at the end of construction, written whenever a new record is
// set and at the start of destruction. The file lives in the folder the platform names for the program's
// own files (it picks that folder once); the load says on the debugger channel which file that is.
#include "game/game_window.h"
#include "records/record_store.h"

#include <string>

namespace tovelmi {

namespace {

// The caption the window had before a failed save changed it; empty while it shows its own.
std::string ownCaption;

}  // namespace

// A save that fails tells the player in the window's caption ("record not saved: " and why) until the
// results are left; the record is saved again at shutdown all the same.
void GameWindow::ExchangeRecords(int write) {
    const std::string path = RecordsFilePath(kRecordsFileName);
    if (write == 0) {
        OutputDebugStringA(("Records file: " + path + "\n").c_str());
        const std::string readFrom = RecordsFileToRead(kRecordsFileName);
        if (readFrom != path) OutputDebugStringA(("Records read from " + readFrom + "\n").c_str());
        ReadRecords(readFrom.c_str(), bestTime, bestAccuracy);
        return;
    }
    std::string problem;
    if (WriteRecords(path.c_str(), bestTime, bestAccuracy, &problem) || problem.empty() || hwnd == nullptr) return;
    char caption[256];
    if (ownCaption.empty() && GetWindowTextA(hwnd, caption, sizeof caption) > 0) ownCaption = caption;
    SetWindowTextA(hwnd, (ownCaption.empty() ? "record not saved: " : ownCaption + " - record not saved: ")
                             .append(problem)
                             .c_str());
}

void GameWindow::ClearSaveProblem() {
    if (ownCaption.empty() || hwnd == nullptr) return;
    SetWindowTextA(hwnd, ownCaption.c_str());
    ownCaption.clear();
}

}  // namespace tovelmi
