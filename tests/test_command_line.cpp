// SPDX-License-Identifier: MIT
// The command line before the game: --help and --version print and end the process, anything else is a usage
// error with status 2, and no arguments at all go on to the game.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/practice_source.h"
#include "app/version.h"
#include "game/practice_choice.h"

namespace tovelmi {
namespace {

// What one call left behind: its returned outcome and the full text of both streams.
struct Captured {
    CommandLineOutcome outcome;
    std::string out;
    std::string err;
};

// Rewinds first, because the stream stands at its end after writing. It also closes the stream, so
// each one can be read only once; a file from tmpfile() is deleted at that point.
std::string Contents(std::FILE* file) {
    std::rewind(file);
    std::string text;
    // c is an int so that a byte of value 255 is not taken for EOF.
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
}

// Runs HandleCommandLine in this process with temporary files in place of the standard streams.
// The program name is put in front, so callers list only the real arguments and an empty list
// means argc = 1.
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

// One command line and everything it must produce. Both texts are compared whole, so an unexpected
// extra line fails as well.
struct Case {
    std::vector<const char*> arguments;
    bool runGame;
    int exitCode;
    std::string out;  // exact, or "*" for the usage text
    std::string err;
};

TEST(CommandLine, AnswersEachArgumentAsStated) {
    const std::string version = std::string("tovelmi ") + kVersion + "\n";
    // Matching is exact: a different case, an attached value or an empty string all count as
    // unknown arguments. With --help or --version in front, a second argument is reported as one
    // too many, even if it would be valid alone.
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
        // The brackets make an empty argument visible in the trace, as " []".
        for (const char* a : c.arguments) label += std::string(" [") + a + "]";
        SCOPED_TRACE("tovelmi" + label);
        const Captured got = RunCommandLine(c.arguments);
        EXPECT_EQ(got.outcome.runGame, c.runGame);
        EXPECT_EQ(got.outcome.exitCode, c.exitCode);
        EXPECT_EQ(got.out, c.out == "*" ? std::string(UsageText()) : c.out);
        EXPECT_EQ(got.err, c.err);
    }
}

// The practice options go on to the game with the kind of run chosen; a bad value is one line and status 2.
struct PracticeCase {
    // In tables, bit n stands for table n. The test compares tables only for the kind Tables and
    // count only for Slowest, so the values given in other rows carry no expectation.
    std::vector<const char*> arguments;
    PracticeKind kind;
    std::uint32_t tables;
    int count;
    std::string err;  // empty: the game runs
};

TEST(CommandLine, PracticeOptionsChooseTheRunOrSayWhatIsWrong) {
    // Bits 1 to 9 set and bit 0 clear: 1024 - 2 = 1022, the mask of the range 1-9.
    constexpr std::uint32_t kAll = 0x3FE;
    // Lists and ranges mix and repeats merge: "2,5-6,2" gives 4 + 32 + 64 = 100. Without a number
    // --slowest means 20, and both 5 and 81 are accepted. The message quotes the item at fault, so
    // "7," complains about the empty item after the comma. A number too large for 32 bits gets the
    // same message as 82.
    const PracticeCase cases[] = {
        {{"--tables", "7"}, PracticeKind::Tables, 1u << 7, 20, ""},
        {{"--tables", "6,7,8"}, PracticeKind::Tables, (1u << 6) | (1u << 7) | (1u << 8), 20, ""},
        {{"--tables", "1-9"}, PracticeKind::Tables, kAll, 20, ""},
        {{"--tables", "2,5-6,2"}, PracticeKind::Tables, (1u << 2) | (1u << 5) | (1u << 6), 20, ""},
        {{"--slowest"}, PracticeKind::Slowest, 0, 20, ""},
        {{"--slowest", "5"}, PracticeKind::Slowest, 0, 5, ""},
        {{"--slowest", "81"}, PracticeKind::Slowest, 0, 81, ""},
        {{"--tables", "0"}, PracticeKind::All, 0, 0, "tovelmi: --tables: '0' is not a table from 1 to 9 (try 'tovelmi --help')\n"},
        {{"--tables", "10"}, PracticeKind::All, 0, 0, "tovelmi: --tables: '10' is not a table from 1 to 9 (try 'tovelmi --help')\n"},
        {{"--tables", "x"}, PracticeKind::All, 0, 0, "tovelmi: --tables: 'x' is not a table from 1 to 9 (try 'tovelmi --help')\n"},
        {{"--tables", "7,"}, PracticeKind::All, 0, 0, "tovelmi: --tables: '' is not a table from 1 to 9 (try 'tovelmi --help')\n"},
        {{"--tables", "8-3"}, PracticeKind::All, 0, 0, "tovelmi: --tables: '8-3' is not a table from 1 to 9 (try 'tovelmi --help')\n"},
        {{"--tables", ""}, PracticeKind::All, 0, 0,
         "tovelmi: --tables needs a list of tables from 1 to 9, such as 7 or 6,7,8 or 1-9 (try 'tovelmi --help')\n"},
        {{"--tables"}, PracticeKind::All, 0, 0,
         "tovelmi: --tables needs a list of tables, such as 7 or 6,7,8 (try 'tovelmi --help')\n"},
        {{"--slowest", "3"}, PracticeKind::All, 0, 0,
         "tovelmi: --slowest: '3' is not a number of facts from 5 to 81 (try 'tovelmi --help')\n"},
        {{"--slowest", "82"}, PracticeKind::All, 0, 0,
         "tovelmi: --slowest: '82' is not a number of facts from 5 to 81 (try 'tovelmi --help')\n"},
        {{"--slowest", "-5"}, PracticeKind::All, 0, 0,
         "tovelmi: --slowest: '-5' is not a number of facts from 5 to 81 (try 'tovelmi --help')\n"},
        {{"--slowest", "99999999999"}, PracticeKind::All, 0, 0,
         "tovelmi: --slowest: '99999999999' is not a number of facts from 5 to 81 (try 'tovelmi --help')\n"},
        {{"--tables", "7", "--slowest"}, PracticeKind::All, 0, 0,
         "tovelmi: --tables and --slowest cannot be given together (try 'tovelmi --help')\n"},
        {{"--slowest", "--tables", "7"}, PracticeKind::All, 0, 0,
         "tovelmi: --tables and --slowest cannot be given together (try 'tovelmi --help')\n"},
        {{"--tables", "7", "--tables", "8"}, PracticeKind::All, 0, 0,
         "tovelmi: --tables given twice (try 'tovelmi --help')\n"},
        {{"--tables", "7", "8"}, PracticeKind::All, 0, 0, "tovelmi: unknown argument '8' (try 'tovelmi --help')\n"},
    };
    for (const PracticeCase& c : cases) {
        std::string label;
        for (const char* a : c.arguments) label += std::string(" [") + a + "]";
        SCOPED_TRACE("tovelmi" + label);
        // The choice outlives a call, so it is reset before each row. Otherwise a row expecting
        // PracticeKind::All could see what the row before it had chosen.
        SetPracticeChoice(PracticeChoice{});
        const Captured got = RunCommandLine(c.arguments);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, c.err);
        // An empty error text stands for success here, so the same field decides the expected
        // outcome and the exit code, 0 or 2.
        EXPECT_EQ(got.outcome.runGame, c.err.empty());
        EXPECT_EQ(got.outcome.exitCode, c.err.empty() ? 0 : 2);
        const PracticeChoice& chosen = CurrentPracticeChoice();
        // Rows with an error expect PracticeKind::All: a rejected command line must not leave half
        // of a choice behind, as in "--tables 7 --slowest", where the first option is valid by
        // itself.
        EXPECT_EQ(chosen.kind, c.kind);
        if (c.kind == PracticeKind::Tables) {
            EXPECT_EQ(chosen.tables, c.tables);
        }
        if (c.kind == PracticeKind::Slowest) {
            EXPECT_EQ(chosen.count, c.count);
        }
    }
    // No arguments: the plain game again, whatever was chosen before.
    SetPracticeChoice(PracticeChoice{PracticeKind::Slowest, 0, 9});
    EXPECT_TRUE(RunCommandLine({}).outcome.runGame);
    // Checks that the run without arguments cleared the Slowest choice set just before, instead of
    // merely letting the game start.
    EXPECT_EQ(CurrentPracticeChoice().kind, PracticeKind::All);
}

