#pragma once
// A program this one runs, owned like any other resource: whatever path the
// owner leaves by, the child is ended and reaped with it, never left running
// or as a zombie.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace bvm::host {

class TChildProcess {
public:
    // A descriptor of this process that the child gets under another number.
    struct THandOver {
        int Source;
        int Target;
    };

    // Runs `program` with `arguments` (its own name first), in a process
    // group of its own, so that an interrupt at the terminal reaches this
    // program alone, and dying with this program whatever ends it. It
    // inherits only the hand-overs: every descriptor of this process is to
    // be opened close-on-exec. A program that cannot be executed exits with
    // kExecFailed. Raises std::runtime_error if no process can be made.
    TChildProcess(const std::string& program, std::vector<std::string> arguments, std::vector<THandOver> handOvers);
    // Kills it and reaps it, if it still runs.
    ~TChildProcess() { Kill(); }
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    static constexpr int kExecFailed = 127;  // as shells report a program that cannot start

    pid_t Pid() const { return FPid; }
    // Waits until it ends and returns its wait status, the same again when
    // asked again. `interrupted` is called whenever a signal breaks the wait,
    // and may raise to give up waiting; the child is then still ended by the
    // destructor.
    int Wait(const std::function<void()>& interrupted);
    // Ends it and all it started, at once.
    void Kill() noexcept;

private:
    pid_t FPid = -1;  // until it is reaped
    int FStatus = 0;
};

}  // namespace bvm::host
