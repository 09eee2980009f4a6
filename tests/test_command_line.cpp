// SPDX-License-Identifier: MIT
// The command line before the game: --help and --version print and end the process, anything else is a usage
// error with status 2, and no arguments at all go on to the game.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/version.h"

namespace tovelmi {
namespace {

struct Captured {
    CommandLineOutcome outcome;
    std::string out;
    std::string err;
};

std::string Contents(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
}

Captured RunCommandLine(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "tovelmi");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Captured c;
    c.outcome = HandleCommandLine(static_cast<int>(arguments.size()), arguments.data(), out, err);
    c.out = Contents(out);
    c.err = Contents(err);
    return c;
}

struct Case {
    std::vector<const char*> arguments;
    bool runGame;
    int exitCode;
    std::string out;  // exact, or "*" for the usage text
    std::string err;
};

TEST(CommandLine, AnswersEachArgumentAsStated) {
    const std::string version = std::string("tovelmi ") + kVersion + "\n";
    const Case cases[] = {
        {{}, true, 0, "", ""},
        {{"--help"}, false, 0, "*", ""},
        {{"--version"}, false, 0, version, ""},
        {{"-h"}, false, 2, "", "tovelmi: unknown argument '-h' (try 'tovelmi --help')\n"},
        {{"--Help"}, false, 2, "", "tovelmi: unknown argument '--Help' (try 'tovelmi --help')\n"},
        {{"--help=1"}, false, 2, "", "tovelmi: unknown argument '--help=1' (try 'tovelmi --help')\n"},
        {{""}, false, 2, "", "tovelmi: unknown argument '' (try 'tovelmi --help')\n"},
        {{"Save.dat"}, false, 2, "", "tovelmi: unknown argument 'Save.dat' (try 'tovelmi --help')\n"},
        {{"--version", "x"}, false, 2, "", "tovelmi: too many arguments for --version (try 'tovelmi --help')\n"},
        {{"--help", "--version"}, false, 2, "", "tovelmi: too many arguments for --help (try 'tovelmi --help')\n"},
        {{"--report", "a.html", "b.html"}, false, 2, "",
         "tovelmi: too many arguments for --report (try 'tovelmi --help')\n"},
        {{"--class-report"}, false, 2, "",
         "tovelmi: --class-report needs OUT.html and at least one HISTORY (try 'tovelmi --help')\n"},
        {{"--class-report", "class.html"}, false, 2, "",
         "tovelmi: --class-report needs OUT.html and at least one HISTORY (try 'tovelmi --help')\n"},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const char* a : c.arguments) label += std::string(" [") + a + "]";
        SCOPED_TRACE("tovelmi" + label);
        const Captured got = RunCommandLine(c.arguments);
        EXPECT_EQ(got.outcome.runGame, c.runGame);
        EXPECT_EQ(got.outcome.exitCode, c.exitCode);
        EXPECT_EQ(got.out, c.out == "*" ? std::string(UsageText()) : c.out);
        EXPECT_EQ(got.err, c.err);
    }
}

TEST(CommandLine, UsageNamesKeysRecordsAndScale) {
    const std::string usage = UsageText();
    EXPECT_TRUE(usage.starts_with(
        "Usage: tovelmi [--help | --version | --report [FILE] | --class-report OUT.html HISTORY...]\n"));
    for (const char* needed : {"Enter", "0-9", "number pad", "Esc", "Shift", "Alt+Enter", "accuracy so far",
                               "problems solved", "New Score!", "Save.dat", "$XDG_DATA_HOME/tovelmi/",
                               "~/.local/share/tovelmi/", "%LOCALAPPDATA%\\Tovelmi\\", "GDK_SCALE", "Xft.dpi / 96",
                               "output scale", "DPI / 96", "largest whole-number scale"}) {
        EXPECT_NE(usage.find(needed), std::string::npos) << "the usage does not mention " << needed;
    }
    // Short enough for a terminal: no line wider than 100 columns.
    std::size_t start = 0;
    for (std::size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 100u) << usage.substr(start, end - start);
    }
}

}  // namespace
}  // namespace tovelmi
