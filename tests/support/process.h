#pragma once
// A program a test starts: in an environment of the test's choosing, its
// standard output and error kept in files of its own. Killed and reaped at
// the end if it still runs.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bvm::test {

// Changes to the test's own environment: a value, or none to remove the variable.
using TEnvironment = std::map<std::string, std::optional<std::string>>;

class TProcess {
public:
    // Raises std::runtime_error if it cannot start. Its output goes to files
    // in `folder`, named after the process.
    TProcess(const std::vector<std::string>& command, const TEnvironment& changes, const std::filesystem::path& folder);
    ~TProcess();
    TProcess(TProcess&& other) noexcept;
    TProcess& operator=(TProcess&&) = delete;

    pid_t Pid() const { return FPid; }
    void Signal(int signal) const;
    bool Running();
    // Its exit code, or 128 and the signal that ended it; nothing if it is
    // still running after `timeout` (it then runs on).
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // What it wrote so far.
    std::string Output() const;
    std::string Errors() const;

private:
    pid_t FPid = -1;
    std::optional<int> FExitCode;
    std::filesystem::path FOutput;
    std::filesystem::path FErrors;
};

// The command that starts a program of the build: the program itself, or
// the cross build's emulator running it.
std::vector<std::string> BuiltProgram(const std::string& path);

std::string ReadText(const std::filesystem::path& path);

// Processor time a process has used so far, in seconds.
double CpuSeconds(pid_t pid);
// How many times the threads of a process made each of the system `calls`
// during `spell`, as strace counts them: what a wait that never sleeps
// multiplies. Its notes go to `folder`; raises std::runtime_error if strace
// cannot watch the process.
std::map<std::string, long> CountSystemCalls(pid_t pid, const std::vector<std::string>& calls,
                                             std::chrono::milliseconds spell, const std::filesystem::path& folder);

// From now on the process may take no more address space than it has and
// `spare` bytes more, so that a large request fails as on a machine short
// of memory.
void LimitMemory(const TProcess& process, size_t spare);

}  // namespace bvm::test
