#pragma once
// A JACK server of the test's own (jackd with its dummy driver: the ports
// system:playback_1 to _4, two pairs of speakers, and system:capture_1/2,
// and no sound card), under a
// server name of the tests' own, one at a time, and the players and
// plumbing a test needs.

#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace bvm::test {

// The JACK tests' turn, held by every test that runs a JACK client of
// jackd's library: one such test at a time. libjack keeps one metadata store
// per user in /dev/shm, shared by every server and client; a client or
// server killed (as tests end their players) leaves its locks there for
// good, and after a dozen such kills the store is full and libjack writes
// errors into the output of every client. So each turn starts afresh.
class TJackTurn {
public:
    TJackTurn();
    ~TJackTurn();
    TJackTurn(const TJackTurn&) = delete;
    TJackTurn& operator=(const TJackTurn&) = delete;

private:
    int FLock;
};

class TJackServer {
public:
    static constexpr int kRate = 48000;

    // Starts it; raises std::runtime_error if it does not come up.
    TJackServer();
    ~TJackServer();
    TJackServer(const TJackServer&) = delete;
    TJackServer& operator=(const TJackServer&) = delete;

    void Start();
    // Ends it at once, as a crash does.
    void Kill();

    // What a client needs to reach this server alone.
    TEnvironment Environment() const;
    // A player of the file (jack-play), its ports connected to nothing yet:
    // the names of its ports.
    TProcess Play(const std::string& file, const std::filesystem::path& folder) const;
    std::vector<std::string> PlayerPorts(const TProcess& player) const;
    // A sequencer (jack_midiseq) as the client `name`, whose one port,
    // `name`:out, plays MIDI, once that port is there.
    TProcess Sequencer(const std::string& name, const std::filesystem::path& folder) const;
    void Connect(const std::string& from, const std::string& to) const;
    // Every port's name, and for each the ports it is connected to, as jack_lsp -c lists them.
    std::string Ports() const;
    std::string Log() const { return FServer ? FServer->Output() + FServer->Errors() : std::string(); }

private:
    void Run(const std::vector<std::string>& command) const;
    // Returns once `port` of `owner` is there; raises std::runtime_error if it never comes.
    void AwaitPort(const std::string& port, const TProcess& owner) const;
    void Stop(int signal);

    // Held while the server lives: no other test's server runs meanwhile.
    TJackTurn FTurn;
    TTempFolder FFolder{"jack-server"};
    std::string FName;
    std::optional<TProcess> FServer;
};

}  // namespace bvm::test
