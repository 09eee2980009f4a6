// The process entry in the browser: the kept records are read in from IndexedDB and the cue put beside
// the program, then WinMain runs with the normal show command. A second instance (another tab holding the
// lock) leaves one line on the page instead of the game.
#include <emscripten.h>

#include "platform/core/core.h"
#include "platform/web/web_backend.h"

namespace {

EM_ASYNC_JS(void, WebPrepare, (), { await TovelmiWeb.prepare(); });
EM_JS(void, WebFinish, (int code), { TovelmiWeb.finish(code); });

}  // namespace

int main() {
    WebPrepare();
    tovelmi::core::SetReplacementCommit(&tovelmi::web::PersistReplacedFile);
    char commandLine[] = "";
    const int result =
        tovelmi::WinMain(tovelmi::GetModuleHandleA(nullptr), nullptr, commandLine, tovelmi::SW_SHOWNORMAL);
    WebFinish(result);
    return result;
}
