// The programs the native hosts run: ended and reaped with their owner on
// every path out, given the descriptors handed over and no others.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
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

std::string ReadAll(int descriptor) {
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    return text;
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

// Hand-overs may name each other's numbers: descriptor 4 becomes standard
// output while another becomes 4.
TEST(ChildProcess, GetsTheDescriptorsHandedOverAndNoOthers) {
    TPipe first = MakePipe(), second = MakePipe(), kept = MakePipe();
    TDescriptor four(fcntl(first.Write.Get(), F_DUPFD_CLOEXEC, 4));
    ASSERT_GE(four.Get(), 4);
    std::optional<TChildProcess> child;
    child.emplace(kShell,
                  std::vector<std::string>{"sh", "-c",
                                           "echo out; echo four >&4; { echo kept >&" + std::to_string(kept.Write.Get()) +
                                               "; } 2>/dev/null || echo not-inherited"},
                  std::vector<TChildProcess::THandOver>{{four.Get(), STDOUT_FILENO}, {second.Write.Get(), 4}});
    four.Reset();
    first.Write.Reset();
    second.Write.Reset();
    kept.Write.Reset();
    EXPECT_EQ(WEXITSTATUS(child->Wait(NoInterruption)), 0);
    EXPECT_EQ(ReadAll(first.Read.Get()), "out\nnot-inherited\n");
    EXPECT_EQ(ReadAll(second.Read.Get()), "four\n");
    EXPECT_EQ(ReadAll(kept.Read.Get()), "");
}

}  // namespace
}  // namespace bvm::host
