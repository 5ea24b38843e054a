#include "tools/host/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tools/host/output_files.h"

extern char** environ;

namespace bvm::host {
namespace {

// Above every descriptor the child is given, so that handing one over never
// overwrites another that is still to be handed over.
constexpr int kFirstSpareDescriptor = 10;

// Runs in the child between fork and exec, so async-signal-safe calls only.
[[noreturn]] void Become(const char* program, char* const argv[], pid_t parent, TChildProcess::THandOver* handOvers,
                         size_t count) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the line above took effect.
    if (getppid() != parent) _exit(TChildProcess::kExecFailed);
    // A signal this program ignores would stay ignored across exec: the
    // child takes SIGPIPE as programs expect.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaults, nullptr);
    for (size_t i = 0; i < count; ++i) {
        handOvers[i].Source = fcntl(handOvers[i].Source, F_DUPFD_CLOEXEC, kFirstSpareDescriptor);
        if (handOvers[i].Source < 0) _exit(TChildProcess::kExecFailed);
    }
    for (size_t i = 0; i < count; ++i)
        if (dup2(handOvers[i].Source, handOvers[i].Target) < 0) _exit(TChildProcess::kExecFailed);
    execve(program, argv, environ);
    _exit(TChildProcess::kExecFailed);
}

}  // namespace

TChildProcess::TChildProcess(const std::string& program, std::vector<std::string> arguments,
                             std::vector<THandOver> handOvers) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    FPid = fork();
    if (FPid == 0) Become(program.c_str(), argv.data(), parent, handOvers.data(), handOvers.size());
    if (FPid < 0) {
        const bool busy = errno == EAGAIN;
        throw std::runtime_error("cannot start " + arguments.front() + ": " + SystemError() +
                                 (busy ? "; trying again when fewer processes run may help" : ""));
    }
    // Set here as well, so that the group exists before the parent signals it.
    setpgid(FPid, FPid);
}

int TChildProcess::Wait(const std::function<void()>& interrupted) {
    while (FPid > 0 && waitpid(FPid, &FStatus, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("the child process went missing: " + SystemError());
        interrupted();
    }
    FPid = -1;
    return FStatus;
}

void TChildProcess::Kill() noexcept {
    if (FPid <= 0) return;
    // Its whole group: whatever it started goes with it.
    if (kill(-FPid, SIGKILL) != 0) kill(FPid, SIGKILL);
    while (waitpid(FPid, &FStatus, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
}

}  // namespace bvm::host
