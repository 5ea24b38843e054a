/*
 * Starts and watches child processes for tests with posix_spawnp, and measures them through /proc
 * and strace. TProcess builds the child's environment from the test's own plus the changes, takes
 * stdin from /dev/null, and sends stdout and stderr to numbered files in the given folder. It
 * caches the exit code once waitpid reaps the child, and Running, Wait, Signal and the destructor
 * all check that cache, so a child is reaped once. CpuSeconds, LimitMemory and CountSystemCalls
 * act on a running process by its pid.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

extern char** environ;

namespace bvm::test {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

// A child killed by SIGKILL (9) gives 137.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

std::vector<std::string> BuiltProgram(const std::string& path) {
    // An empty emulator name marks a native build.
    if (std::string_view(BVM_EMULATOR).empty()) return {path};
    return {BVM_EMULATOR, path};
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Binary mode keeps bytes as they are. A file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

double CpuSeconds(pid_t pid) {
    // The command name in parentheses may contain spaces, so fields are counted from the first
    // word that ends in ')'.
    std::istringstream stat(ReadText("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    std::vector<std::string> fields;
    while (stat >> field) fields.push_back(field);
    // After the command's closing parenthesis: utime and stime are fields 14 and 15.
    const auto close =
        std::find_if(fields.begin(), fields.end(), [](const std::string& f) { return f.ends_with(')'); });
    const size_t at = static_cast<size_t>(close - fields.begin());
    // That word is field 2, so fields 14 and 15 lie 12 and 13 after it. They are in clock ticks:
    // 250 + 50 ticks at 100 a second give 3.0 s.
    return (std::stod(fields.at(at + 12)) + std::stod(fields.at(at + 13))) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::map<std::string, long> CountSystemCalls(pid_t pid, const std::vector<std::string>& calls,
                                             std::chrono::milliseconds spell, const std::filesystem::path& folder) {
    constexpr auto kAttachTimeout = std::chrono::seconds(10);
    constexpr auto kPollInterval = std::chrono::milliseconds(10);
    const std::filesystem::path counts = folder / ("strace-" + std::to_string(pid));
    std::string traced = "trace=";
    // The names are joined by commas: {"read", "poll"} gives "trace=read,poll".
    for (const std::string& call : calls) traced += (traced.ends_with('=') ? "" : ",") + call;
    // -f follows every thread, and -c writes a summary table of counts to the file named by -o.
    TProcess strace({"strace", "-f", "-c", "-o", counts, "-e", traced, "-p", std::to_string(pid)}, {}, folder);
    // Counted from when every thread is watched.
    for (auto waited = std::chrono::milliseconds(0); strace.Errors().find(" attached") == std::string::npos;
         waited += kPollInterval) {
        if (!strace.Running() || waited > kAttachTimeout)
            throw std::runtime_error("strace cannot watch the process: " + strace.Errors());
        std::this_thread::sleep_for(kPollInterval);
    }
    std::this_thread::sleep_for(spell);
    // SIGINT makes strace detach and write its table.
    strace.Signal(SIGINT);
    // Interrupted, it detaches and writes its table, whatever it then exits with.
    const std::string written = strace.Wait(kAttachTimeout) ? ReadText(counts) : "";
    if (written.find("syscall") == std::string::npos) throw std::runtime_error("strace failed: " + strace.Errors());
    // Its table: % time, seconds, usecs/call, calls, errors (if any), syscall.
    std::map<std::string, long> counted;
    // A call strace never saw keeps a count of 0.
    for (const std::string& call : calls) counted[call] = 0;
    std::istringstream table(written);
    for (std::string line; std::getline(table, line);) {
        std::istringstream row(line);
        std::vector<std::string> fields{std::istream_iterator<std::string>(row), std::istream_iterator<std::string>()};
        // The calls count is always fields[3], with or without an errors column. The header and
        // total rows end in words that are not requested calls, so they are skipped.
        if (fields.size() >= 5 && counted.contains(fields.back())) counted[fields.back()] = std::stol(fields[3]);
    }
    return counted;
}

TProcess::TProcess(const std::vector<std::string>& command, const TEnvironment& changes,
                   const std::filesystem::path& folder) {
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string variable = *e;
        // A variable named in `changes` is dropped, whether the change sets it or removes it. Its
        // name is the text before the first '='.
        if (!changes.contains(variable.substr(0, variable.find('=')))) variables.push_back(variable);
    }
    for (const auto& [name, value] : changes)
        if (value) variables.push_back(name + "=" + *value);
    // envp and argv point into `variables` and `arguments`, which live until the end of the
    // constructor, past posix_spawnp. `command` is copied because argv needs non-const char*.
    std::vector<char*> envp, argv;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = command;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The counter is shared by every TProcess, so two runs of one program get separate files, e.g.
    // mpc-1.out and mpc-2.out.
    static int started = 0;
    const std::string name = std::filesystem::path(command.at(0)).filename().string() + "-" + std::to_string(++started);
    FOutput = folder / (name + ".out");
    FErrors = folder / (name + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, FOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, FErrors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = posix_spawnp(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + command[0]);
}

// The moved-from object gets pid -1 and a cached exit code, so its destructor returns at once.
TProcess::TProcess(TProcess&& other) noexcept
    : FPid(std::exchange(other.FPid, -1)),
      FExitCode(std::exchange(other.FExitCode, 0)),
      FOutput(std::move(other.FOutput)),
      FErrors(std::move(other.FErrors)) {}

TProcess::~TProcess() {
    // A cached exit code means the child was already reaped, or the object was moved from.
    if (FExitCode) return;
    kill(FPid, SIGKILL);
    // The blocking waitpid reaps the killed child, so no zombie is left.
    waitpid(FPid, nullptr, 0);
}

void TProcess::Signal(int signal) const {
    // Once the child is reaped, its pid may belong to another process, so no signal is sent.
    if (!FExitCode) kill(FPid, signal);
}

// A zero timeout makes a single WNOHANG check. The method is not const because it may cache the
// exit code.
bool TProcess::Running() { return !Wait(std::chrono::milliseconds(0)); }

std::optional<int> TProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!FExitCode) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child runs, so the loop sleeps until the
        // deadline.
        if (waitpid(FPid, &status, WNOHANG) == FPid)
            FExitCode = ExitCode(status);
        else if (std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(kPollInterval);
    }
    return FExitCode;
}

std::string TProcess::Output() const { return ReadText(FOutput); }

void LimitMemory(const TProcess& process, size_t spare) {
    const std::string status = ReadText("/proc/" + std::to_string(process.Pid()) + "/status");
    const size_t at = status.find("VmSize:");
    if (at == std::string::npos) throw std::runtime_error("no address space of the process to limit");
    // VmSize is given in kB: stoull skips the spaces and stops at " kB", so "VmSize:  102400 kB"
    // gives 104857600 bytes.
    const size_t used = std::stoull(status.substr(at + 7)) * 1024;
    // The soft and hard limits are equal, so the process cannot raise its own limit again.
    const rlimit limit{used + spare, used + spare};
    if (prlimit(process.Pid(), RLIMIT_AS, &limit, nullptr) != 0)
        throw std::runtime_error("cannot limit the address space of the process");
}
std::string TProcess::Errors() const { return ReadText(FErrors); }

}  // namespace bvm::test
