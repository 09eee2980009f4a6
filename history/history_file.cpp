// SPDX-License-Identifier: MIT
// The history file's operations over the platform's file calls. Every change writes a temporary file and moves
// it over the old one, as the records' save does, so a kill leaves the file with the run or without it.
#include "history/history_file.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tovelmi {

namespace {

std::string ErrorText(const char* what, const std::string& path) {
    char code[32];
    std::snprintf(code, sizeof code, " (error %u)", static_cast<unsigned>(GetLastError()));
    return std::string(what) + " " + path + code;
}

}  // namespace

std::string HistoryPath() {
    char folder[MAX_PATH + 1];
    DWORD length = GetRecordsDirectory(sizeof folder, folder);
    std::string path;
    if (length == 0) return path;
    if (length >= sizeof folder) {
        std::vector<char> longer(length);
        length = GetRecordsDirectory(length, longer.data());
        if (length == 0 || length >= longer.size()) return path;
        path.assign(longer.data(), length);
    } else {
        path.assign(folder, length);
    }
    return kLiteralPathPrefix + path + kHistoryFileName;
}

namespace {

// Writes text to a temporary file beside path, flushes it to the disk and moves it over path.
int ReplaceWithText(const std::string& path, const std::string& text, std::string& why) {
    const std::string temporary = path + ".tmp";
    std::FILE* file = OpenFile(temporary.c_str(), "wb");
    if (file == nullptr) {
        why = ErrorText("cannot write", temporary);
        return 0;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = FlushFileToDisk(file) && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok) ok = ReplaceFileWith(temporary.c_str(), path.c_str()) != 0;
    if (!ok) {
        why = ErrorText("cannot replace", path);
        DeleteFileA(temporary.c_str());
        return 0;
    }
    return 1;
}

// The whole runs of the newest kHistoryKept bytes of text, behind the header. The first line of a part taken
// from inside the text is a piece of a line: the parse skips it, and with it the rest of its run.
std::string KeepNewestRuns(std::string_view text) {
    if (text.size() > kHistoryKept) text.remove_prefix(text.size() - kHistoryKept);
    std::string kept(kHistoryHeader);
    for (const PracticeRun& run : ParseHistory(text).runs) kept += FormatRun(run);
    return kept;
}

// The file's newest kHistoryLimit bytes; found is false when there is no file. 0 when it cannot be read or is
// not a plain file.
int ReadTail(const std::string& path, std::string& text, std::uint64_t& size, bool& found, std::string& why) {
    text.assign(kHistoryLimit, '\0');
    DWORD got = 0;
    size = 0;
    found = true;
    if (ReadFileTail(path.c_str(), text.data(), static_cast<DWORD>(kHistoryLimit), &got, &size)) {
        text.resize(got);
        return 1;
    }
    text.clear();
    if (GetLastError() == ERROR_FILE_NOT_FOUND) {
        found = false;
        return 1;
    }
    why = ErrorText("cannot read", path);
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
    if (text.empty()) {
        text = kHistoryHeader;
    } else if (text.back() != '\n') {
        text += '\n';  // a last line cut short stays a line of its own, which the reader skips
    }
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
    if (!ReadFileTail(path.c_str(), &probe, 0, &got, &size)) return text;
    found = true;
    const std::uint32_t wanted = size < kHistoryReadLimit ? static_cast<std::uint32_t>(size) : kHistoryReadLimit;
    text.resize(wanted);
    if (!ReadFileTail(path.c_str(), text.data(), wanted, &got, &size)) got = 0;
    text.resize(got);
    return text;
}

void RecordRun(const PracticeRun& run) {
    std::string why;
    if (!AppendRun(HistoryPath(), run, why)) OutputDebugStringA(("History not written: " + why + "\n").c_str());
}

}  // namespace tovelmi
