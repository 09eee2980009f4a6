// SPDX-License-Identifier: MIT
// The report command: the output path is resolved against the folder it was given in, then the working
// directory moves to the executable's folder as start-up does, so the history is found where the game keeps it.
#include "app/report_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/start_up.h"
#include "history/history_file.h"
#include "platform/platform.h"
#include "report/practice_report.h"

namespace tovelmi {

namespace {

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

}  // namespace

int RunReport(const char* outputPath) {
    const char* name = outputPath != nullptr && outputPath[0] != '\0' ? outputPath : kDefaultReportName;
    const std::string target = FullPath(name);
    if (target.empty()) {
        std::fprintf(stderr, "tovelmi: cannot resolve the report's path %s\n", name);
        return 1;
    }
    const char* folder = ModuleDirectory(GetModuleHandleA(nullptr));
    if (folder[0] != '\0') SetCurrentDirectoryA(folder);

    const std::string historyPath = HistoryPath();
    bool found = false;
    const std::string history = ReadHistoryText(historyPath, found);
    const PracticeHistory parsed = ParseHistory(history);
    const std::string page = RenderReportDocument(SummariseHistory(parsed));

    const std::string prefixed = kLiteralPathPrefix + target;
    std::FILE* file = OpenFile(prefixed.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok) {
        ok = std::fwrite(page.data(), 1, page.size(), file) == page.size();
        ok = std::fclose(file) == 0 && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "tovelmi: cannot write the report to %s (error %u)\n", target.c_str(),
                     static_cast<unsigned>(GetLastError()));
        return 1;
    }
    if (parsed.runs.empty()) {
        std::printf("No practice history yet (%s): the report says so.\n",
                    found ? "no whole run in it" : "no History.csv beside the records");
    }
    std::printf("%s\n", target.c_str());
    return 0;
}

std::string RenderHistoryReportSection() {
    bool found = false;
    const std::string history = ReadHistoryText(HistoryPath(), found);
    return RenderReportSection(SummariseHistory(ParseHistory(history)));
}

bool IsHistoryPath(const char* path) {
    static const std::string history = HistoryPath();
    return path != nullptr && !history.empty() && history == path;
}

}  // namespace tovelmi
