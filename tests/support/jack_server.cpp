#include "tests/support/jack_server.h"

#include <signal.h>

#include <stdexcept>
#include <thread>

namespace bvm::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kCommandTimeout = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr char kPeriod[] = "256";
constexpr char kNamePrefix[] = "bvm-test-";
constexpr int kNames = 4;

}  // namespace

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

// JACK keeps its sockets and shared memory in /dev/shm, whatever the
// runtime folder says; a server killed leaves them behind.
void TJackServer::RemoveLeftovers() const {
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
        if (entry.path().filename().string().find(FName) != std::string::npos) std::filesystem::remove(entry.path());
}

// JACK's registry holds eight servers at most, and forgets one killed only
// when a server of the same name starts: the tests' servers take the first
// of a few names of their own that no running server has.
void TJackServer::Start() {
    for (int slot = 0; slot < kNames; ++slot) {
        FName = kNamePrefix + std::to_string(slot);
        RemoveLeftovers();
        FServer.emplace(std::vector<std::string>{"jackd", "-n", FName, "-d", "dummy", "-r", std::to_string(kRate), "-p",
                                                 kPeriod},
                        Environment(), FFolder.Path());
        for (auto waited = std::chrono::milliseconds(0); FServer->Running(); waited += kPollInterval) {
            TProcess check({"jack_wait", "-c", "-s", FName}, Environment(), FFolder.Path());
            if (check.Wait(kCommandTimeout) == 0 && check.Output() == "running\n") return;
            if (waited > kStartTimeout) throw std::runtime_error("jackd did not come up: " + FServer->Errors());
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    throw std::runtime_error("no jackd of the tests' own could start: " + FServer->Errors());
}

void TJackServer::Kill() { Stop(SIGKILL); }

void TJackServer::Stop(int signal) {
    FServer->Signal(signal);
    FServer->Wait(kCommandTimeout);
    FServer.reset();
    RemoveLeftovers();
}

TProcess TJackServer::Play(const std::string& file, const std::filesystem::path& folder) const {
    return TProcess({"jack-play", file}, Environment(), folder);
}

std::vector<std::string> TJackServer::PlayerPorts(const TProcess& player) const {
    const std::string client = "jack-play-" + std::to_string(player.Pid());
    for (auto waited = std::chrono::milliseconds(0); waited < kStartTimeout; waited += kPollInterval) {
        if (Ports().find(client + ":out_2") != std::string::npos) return {client + ":out_1", client + ":out_2"};
        std::this_thread::sleep_for(kPollInterval);
    }
    throw std::runtime_error("the player's ports did not come: " + player.Errors());
}

void TJackServer::Connect(const std::string& from, const std::string& to) const { Run({"jack_connect", from, to}); }

std::string TJackServer::Ports() const {
    TProcess list({"jack_lsp", "-c"}, Environment(), FFolder.Path());
    list.Wait(kCommandTimeout);
    return list.Output();
}

}  // namespace bvm::test
