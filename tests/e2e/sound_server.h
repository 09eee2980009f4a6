// SPDX-License-Identifier: MIT
// A PulseAudio daemon of a test's or tool's own: one null sink ("cue", 44.1 kHz stereo, its monitor
// "cue.monitor"), the native protocol on a socket in a private runtime folder (0700), no autospawn, no shared
// memory, ended with the object.
#pragma once

#include <filesystem>
#include <string>

#include "child_process.h"

namespace tovelmi::e2e {

class SoundServer {
public:
    SoundServer() = default;
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
    ~SoundServer();

    bool Start(std::string* error);
    // The server's address for PULSE_SERVER, and a client configuration without autospawn for
    // PULSE_CLIENTCONFIG.
    std::string Address() const { return "unix:" + socket_.string(); }
    std::filesystem::path ClientConfig() const { return folder_ / "client.conf"; }
    std::filesystem::path Folder() const { return folder_; }
    // Sets PULSE_SERVER and PULSE_CLIENTCONFIG in this process's environment, for itself and its children.
    void Export() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path socket_;
    ChildProcess daemon_;
};

}  // namespace tovelmi::e2e