// A front end's source of the kind of each run, asked whenever the game asks; a text beyond the buffer is cut
// and so is no choice.
void SourceOfTables(char* out, int size) { std::snprintf(out, static_cast<std::size_t>(size), "tables 7,8"); }
// The text has the form of a kind followed by its value, so this one must be read as kind Slowest
// with count 30.
void SourceOfSlowest(char* out, int size) { std::snprintf(out, static_cast<std::size_t>(size), "slowest 30"); }
// Fills all of the buffer and writes no terminating zero: "slowest " takes the first 8 characters
// and every later one is a 5. The caller must therefore find the end by size and not by looking
// for a zero.
void SourceTooLong(char* out, int size) {
    for (int k = 0; k < size; ++k) out[k] = k < 8 ? "slowest "[k] : '5';
}

TEST(CommandLine, PracticeTextSourceIsAskedForEachChoice) {
    // With a source installed the choice comes from its text, not from SetPracticeChoice, which is
    // not called until the end of this test. Changing the source changes the next answer at once.
    UsePracticeTextSource(&SourceOfTables);
    EXPECT_EQ(CurrentPracticeChoice().kind, PracticeKind::Tables);
    EXPECT_EQ(CurrentPracticeChoice().tables, (1u << 7) | (1u << 8));
    UsePracticeTextSource(&SourceOfSlowest);
    EXPECT_EQ(CurrentPracticeChoice().kind, PracticeKind::Slowest);
    EXPECT_EQ(CurrentPracticeChoice().count, 30);
    UsePracticeTextSource(&SourceTooLong);
    // The cut text starts like a valid one, so this shows that it is dropped as a whole and not
    // read as a shortened number.
    EXPECT_EQ(CurrentPracticeChoice().kind, PracticeKind::All);
    // The source is shared by the whole process. It is removed and the stored choice reset so that
    // tests run later see the plain game again.
    UsePracticeTextSource(nullptr);
    SetPracticeChoice(PracticeChoice{});
    EXPECT_EQ(CurrentPracticeChoice().kind, PracticeKind::All);
}

