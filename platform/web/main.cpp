// SPDX-License-Identifier: MIT
// The process entry in the browser: the kept records and history are read in from IndexedDB and the cue put
// beside the program, then WinMain runs with the normal show command. A second instance (another tab holding
// the lock) leaves one line on the page instead of the game. Below the canvas the page shows the practice
// report: drawn from the stored history at start-up and again each time the history file is replaced, at the
// program's next idle moment, so that neither the frame nor the keys wait for it.
#include <emscripten.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "app/practice_source.h"
#include "app/report_command.h"
#include "app/state_text.h"
#include "platform/core/core.h"
#include "platform/web/web_backend.h"

namespace {

EM_ASYNC_JS(void, WebPrepare, (), { await TovelmiWeb.prepare(); });
EM_JS(void, WebFinish, (int code), { TovelmiWeb.finish(code); });
EM_JS(int, WebWantsReport, (), { return TovelmiWeb.wantsReport(); });
EM_JS(void, WebPracticeChoice, (char* out, int size), {
    const text = TovelmiWeb.practiceChoice();
    const n = Math.min(text.length, size - 1);
    for (let k = 0; k < n; k++) HEAPU8[out + k] = text.charCodeAt(k) & 0x7F;
    HEAPU8[out + n] = 0;
});
EM_JS(void, WebStateText, (const char* line), { TovelmiWeb.stateText(UTF8ToString(line)); });
EM_JS(void, WebShowReport, (const char* html, int length), { TovelmiWeb.showReport(UTF8ToString(html, length)); });

void ShowReport() {
    if (WebWantsReport() == 0) return;
    const std::string html = tovelmi::RenderHistoryReportSection();
    WebShowReport(html.c_str(), static_cast<int>(html.size()));
}

// Every replaced file is made lasting; the history's replacement also redraws the report.
bool CommitReplacement(const char* path) {
    const bool kept = tovelmi::web::PersistReplacedFile(path);
    if (tovelmi::IsHistoryPath(path)) tovelmi::web::RunWhenIdle(&ShowReport);
    return kept;
}

}  // namespace

// The learner's files in the page (its "Save my practice file" and "Open a class report"): the page hands each
// picked file in through one buffer, its name's bytes and then its newest bytes, and takes the class report.
namespace {

std::string classFile;
std::string classPage;
std::string historyFile;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* TovelmiHistoryFilePath() {
    historyFile = tovelmi::HistoryFilePath();
    return historyFile.c_str();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t TovelmiHistoryReadLimit() { return tovelmi::HistoryReadLimit(); }

EMSCRIPTEN_KEEPALIVE char* TovelmiClassFileBuffer(std::uint32_t size) {
    classFile.assign(size, '\0');
    return classFile.data();
}

EMSCRIPTEN_KEEPALIVE void TovelmiAddClassFile(std::uint32_t nameLength, int readable) {
    const std::string_view file(classFile);
    const std::size_t name = nameLength < file.size() ? nameLength : file.size();
    tovelmi::AddClassReportFile(file.substr(0, name), file.substr(name), readable != 0);
    classFile.clear();
}

EMSCRIPTEN_KEEPALIVE const char* TovelmiMakeClassReport() {
    classPage = tovelmi::TakeClassReport();
    return classPage.c_str();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t TovelmiClassReportLength() { return static_cast<std::uint32_t>(classPage.size()); }

}  // extern "C"

int main() {
    WebPrepare();
    tovelmi::core::SetReplacementCommit(&CommitReplacement);
    tovelmi::web::RunWhenIdle(&ShowReport);
    // The kind of each run, as the page's controls show it at the run's start.
    tovelmi::UsePracticeTextSource(&WebPracticeChoice);
    // The game's state in words, for the page's live region.
    tovelmi::UseStateTextSink(&WebStateText);
    char commandLine[] = "";
    const int result =
        tovelmi::WinMain(tovelmi::GetModuleHandleA(nullptr), nullptr, commandLine, tovelmi::SW_SHOWNORMAL);
    WebFinish(result);
    return result;
}
