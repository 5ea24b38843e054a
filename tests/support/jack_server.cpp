#include "tests/support/jack_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

namespace bvm::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kCommandTimeout = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr char kPeriod[] = "256";
constexpr char kPlaybackPorts[] = "4";
// A MIDI loop of a quarter of a second, one note in it.
constexpr char kSequence[] = "12000";
constexpr char kNote[] = "60";
constexpr char kNamePrefix[] = "brisvaldomatics-test-";
constexpr int kNames = 4;
constexpr char kTurnFile[] = "brisvaldomatics-test-jack.lock";
constexpr char kMetadataStore[] = "/dev/shm/jack_db-";  // and the user's id

}  // namespace

TJackTurn::TJackTurn()
    : FLock(open((std::filesystem::temp_directory_path() / kTurnFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (FLock < 0 || flock(FLock, LOCK_EX) != 0) {
        if (FLock >= 0) close(FLock);
        throw std::runtime_error("cannot take the turn of the JACK tests");
    }
    std::error_code ignored;
    std::filesystem::remove_all(kMetadataStore + std::to_string(getuid()), ignored);
}

TJackTurn::~TJackTurn() { close(FLock); }

TJackServer::TJackServer() { Start(); }

TJackServer::~TJackServer() { Stop(SIGTERM); }

TEnvironment TJackServer::Environment() const {
    return {{"JACK_DEFAULT_SERVER", FName}, {"JACK_NO_AUDIO_RESERVATION", "1"}, {"JACK_NO_START_SERVER", "1"}};
}

void TJackServer::Run(const std::vector<std::string>& command) const {
    TProcess process(command, Environment(), FFolder.Path());
    if (process.Wait(kCommandTimeout) != 0)
        throw std::runtime_error("failed: " + command.at(0) + ": " + process.Output() + process.Errors());
}

// JACK keeps its sockets and shared memory in /dev/shm and registers its
// servers in one table of eight, whatever the runtime folder says; it
// forgets a server killed only when one of the same name starts. So the
// tests' servers run one at a time, under the first of a few names of their
// own that no server left behind by a test that crashed still holds.
void TJackServer::Start() {
    for (int name = 0; name < kNames; ++name) {
        FName = kNamePrefix + std::to_string(name);
        FServer.emplace(std::vector<std::string>{"jackd", "-n", FName, "-d", "dummy", "-r", std::to_string(kRate), "-p",
                                                 kPeriod, "-P", kPlaybackPorts},
                        Environment(), FFolder.Path());
        for (auto waited = std::chrono::milliseconds(0); FServer->Running(); waited += kPollInterval) {
            TProcess check({"jack_wait", "-c", "-s", FName}, Environment(), FFolder.Path());
            if (check.Wait(kCommandTimeout) == 0 && check.Output() == "running\n" && FServer->Running()) return;
            if (waited > kStartTimeout) throw std::runtime_error("jackd did not come up: " + FServer->Errors());
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    throw std::runtime_error("jackd did not come up: " + FServer->Errors());
}

void TJackServer::Kill() { Stop(SIGKILL); }

void TJackServer::Stop(int signal) {
    FServer->Signal(signal);
    FServer->Wait(kCommandTimeout);
    FServer.reset();
}

TProcess TJackServer::Play(const std::string& file, const std::filesystem::path& folder) const {
    return TProcess({"jack-play", file}, Environment(), folder);
}

std::vector<std::string> TJackServer::PlayerPorts(const TProcess& player) const {
    const std::string client = "jack-play-" + std::to_string(player.Pid());
    AwaitPort(client + ":out_2", player);
    return {client + ":out_1", client + ":out_2"};
}

TProcess TJackServer::Sequencer(const std::string& name, const std::filesystem::path& folder) const {
    TProcess sequencer({"jack_midiseq", name, kSequence, "0", kNote, kSequence}, Environment(), folder);
    AwaitPort(name + ":out", sequencer);
    return sequencer;
}

void TJackServer::AwaitPort(const std::string& port, const TProcess& owner) const {
    for (auto waited = std::chrono::milliseconds(0); waited < kStartTimeout; waited += kPollInterval) {
        if (Ports().find(port + "\n") != std::string::npos) return;
        std::this_thread::sleep_for(kPollInterval);
    }
    throw std::runtime_error("the port " + port + " did not come: " + owner.Errors());
}

void TJackServer::Connect(const std::string& from, const std::string& to) const { Run({"jack_connect", from, to}); }

std::string TJackServer::Ports() const {
    TProcess list({"jack_lsp", "-c"}, Environment(), FFolder.Path());
    list.Wait(kCommandTimeout);
    return list.Output();
}

}  // namespace bvm::test
