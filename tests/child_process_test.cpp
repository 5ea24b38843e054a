// The programs the native hosts run: ended and reaped with their owner on
// every path out, given the descriptors handed over and no others.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "tools/host/child_process.h"
#include "tools/host/descriptor.h"

namespace bvm::host {
namespace {

constexpr char kShell[] = "/bin/sh";

struct TPipe {
    TDescriptor Read;
    TDescriptor Write;
};

TPipe MakePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    return {TDescriptor(ends[0]), TDescriptor(ends[1])};
}

// Neither running nor a zombie: the process is gone.
bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

void NoInterruption() {}

TEST(ChildProcess, IsEndedAndReapedOnEveryPathOut) {
    // Left in scope.
    pid_t pid;
    {
        const TChildProcess child(kShell, {"sh", "-c", "sleep 60"}, {});
        pid = child.Pid();
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(Gone(pid));
    }
    EXPECT_TRUE(Gone(pid));

    // Left by an error after it started, as an owner whose construction fails.
    try {
        const TChildProcess child(kShell, {"sh", "-c", "sleep 60"}, {});
        pid = child.Pid();
        throw std::runtime_error("the owner failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(Gone(pid));

    // A wait given up when a signal asks for it.
    struct sigaction action {}, previous{};
    action.sa_handler = [](int) {};
    sigaction(SIGALRM, &action, &previous);
    try {
        TChildProcess child(kShell, {"sh", "-c", "sleep 60"}, {});
        pid = child.Pid();
        alarm(1);
        child.Wait([] { throw std::runtime_error("stopped"); });
        FAIL() << "the wait ended without the signal";
    } catch (const std::runtime_error&) {
    }
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_TRUE(Gone(pid));
}

TEST(ChildProcess, TellsHowItEndedAndKeepsTelling) {
    TChildProcess child(kShell, {"sh", "-c", "exit 3"}, {});
    const int status = child.Wait(NoInterruption);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(child.Wait(NoInterruption), status);

    TChildProcess missing("/no/such/program", {"program"}, {});
    EXPECT_EQ(WEXITSTATUS(missing.Wait(NoInterruption)), TChildProcess::kExecFailed);
}

// What descriptor `number` of process `pid` refers to: a path, or a pipe by
// its inode ("pipe:[1234]"); empty when it is not open.
std::string Target(pid_t pid, int number) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(number), error);
}

// The descriptors a process holds, by number, each with what it refers to.
std::map<int, std::string> Descriptors(pid_t pid) {
    std::map<int, std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        const int number = std::stoi(entry.path().filename());
        held[number] = Target(pid, number);
    }
    return held;
}

std::string ReadLine(int descriptor) {
    std::string line;
    for (char c; read(descriptor, &c, 1) == 1 && c != '\n';) line += c;
    return line;
}

// Checked by what the child holds, not by its numbers: whoever runs the tests
// may have handed this process descriptors of its own, and the pipes' numbers
// follow them. One hand-over's target is another's source, so handing them
// over one by one would lose the second.
TEST(ChildProcess, GetsTheDescriptorsHandedOverAndNoOthers) {
    TPipe first = MakePipe(), second = MakePipe();
    const int taken = first.Write.Get();
    const std::string firstPipe = Target(getpid(), taken), secondPipe = Target(getpid(), second.Write.Get());
    const TChildProcess child(kShell, {"sh", "-c", "echo ready; exec sleep 60"},
                              {{second.Write.Get(), taken}, {first.Write.Get(), STDOUT_FILENO}});
    first.Write.Reset();
    second.Write.Reset();
    // Past its exec: what it holds now is what the program it runs holds.
    ASSERT_EQ(ReadLine(first.Read.Get()), "ready");
    std::map<int, std::string> held = Descriptors(child.Pid());
    EXPECT_EQ(held[STDOUT_FILENO], firstPipe);
    EXPECT_EQ(held[taken], secondPipe);
    held.erase(STDOUT_FILENO);
    held.erase(taken);
    // Anything else must be what every program started here inherits: a
    // descriptor this process holds under that number, not close-on-exec,
    // as standard input and error are. Ours are all close-on-exec.
    for (const auto& [number, target] : held) {
        EXPECT_EQ(Target(getpid(), number), target) << "descriptor " << number;
        EXPECT_EQ(fcntl(number, F_GETFD), 0) << "descriptor " << number << " is not to be inherited";
    }
}

}  // namespace
}  // namespace bvm::host
