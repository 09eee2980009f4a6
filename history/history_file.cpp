// SPDX-License-Identifier: MIT
// The history file's operations over the platform's file calls. Every change writes a temporary file and moves
// it over the old one, as the records' save does, so a kill leaves the file with the run or without it.
#include "history/history_file.h"

#include <cstdio>
#include <set>
#include <string_view>

#include "platform/platform.h"

namespace tovelmi {

namespace {

// The system's words for the last error the platform reported.
std::string SystemErrorText() {
    const DWORD code = GetLastError();
    char text[512];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string why = length > 0 ? std::string(text, length) : std::string();
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
    return why.empty() ? "error " + std::to_string(code) : why;
}

std::string Literal(const std::string& path) { return kLiteralPathPrefix + path; }

}  // namespace

std::string HistoryPath() { return RecordsFolderFile(kHistoryFileName); }

namespace {

// Replaces the file at path with text, atomically; a file the user made read-only stays as it is.
int ReplaceWithText(const std::string& path, const std::string& text, std::string& why) {
    std::string shown;
    std::string reason;
    if (ReplaceUserFile(path.c_str(), text.data(), text.size(), shown, reason)) return 1;
    if (GetLastError() == ERROR_FILE_READ_ONLY) {
        why = "the history file " + shown + " is read-only; it is left as it is";
    } else {
        why = "cannot replace " + shown + ": " + reason;
    }
    return 0;
}

// The whole runs of the newest kHistoryKept bytes of text, behind the header. The first line of a part taken
// from inside the text is a piece of a line: the parse skips it, and with it the rest of its run.
std::string KeepNewestRuns(std::string_view text) {
    if (text.size() > kHistoryKept) text.remove_prefix(text.size() - kHistoryKept);
    std::string kept(kHistoryHeader);
    for (const PracticeRun& run : ParseHistory(text).runs) kept += FormatRun(run);
    return kept;
}

// The file's newest kHistoryLimit bytes, in a buffer sized to the file; found is false when there is no file.
// 0 when it cannot be read or is not a plain file. A file that grew between the measure and the read is read
// again, so a file within the bound is always read whole.
int ReadTail(const std::string& path, std::string& text, std::uint64_t& size, bool& found, std::string& why) {
    text.clear();
    size = 0;
    found = true;
    DWORD got = 0;
    std::uint64_t wanted = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        text.resize(static_cast<std::size_t>(wanted));
        if (!ReadFileTail(Literal(path).c_str(), text.data(), static_cast<DWORD>(wanted), &got, &size)) {
            text.clear();
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                found = false;
                return 1;
            }
            const DWORD attributes = GetFileAttributesA(Literal(path).c_str());
            why = "cannot read " + path + ": " +
                  (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                       ? std::string("it is a folder")
                       : SystemErrorText());
            return 0;
        }
        text.resize(got);
        const std::uint64_t needed = size < kHistoryLimit ? size : kHistoryLimit;
        if (got >= needed) return 1;
        wanted = needed;
    }
    text.clear();
    why = "cannot read " + path + ": it keeps changing";
    return 0;
}

}  // namespace

// The file is never written in place: the old text with the run after it goes to a temporary file that then
// replaces it, so a kill at any moment leaves either the old file or the new one. (A single write() appended
// to the file is not enough: a kill arriving while the kernel copies the block stops the copy at a page
// boundary, and half a run stays in the file.)
int AppendRun(const std::string& path, const PracticeRun& run, std::string& why) {
    const std::string block = FormatRun(run);
    if (block.empty()) return 1;
    if (path.empty()) {
        why = "no folder for the history";
        return 0;
    }
    std::string text;
    std::uint64_t size = 0;
    bool found = false;
    if (!ReadTail(path, text, size, found, why)) return 0;
    // A last line cut short (no line feed) is not part of the history: the reader skips it, so it goes. Ended
    // by the run's lines it would be read, and a cut line that happens to look whole would become a run.
    if (!text.empty() && text.back() != '\n') text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    if (text.empty()) text = kHistoryHeader;
    text += block;
    // A file past its bound (or larger than what was read of it) keeps only its newest whole runs.
    if (size > kHistoryLimit || text.size() > kHistoryLimit) text = KeepNewestRuns(text);
    return ReplaceWithText(path, text, why);
}

std::string ReadHistoryText(const std::string& path, bool& found) {
    found = false;
    std::string text;
    if (path.empty()) return text;
    char probe = 0;
    DWORD got = 0;
    std::uint64_t size = 0;
    if (!ReadFileTail(Literal(path).c_str(), &probe, 0, &got, &size)) return text;
    found = true;
    const std::uint32_t wanted = size < kHistoryReadLimit ? static_cast<std::uint32_t>(size) : kHistoryReadLimit;
    text.resize(wanted);
    if (!ReadFileTail(Literal(path).c_str(), text.data(), wanted, &got, &size)) got = 0;
    text.resize(got);
    return text;
}

// The same failure at every run end (a folder or a pipe where the file should be, a read-only file) is told
// once in the life of the process.
void RecordRun(const PracticeRun& run) {
    static std::set<std::string> said;
    std::string why;
    const std::string path = HistoryPath();
    if (!AppendRun(path, run, why) && said.insert(why).second) {
        OutputDebugStringA(("History not written: " + why + "\n").c_str());
    }
}

}  // namespace tovelmi
