// SPDX-License-Identifier: MIT
// The report commands. Paths given are resolved against the folder the command was typed in. The practice
// report's history is looked up where the game keeps it, without making that folder: a report asked for
// before any play leaves nothing behind there. Every failure is told with its reason and ends with status 1.
#include "app/report_command.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/start_up.h"
#include "history/history_file.h"
#include "platform/platform.h"
#include "report/class_report.h"
#include "report/no_practice_page.h"
#include "report/practice_report.h"

namespace tovelmi {

namespace {

namespace fs = std::filesystem;

std::string FullPath(const char* name) {
    std::vector<char> buffer(MAX_PATH + 1);
    DWORD length = GetFullPathNameA(name, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFullPathNameA(name, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    }
    if (length == 0 || length >= buffer.size()) return std::string();
    return std::string(buffer.data(), length);
}

std::string SystemErrorText(DWORD code) {
    char text[512];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string why = length > 0 ? std::string(text, length) : std::string();
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ' || why.back() == '.')) {
        why.pop_back();
    }
    return why.empty() ? "error " + std::to_string(code) : why;
}

// The standard library's streams report through errno, not through the platform's last error.
std::string StreamErrorText(int error) {
    return error != 0 ? std::string(std::strerror(error)) : std::string("the data did not reach the file");
}

// Why a path that could not be read as a file is not one, or the platform's reason.
std::string ReadProblem(const std::string& path, DWORD error) {
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    if (!code) {
        switch (status.type()) {
            case fs::file_type::directory: return "it is a folder, not a file";
            case fs::file_type::fifo: return "it is a named pipe, not a file";
            case fs::file_type::character:
            case fs::file_type::block: return "it is a device, not a file";
            case fs::file_type::socket: return "it is a socket, not a file";
            default: break;
        }
    }
    return SystemErrorText(error);
}

// Reads a history file through the program's own tail reader. An empty `problem` and the text, or the reason
// it could not be read; `missing` tells a file that is not there at all.
struct HistoryRead {
    std::string text;
    std::string problem;
    bool missing = false;
};

HistoryRead ReadHistory(const std::string& path) {
    HistoryRead read;
    const std::string prefixed = kLiteralPathPrefix + path;
    char probe = 0;
    DWORD got = 0;
    std::uint64_t size = 0;
    if (!ReadFileTail(prefixed.c_str(), &probe, 0, &got, &size)) {
        const DWORD error = GetLastError();
        read.missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        read.problem = read.missing ? "there is no such file" : ReadProblem(path, error);
        return read;
    }
    bool found = false;
    read.text = ReadHistoryText(path, found);  // it puts the literal prefix before the path itself
    return read;
}

// Writes the page; on failure the reason is in `why`.
bool WritePage(const std::string& target, const std::string& page, std::string& why) {
    const std::string prefixed = kLiteralPathPrefix + target;
    std::FILE* file = OpenFile(prefixed.c_str(), "wb");
    if (file == nullptr) {
        why = ReadProblem(target, GetLastError());
        return false;
    }
    errno = 0;
    bool ok = std::fwrite(page.data(), 1, page.size(), file) == page.size() && std::fflush(file) == 0;
    int error = ok ? 0 : errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) why = StreamErrorText(error);
    return ok;
}

// Prints the path of the page; false (and said on err) when the standard output cannot take it.
bool PrintPath(const std::string& path, std::FILE* out, std::FILE* err) {
    errno = 0;
    const bool ok = std::fprintf(out, "%s\n", path.c_str()) >= 0 && std::fflush(out) == 0 && !std::ferror(out);
    if (!ok) {
        std::fprintf(err, "tovelmi: the report is written, but its path could not be printed: %s\n",
                     StreamErrorText(errno).c_str());
    }
    return ok;
}

// A folder the platform names (with its trailing separator), asked again with room for a deep one; empty
// where there is none.
std::string PlatformFolder(DWORD (*ask)(DWORD, char*)) {
    char folder[MAX_PATH + 1];
    DWORD length = ask(sizeof folder, folder);
    if (length == 0) return std::string();
    if (length < sizeof folder) return std::string(folder, length);
    std::vector<char> longer(length);
    length = ask(length, longer.data());
    return length == 0 || length >= longer.size() ? std::string() : std::string(longer.data(), length);
}

std::string ProgramFolder() { return PlatformFolder(FindRecordsDirectory); }

// Before any play the line printed reaches nobody who asked from the desktop: a page that says the same is
// opened in the browser. It is put in a folder private to the user, so that no folder of the program's is
// made just to say there is nothing; where there is no such folder, or no browser, the line is all.
void ShowNoPracticePage() {
    const std::string folder = PlatformFolder(GetUserTemporaryDirectory);
    if (folder.empty()) return;
    const std::string page = folder + kNoPracticePageName;
    const std::string text = RenderNoPracticeDocument();
    if (!ReplaceWithNewFile(page.c_str(), text.data(), text.size())) return;
    const auto opened = reinterpret_cast<std::uintptr_t>(
        ShellExecuteA(nullptr, "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (opened <= 32) DeleteFileA((kLiteralPathPrefix + page).c_str());
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA((kLiteralPathPrefix + path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool EndsWithCsv(const std::string& name) {
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return end == ".csv";
}

// A folder's histories: its .csv files, and the History.csv of each folder in it, in the order of their names.
std::vector<std::string> HistoriesIn(const std::string& folder, std::string& problem) {
    std::vector<std::string> found;
    std::error_code code;
    fs::directory_iterator entries(folder, code);
    if (code) {
        problem = code.message();
        return found;
    }
    for (const fs::directory_entry& entry : entries) {
        const std::string path = entry.path().string();
        const std::string name = entry.path().filename().string();
        std::error_code kind;
        if (entry.is_directory(kind)) {
            const std::string inner = (entry.path() / kHistoryFileName).string();
            std::error_code exists;
            if (fs::exists(inner, exists)) found.push_back(inner);
        } else if (EndsWithCsv(name)) {
            found.push_back(path);
        }
    }
    std::sort(found.begin(), found.end());
    if (found.empty()) problem = "a folder with no history files in it";
    return found;
}

}  // namespace

int RunReport(const char* outputPath, std::FILE* out, std::FILE* err) {
    const bool named = outputPath != nullptr;
    std::string target;
    if (named) {
        target = outputPath[0] != '\0' ? FullPath(outputPath) : std::string();
        if (target.empty()) {
            std::fprintf(err, "tovelmi: cannot resolve the report's path '%s'\n", outputPath);
            return 1;
        }
    }
    const char* module = ModuleDirectory(GetModuleHandleA(nullptr));
    if (module[0] != '\0') SetCurrentDirectoryA(module);

    const std::string folder = ProgramFolder();
    if (folder.empty()) {
        std::fprintf(err, "tovelmi: there is no folder for the program's files (no home folder?)\n");
        return 1;
    }
    const std::string historyPath = folder + kHistoryFileName;
    const HistoryRead history = ReadHistory(historyPath);
    if (!history.missing && !history.problem.empty()) {
        std::fprintf(err, "tovelmi: cannot read the practice history %s: %s\n", historyPath.c_str(),
                     history.problem.c_str());
        return 1;
    }
    if (!named) {
        if (history.missing && !IsFolder(folder)) {
            // Nothing has been played here: no folder is made just to say so.
            std::fprintf(out, "No practice history yet: there is no %s. Play a run and ask again.\n",
                         historyPath.c_str());
            const bool printed = std::fflush(out) == 0;
            ShowNoPracticePage();
            return printed ? 0 : 1;
        }
        target = folder + kDefaultReportName;
    }

    const PracticeHistory parsed = ParseHistory(history.text);
    std::string why;
    if (!WritePage(target, RenderReportDocument(SummariseHistory(parsed)), why)) {
        std::fprintf(err, "tovelmi: cannot write the report to %s: %s\n", target.c_str(), why.c_str());
        return 1;
    }
    if (parsed.runs.empty()) {
        std::fprintf(out, "No practice history yet (%s): the report says so.\n",
                     history.missing ? "no History.csv beside the records" : "no whole run in History.csv");
    }
    // Opened even when the path could not be printed: from a desktop's action nobody reads the output.
    const bool printed = PrintPath(target, out, err);
    if (!named) {
        const auto opened = reinterpret_cast<std::uintptr_t>(
            ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (opened <= 32) {
            // ShellExecute's own codes: 31 no program for the file's kind; 2, 3, 5 and 8 as the system's errors.
            const std::string why = opened == 31 ? std::string("no program is set to open web pages")
                                    : opened == 2 || opened == 3 || opened == 5 || opened == 8
                                        ? SystemErrorText(static_cast<DWORD>(opened))
                                        : "the desktop could not start a browser (code " + std::to_string(opened) + ")";
            std::fprintf(err, "tovelmi: the report is written, but could not be opened in a browser: %s\n",
                         why.c_str());
        }
    }
    return printed ? 0 : 1;
}

int RunClassReport(std::span<const char* const> operands, std::FILE* out, std::FILE* err) {
    if (operands.size() < 2) {
        std::fprintf(err, "tovelmi: --class-report needs OUT.html and at least one HISTORY (try 'tovelmi --help')\n");
        return 2;
    }
    const std::string target = operands[0][0] != '\0' ? FullPath(operands[0]) : std::string();
    if (target.empty()) {
        std::fprintf(err, "tovelmi: cannot resolve the report's path '%s'\n", operands[0]);
        return 1;
    }
    // Each file is read and summed up before the next is read: one history's text in memory at a time.
    std::vector<LearnerSummary> learners;
    auto add = [&](const std::string& given, const std::string& path) {
        LearnerFile learner;
        learner.name = LearnerName(given);
        HistoryRead read = ReadHistory(path);
        learner.text = std::move(read.text);
        learner.unreadable = read.problem;
        if (!read.problem.empty()) std::fprintf(err, "tovelmi: %s: %s\n", given.c_str(), read.problem.c_str());
        learners.push_back(SummariseLearner(learner));
    };
    for (const char* operand : operands.subspan(1)) {
        const std::string given = operand;
        const std::string path = given.empty() ? given : FullPath(operand);
        if (path.empty() || !IsFolder(path)) {
            add(given, path.empty() ? given : path);
            continue;
        }
        std::string problem;
        const std::vector<std::string> inside = HistoriesIn(path, problem);
        if (inside.empty()) {
            learners.push_back(SummariseLearner(LearnerFile{LearnerName(given), std::string(), problem}));
            std::fprintf(err, "tovelmi: %s: %s\n", given.c_str(), problem.c_str());
        }
        for (const std::string& file : inside) add(file, file);
    }
    std::string why;
    if (!WritePage(target, RenderClassReportDocument(SummariseLearners(std::move(learners))), why)) {
        std::fprintf(err, "tovelmi: cannot write the class report to %s: %s\n", target.c_str(), why.c_str());
        return 1;
    }
    return PrintPath(target, out, err) ? 0 : 1;
}

}  // namespace tovelmi