TEST(CommandLine, UsageNamesKeysRecordsAndScale) {
    const std::string usage = UsageText();
    // The synopsis is compared character by character, including the indent of its second line, so
    // a new option has to be added here too.
    EXPECT_TRUE(usage.starts_with(
        "Usage: tovelmi [--help | --version | --report [FILE] | --tables LIST | --slowest [N]]\n       tovelmi --class-report OUT.html HISTORY...\n"));
    // Words that the help must contain somewhere: keys, the figures shown, the places of the save
    // file and the source of the scale on each system. Order and wording around them are free.
    for (const char* needed : {"Enter", "0-9", "number pad", "Esc", "Shift", "Alt+Enter", "accuracy so far",
                               "problems solved", "New Score!", "Save.dat", "$XDG_DATA_HOME/tovelmi/",
                               "~/.local/share/tovelmi/", "%LOCALAPPDATA%\\Tovelmi\\", "GDK_SCALE", "Xft.dpi / 96",
                               "output scale", "DPI / 96", "largest whole-number scale"}) {
        EXPECT_NE(usage.find(needed), std::string::npos) << "the usage does not mention " << needed;
    }
    // Short enough for a terminal: no line wider than 100 columns.
    std::size_t start = 0;
    // Walks from newline to newline, so end - start is the length of a line without its line end.
    // It counts bytes, which equal columns as long as the text is plain ASCII.
    for (std::size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 100u) << usage.substr(start, end - start);
    }
}

}  // namespace
}  // namespace tovelmi
