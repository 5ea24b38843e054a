/*
 * Runs a private MPD for a test out of a temporary folder. The constructors write mpd.conf with
 * all of its files placed in that folder, plus an audio_output block, then call Start. Start
 * launches mpd in the foreground and waits until mpc gets an answer from it. Control runs a
 * separate mpc process for each request against the folder's socket, so Play takes three mpc runs.
 * Stop signals the server and reaps it; Start can then bring it up again, because it makes a new
 * process in FServer.
 */
#include "tests/support/mpd_server.h"

#include <signal.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace bvm::test {
namespace {

constexpr auto kTimeout = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

}  // namespace

TMpdServer::TMpdServer(const std::filesystem::path& music, const std::string& format) {
    // A fifo output on Pipe() with no mixer. In this constructor FEnvironment stays empty, so mpd
    // gets the test's own environment unchanged.
    Configure(music, "audio_output {\n  type \"fifo\"\n  name \"meter\"\n  path \"" + Pipe() + "\"\n  format \"" +
                         format + "\"\n  mixer_type \"none\"\n}\n");
    Start();
}

// FEnvironment is set in the initialiser list, before Start hands it to mpd.
TMpdServer::TMpdServer(const std::filesystem::path& music, const TOutput& output) : FEnvironment(output.Environment) {
    Configure(music, output.Block);
    Start();
}

void TMpdServer::Configure(const std::filesystem::path& music, const std::string& output) const {
    const auto at = [&](const std::string& name) { return '"' + (FFolder / name) + '"'; };
    // The temporary stream is flushed and closed at the end of this statement, before Start
    // launches mpd on the file.
    std::ofstream(FFolder / "mpd.conf") << "music_directory \"" << music.string() << "\"\n"
                                        << "playlist_directory " << at("") << "\n"
                                        << "db_file " << at("database") << "\n"
                                        << "state_file " << at("state") << "\n"
                                        << "pid_file " << at("pid") << "\n"
                                        << "bind_to_address " << at("socket") << "\n"
                                        << "auto_update \"no\"\nzeroconf_enabled \"no\"\n"
                                        << output;
}

std::string TMpdServer::Control(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"mpc"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // MPD_HOST names this server's socket, so mpc can reach only this server.
    TProcess mpc(command, {{"MPD_HOST", FFolder / "socket"}}, FFolder.Path());
    if (mpc.Wait(kTimeout) != 0) throw std::runtime_error("failed: mpc " + arguments.at(0) + ": " + mpc.Errors());
    return mpc.Output();
}

void TMpdServer::Start() {
    // A socket left over from an earlier run would end the wait below at once, before the new mpd
    // has made its own.
    std::filesystem::remove(FFolder / "socket");
    FServer.emplace(std::vector<std::string>{"mpd", "--no-daemon", "--stderr", FFolder / "mpd.conf"}, FEnvironment,
                    FFolder.Path());
    // `waited` counts sleep intervals rather than clock time, so the real wait can run past
    // kTimeout. At 20 ms a step, that is 500 polls.
    for (auto waited = std::chrono::milliseconds(0); !std::filesystem::exists(FFolder / "socket");
         waited += kPollInterval) {
        if (waited > kTimeout || !FServer->Running())
            throw std::runtime_error("mpd did not start: " + FServer->Errors());
        std::this_thread::sleep_for(kPollInterval);
    }
    // MPD binds its socket before it listens on it: until then a client is
    // refused, and tries again.
    for (auto waited = std::chrono::milliseconds(0);; waited += kPollInterval) {
        try {
            // `update --wait` returns only when the database scan is done, so files can be added
            // as soon as Start returns.
            Control({"update", "--wait"});
            return;
        } catch (const std::runtime_error&) {
            // Rethrows the last mpc failure, with its error text.
            if (waited > kTimeout || !FServer->Running()) throw;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

void TMpdServer::Stop() {
    FServer->Signal(SIGTERM);
    // Wait yields no value only while mpd still runs, so any exit code counts as stopped.
    if (!FServer->Wait(kTimeout)) throw std::runtime_error("mpd does not stop");
    // The exit code is now cached, so the destructor neither kills nor waits again.
    FServer.reset();
}

void TMpdServer::Play(const std::string& name) const {
    // Clearing first leaves this file as the only entry, so `play` starts it.
    Control({"clear"});
    Control({"add", name});
    Control({"play"});
}

}  // namespace bvm::test
