// SPDX-License-Identifier: MIT
// Fuzz target: the practice history's reading on a History.csv of arbitrary bytes: the file read back as it
// is, the parse, and a run appended to it. Checked: what is read is the file's bytes; every run the parse
// keeps is whole and comes back the same when its lines are written and parsed again; the append keeps every
// run the file had (the file stays within its bound here) and adds the new one after them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "history/history_file.h"
#include "history/practice_history.h"
#include "platform/headless/headless.h"

namespace {

char folderPath[64];

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "history reader: %s\n", what);
    std::abort();
}

void RemoveFolder() {
    if (chdir("/") != 0) return;
    const std::string folder = folderPath;
    std::remove((folder + "/History.csv").c_str());
    rmdir(folder.c_str());
}

bool SameRun(const tovelmi::PracticeRun& a, const tovelmi::PracticeRun& b) {
    if (a.start != b.start || a.finished != b.finished || a.problems.size() != b.problems.size()) return false;
    for (std::size_t i = 0; i < a.problems.size(); ++i) {
        const auto& p = a.problems[i];
        const auto& q = b.problems[i];
        if (p.index != q.index || p.firstFactor != q.firstFactor || p.secondFactor != q.secondFactor ||
            p.milliseconds != q.milliseconds || p.keys != q.keys) {
            return false;
        }
    }
    return true;
}

tovelmi::PracticeRun NewRun() {
    tovelmi::PracticeRun run;
    run.start = tovelmi::FormatRunStart(2030, 1, 2, 3, 4, 5, 6);
    run.problems.push_back(tovelmi::SolvedProblem{0, 7, 8, 1234, "56"});
    run.problems.push_back(tovelmi::SolvedProblem{1, 2, 3, 800, "6"});
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char inMemory[] = "/dev/shm/tovelmi-fuzz-history-XXXXXX";
    char onDisk[] = "/tmp/tovelmi-fuzz-history-XXXXXX";
    char* folder = mkdtemp(inMemory);
    if (folder == nullptr) folder = mkdtemp(onDisk);
    if (folder == nullptr || chdir(folder) != 0) std::abort();
    std::snprintf(folderPath, sizeof folderPath, "%s", folder);
    std::atexit(RemoveFolder);
    tovelmi::headless::Reset();
    tovelmi::headless::SetRecordsDirectory(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = tovelmi::HistoryPath();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    if (std::fclose(out) != 0) std::abort();

    bool found = false;
    const std::string text = tovelmi::ReadHistoryText(path, found);
    if (!found || text != bytes) Fail("the file was not read as it is");

    const tovelmi::PracticeHistory parsed = tovelmi::ParseHistory(text);
    std::string again(tovelmi::kHistoryHeader);
    for (const tovelmi::PracticeRun& run : parsed.runs) {
        if (run.problems.empty()) Fail("a run without a solved problem was kept");
        // A practice asks the facts it chose; a whole run asks all 81.
        if (run.finished && !run.practice && run.problems.size() != 81) {
            Fail("a finished run without its 81 problems was kept");
        }
        again += tovelmi::FormatRun(run);
    }
    const tovelmi::PracticeHistory reparsed = tovelmi::ParseHistory(again);
    if (reparsed.skippedLines != 0 || reparsed.runs.size() != parsed.runs.size()) Fail("kept runs do not parse again");
    for (std::size_t i = 0; i < parsed.runs.size(); ++i) {
        if (!SameRun(parsed.runs[i], reparsed.runs[i])) Fail("a kept run changed when written and parsed again");
    }

    std::string why;
    if (!tovelmi::AppendRun(path, NewRun(), why)) Fail(("the append failed: " + why).c_str());
    const tovelmi::PracticeHistory appended = tovelmi::ParseHistory(tovelmi::ReadHistoryText(path, found));
    if (appended.runs.size() < parsed.runs.size() + 1) Fail("the append lost a run");
    const tovelmi::PracticeRun& last = appended.runs.back();
    if (!SameRun(last, NewRun())) Fail("the appended run is not the last one");
    for (std::size_t i = 0; i < parsed.runs.size(); ++i) {
        if (!SameRun(parsed.runs[i], appended.runs[appended.runs.size() - 1 - parsed.runs.size() + i])) {
            Fail("the append changed an earlier run");
        }
    }
    return 0;
}
