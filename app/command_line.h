// SPDX-License-Identifier: MIT
// The program's command line, handled before any display is opened: with no arguments the game runs; each
// option of the table in command_line.cpp prints something and ends the process; anything else is a usage
// error (exit status 2).
#pragma once

#include <cstdio>

namespace tovelmi {

struct CommandLineOutcome {
    bool runGame;  // true: go on to WinMain; false: end with `exitCode`
    int exitCode;
};

// `argc` and `argv` as the process received them (argv[0] the program). Output of an option goes to `out`,
// usage errors to `err`.
CommandLineOutcome HandleCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// The usage text of --help.
const char* UsageText();

}  // namespace tovelmi
