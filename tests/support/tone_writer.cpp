// bvm_tone_writer PATH LEFT_DB RIGHT_DB: writes a sine tone of these levels
// (dBFS), 48 kHz float stereo, into the named pipe at PATH at the pace of
// real time, in blocks of 20 ms, as a player writes MPD's pipe; opens it
// again whenever the reader goes, until it is killed. A test's source where
// no sound server runs, such as a machine without a desktop.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlockFrames = kRate / 50;
constexpr double kFrequency = 1000;
constexpr long kNanoseconds = 1'000'000'000;
constexpr long kBlockNanoseconds = kNanoseconds / 50;

void Advance(timespec& due) {
    due.tv_nsec += kBlockNanoseconds;
    if (due.tv_nsec >= kNanoseconds) {
        due.tv_nsec -= kNanoseconds;
        ++due.tv_sec;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PATH LEFT_DB RIGHT_DB\n", argv[0]);
        return 2;
    }
    const double amplitude[] = {std::pow(10.0, std::atof(argv[2]) / 20), std::pow(10.0, std::atof(argv[3]) / 20)};
    // A whole number of periods a block, so that every block is the same.
    std::vector<float> block(kBlockFrames * 2);
    for (int i = 0; i < kBlockFrames; ++i)
        for (int channel = 0; channel < 2; ++channel)
            block[2 * i + channel] =
                static_cast<float>(amplitude[channel] * std::sin(2 * std::numbers::pi * kFrequency * i / kRate));
    signal(SIGPIPE, SIG_IGN);
    for (;;) {
        const int pipe = open(argv[1], O_WRONLY | O_CLOEXEC);
        if (pipe < 0) {
            std::perror(argv[1]);
            return 1;
        }
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        while (write(pipe, block.data(), block.size() * sizeof(float)) > 0) {
            Advance(due);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        }
        close(pipe);
    }
}
