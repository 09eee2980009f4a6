// SPDX-License-Identifier: MIT
#include "sound_server.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace tovelmi::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

// The daemon is killed before its folder goes, as its socket and log lie in there. The error_code
// overload keeps a failed removal from throwing out of the destructor.
SoundServer::~SoundServer() {
    daemon_.Kill();
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

bool SoundServer::Start(std::string* error) {
    // mkdtemp replaces the six X's in place, so pattern then holds the real path.
    std::string pattern = (fs::temp_directory_path() / "tovelmi-pulse-XXXXXX").string();
    // The comma operator sets the message, then returns false.
    if (!mkdtemp(pattern.data())) return *error = "cannot make the sound server's folder", false;
    folder_ = pattern;  // mkdtemp makes it 0700
    socket_ = folder_ / "native";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before the daemon reads it.
    std::ofstream(folder_ / "server.pa") << "load-module module-null-sink sink_name=cue rate=44100 channels=2\n"
                                         << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                         << socket_.string() << "\n"
                                         << "set-default-sink cue\n";
    std::ofstream(folder_ / "client.conf") << "autospawn = no\n";
    SpawnOptions options;
    options.argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                    "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--log-target=stderr",
                    "-F", (folder_ / "server.pa").string()};
    options.setEnv = {{"XDG_RUNTIME_DIR", folder_.string()}, {"HOME", folder_.string()}};
    options.outputPath = (folder_ / "pulseaudio.log").string();
    if (!daemon_.Start(options, error)) return false;
    // The wait also ends when the daemon dies, so a bad start need not take the full 10 s; the
    // second Running() tells that death from a socket that appeared.
    if (!WaitUntil(10s, [&] { return fs::exists(socket_) || !daemon_.Running(); }, 10ms) || !daemon_.Running())
        return *error = "the sound server did not start:\n" + ReadText(folder_ / "pulseaudio.log"), false;
    return true;
}

// Call after a successful Start: before it, the address is a bare "unix:" and the configuration
// path is relative.
void SoundServer::Export() const {
    setenv("PULSE_SERVER", Address().c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", ClientConfig().c_str(), 1);
}

}  // namespace tovelmi::e2e
