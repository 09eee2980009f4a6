// SPDX-License-Identifier: MIT
// Table-driven: an option is one row (its name, how many operands it may take, what it does), so adding one
// is adding a row. The practice options are the game's own: they choose the kind of run and the game goes on.
#include "app/command_line.h"

#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "app/report_command.h"
#include "app/version.h"
#include "game/practice_choice.h"

namespace tovelmi {

namespace {

using Operands = std::span<const char* const>;

// One row of the option table. `HandleCommandLine` finds the row by exact name and calls `run`
// with the words after the option, and what `run` returns becomes the exit status of the process.
struct CommandLineOption {
    const char* name;
    // An upper bound only. A handler that needs a minimum checks it itself, as `RunClassReport`
    // does by returning 2 for fewer than two operands.
    int maxOperands;  // -1: any number
    int (*run)(Operands operands, std::FILE* out, std::FILE* err);
};

// Kept by hand, not built from `kOptions`: a new row or a changed limit has to be written here
// too. The 17 facts quoted for one table are 9 with it as first factor plus 9 as second, less the
// square counted twice.
constexpr char kUsage[] =
    "Usage: tovelmi [--help | --version | --report [FILE] | --tables LIST | --slowest [N]]\n"
    "       tovelmi --class-report OUT.html HISTORY...\n"
    "A times-tables drill: the 81 problems a x b for a and b from 1 to 9, in a fresh random order, timed.\n"
    "\n"
    "Keys:\n"
    "  Enter      on the title: start a run; on the results: back to the title\n"
    "  0-9        type the product, on the main row or the number pad (Num Lock on); the next problem\n"
    "             comes the moment the last two digits typed equal it, no Enter needed\n"
    "  Esc        during a run: leave it (it is not recorded); on the results: back to the title\n"
    "  Shift      on the title: show your record\n"
    "  Alt+Enter  full screen on and off\n"
    "  Any other key during a run clears the digits typed.\n"
    "\n"
    "Screens (they carry no labels):\n"
    "  play       top left: the problem solved last and its answer; below it the problem and what you\n"
    "             typed; top right: accuracy so far and problems solved; bottom right: time so far\n"
    "  results    top right: this run's accuracy; CLEAR! and this run's time; your record's accuracy\n"
    "             (HI) and time; New Score! when this run set the record\n"
    "\n"
    "Records: the best time and its accuracy are kept in Save.dat the moment a record is set: beside the\n"
    "program when its folder is writable, else in $XDG_DATA_HOME/tovelmi/ (~/.local/share/tovelmi/);\n"
    "on Windows in %LOCALAPPDATA%\\Tovelmi\\. Every solved problem is kept in History.csv beside it.\n"
    "\n"
    "  --report [FILE]  write a page of which facts are slow, from History.csv, to FILE; when not\n"
    "                   given, to practice-report.html beside History.csv, and open it in the browser\n"
    "  --class-report OUT.html HISTORY...\n"
    "                   write one page for a class from many learners' histories: each HISTORY is a\n"
    "                   file (the learner named by it without .csv, or by its folder when it is\n"
    "                   History.csv) or a folder of them\n"
    "\n"
    "Practice (the record is never set or changed by it; its rows go to History.csv as practice):\n"
    "  --tables LIST    every fact with one of the tables in LIST as either factor: 7 (17 facts),\n"
    "                   6,7,8 or 1-9 (all 81); tables from 1 to 9\n"
    "  --slowest [N]    the N facts (5 to 81, 20 when not given) with the highest median time over the\n"
    "                   last 10 runs of History.csv, those never solved first; all 81 with no history\n"
    "  Each run of the session is the same kind of practice, in a fresh order.\n"
    "\n"
    "Scale: the 256 x 64 picture is shown at a whole-number scale taken from the desktop's setting\n"
    "(GDK_SCALE or Xft.dpi / 96 on X11, the output scale on Wayland, DPI / 96 on Windows); a resized,\n"
    "maximised or full-screen window uses the largest whole-number scale that fits.\n"
    "\n"
    "Debugging: on Linux the processor report and the records file's path go to stderr only with\n"
    "TOVELMI_DEBUG=1 in the environment or under a debugger.\n";

int PrintHelp(Operands, std::FILE* out, std::FILE*) {
    std::fputs(kUsage, out);
    // The text may still sit in the stream's buffer after `fputs`, so the flush is what reveals an
    // output that cannot take it, and turns that into status 1.
    return std::fflush(out) == 0 ? 0 : 1;
}

int PrintVersion(Operands, std::FILE* out, std::FILE*) {
    std::fprintf(out, "tovelmi %s\n", kVersion);
    return std::fflush(out) == 0 ? 0 : 1;
}

int WriteReport(Operands operands, std::FILE* out, std::FILE* err) {
    // Null asks for the default file, which is also opened in the browser. An empty operand is not
    // the same: it is passed on, and `RunReport` refuses it as a path it cannot resolve.
    return RunReport(operands.empty() ? nullptr : operands[0], out, err);
}

int WriteClassReport(Operands operands, std::FILE* out, std::FILE* err) { return RunClassReport(operands, out, err); }

// Every row here ends the process after its handler. The practice options let the game go on, so
// they are kept out of the table and tested before it is searched.
constexpr CommandLineOption kOptions[] = {
    {"--help", 0, PrintHelp},
    {"--version", 0, PrintVersion},
    {"--report", 1, WriteReport},
    {"--class-report", -1, WriteClassReport},
};

constexpr char kTables[] = "--tables";
constexpr char kSlowest[] = "--slowest";

// Used twice: to send the line to `ChoosePractice`, and to keep `--slowest` from taking a
// following option as its count.
bool IsPracticeOption(const char* argument) {
    return std::strcmp(argument, kTables) == 0 || std::strcmp(argument, kSlowest) == 0;
}

CommandLineOutcome UsageError(std::FILE* err, const std::string& why) {
    std::fprintf(err, "tovelmi: %s (try 'tovelmi --help')\n", why.c_str());
    return {false, 2};
}

// --tables LIST or --slowest [N], one of them once.
CommandLineOutcome ChoosePractice(int argc, const char* const* argv, std::FILE* err) {
    // Filled in locally and handed over only after the whole line has been accepted, so a usage
    // error leaves the current choice as it was.
    PracticeChoice choice;
    for (int k = 1; k < argc; ++k) {
        const bool tables = std::strcmp(argv[k], kTables) == 0;
        // The first argument is already known to be a practice option, so this catches later ones:
        // `--tables 7 --help` is refused for its `--help`.
        if (!tables && std::strcmp(argv[k], kSlowest) != 0) {
            return UsageError(err, std::string("unknown argument '") + argv[k] + "'");
        }
        // `kind` doubles as the mark that an option was already seen. This relies on a fresh
        // `PracticeChoice` starting as `All`, and on both branches below setting another kind.
        if (choice.kind != PracticeKind::All) {
            return UsageError(err, choice.kind == (tables ? PracticeKind::Tables : PracticeKind::Slowest)
                                       ? std::string(argv[k]) + " given twice"
                                       : "--tables and --slowest cannot be given together");
        }
        if (tables) {
            if (k + 1 >= argc) return UsageError(err, "--tables needs a list of tables, such as 7 or 6,7,8");
            // Moves `k` onto the list, so that the loop's own step goes past it: with `--tables
            // 6,7`, `k` goes from 1 to 2 here, then to 3, which ends the loop.
            const std::string_view list = argv[++k];
            std::string_view bad;
            if (!ParseTables(list, choice.tables, bad)) {
                return UsageError(err, list.empty() ? "--tables needs a list of tables from 1 to 9, such as 7 or 6,7,8 or 1-9"
                                                    : "--tables: '" + std::string(bad) + "' is not a table from 1 to 9");
            }
            choice.kind = PracticeKind::Tables;
        } else {
            // The order of the tests matters: `k` advances only when a next word exists and is not
            // a practice option. A bare `--slowest` thus keeps the default count, and `--slowest
            // --tables 7` leaves `--tables` for the next turn, which reports the clash. After a
            // failed parse `k` already stands on the refused word, which the message quotes.
            if (k + 1 < argc && !IsPracticeOption(argv[k + 1]) && !ParseSlowestCount(argv[++k], choice.count)) {
                return UsageError(err, std::string("--slowest: '") + argv[k] + "' is not a number of facts from 5 to 81");
            }
            choice.kind = PracticeKind::Slowest;
        }
    }
    SetPracticeChoice(choice);
    return {true, 0};
}

}  // namespace

const char* UsageText() { return kUsage; }

CommandLineOutcome HandleCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    // Also covers an `argc` of 0, so below this point `argv[1]` exists and `argc - 2` cannot be
    // negative.
    if (argc <= 1) {
        SetPracticeChoice(PracticeChoice{});
        return {true, 0};
    }
    // Only the first argument is looked at: in `--report a.html --tables 7` the last two words
    // count as operands of `--report`, which then has too many.
    if (IsPracticeOption(argv[1])) return ChoosePractice(argc, argv, err);
    const Operands operands(argv + 2, static_cast<std::size_t>(argc - 2));
    for (const CommandLineOption& option : kOptions) {
        if (std::strcmp(argv[1], option.name) != 0) continue;
        // A negative maximum skips the check. `--version x` has one operand against a maximum of
        // 0, so it ends with status 2 and the handler is not run.
        if (option.maxOperands >= 0 && operands.size() > static_cast<std::size_t>(option.maxOperands)) {
            std::fprintf(err, "tovelmi: too many arguments for %s (try 'tovelmi --help')\n", option.name);
            return {false, 2};
        }
        // The game is not started even when the handler succeeds.
        return {false, option.run(operands, out, err)};
    }
    std::fprintf(err, "tovelmi: unknown argument '%s' (try 'tovelmi --help')\n", argv[1]);
    return {false, 2};
}

}  // namespace tovelmi
