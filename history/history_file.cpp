// The history file's operations over the platform's file calls. The append is one write of the whole block
// (the kernel's O_APPEND write), so a kill leaves the file with the run or without it; the trim writes a
// temporary file and moves it over the old one, as the records' save does.
#include "history/history_file.h"

#include <cstdio>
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

int AppendRun(const std::string& path, const PracticeRun& run, std::string& why) {
    std::string block = FormatRun(run);
    if (block.empty()) return 1;
    if (path.empty()) {
        why = "no folder for the history";
        return 0;
    }
    if (block.size() > 0xFFFFFFFFu) {
        why = "run too long for the history";
        return 0;
    }
    // A file that does not end with a line feed (cut by a full disk, or not ours) gets one first, so the run's
    // first line stays a line of its own.
    char last = '\n';
    DWORD got = 0;
    std::uint64_t size = 0;
    if (ReadFileTail(path.c_str(), &last, 1, &got, &size) && got == 1 && last != '\n') block.insert(0, 1, '\n');
    if (!AppendToFile(path.c_str(), kHistoryHeader.data(), static_cast<DWORD>(kHistoryHeader.size()), block.data(),
                      static_cast<DWORD>(block.size()), &size)) {
        why = ErrorText("cannot append to", path);
        return 0;
    }
    if (size > kHistoryLimit && !TrimHistory(path, why)) return 0;
    return 1;
}

int TrimHistory(const std::string& path, std::string& why) {
    std::string tail(kHistoryKept, '\0');
    DWORD got = 0;
    std::uint64_t size = 0;
    if (!ReadFileTail(path.c_str(), tail.data(), kHistoryKept, &got, &size)) {
        why = ErrorText("cannot read", path);
        return 0;
    }
    tail.resize(got);
    // The first line of a tail taken from inside the file is a part of a line: the parse skips it, and with it
    // the rest of the run it belonged to.
    const PracticeHistory history = ParseHistory(tail);
    std::string text(kHistoryHeader);
    for (const PracticeRun& run : history.runs) text += FormatRun(run);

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
