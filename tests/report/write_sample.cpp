// SPDX-License-Identifier: MIT
// Writes the scripted history and its report into a folder: History.csv and report.html, for the check in a
// real browser and the README's picture.
#include <cstdio>
#include <fstream>
#include <string>

#include "report/practice_report.h"
#include "report/scripted_history.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string history = tovelmi::scripted::ScriptedHistory();
    std::ofstream(folder + "/History.csv", std::ios::binary) << history;
    std::ofstream(folder + "/report.html", std::ios::binary) << tovelmi::MakeReport(history);
    return 0;
}
