#include "tests/support/jack_server.h"

#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace bvm::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kCommandTimeout = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr char kPeriod[] = "256";

}  // namespace

TJackServer::TJackServer() : FName("bvm-" + std::to_string(getpid()) + "-" + FFolder.Path().filename().string()) {
    Start();
}

TJackServer::~TJackServer() {
    FServer.reset();
    RemoveLeftovers();
}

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

void TJackServer::Start() {
    RemoveLeftovers();
    FServer.emplace(
        std::vector<std::string>{"jackd", "-n", FName, "-d", "dummy", "-r", std::to_string(kRate), "-p", kPeriod},
        Environment(), FFolder.Path());
    for (auto waited = std::chrono::milliseconds(0);; waited += kPollInterval) {
        TProcess wait({"jack_wait", "-c", "-s", FName}, Environment(), FFolder.Path());
        if (wait.Wait(kCommandTimeout) == 0 && wait.Output().find("running") != std::string::npos) return;
        if (waited > kStartTimeout || !FServer->Running())
            throw std::runtime_error("jackd did not come up: " + FServer->Errors());
        std::this_thread::sleep_for(kPollInterval);
    }
}

void TJackServer::Kill() {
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
    throw std::runtime_error("the player's ports did not come: " + Ports());
}

void TJackServer::Connect(const std::string& from, const std::string& to) const { Run({"jack_connect", from, to}); }

std::string TJackServer::Ports() const {
    TProcess list({"jack_lsp", "-c"}, Environment(), FFolder.Path());
    list.Wait(kCommandTimeout);
    return list.Output();
}

}  // namespace bvm::test
