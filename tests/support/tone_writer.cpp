// bvm_tone_writer PATH LEFT_DB RIGHT_DB [SECONDS LEFT_DB RIGHT_DB]...: writes
// a sine tone of these levels (dBFS; -inf is silence), 48 kHz float stereo,
// into the named pipe at PATH at the pace of real time, in blocks of 20 ms,
// as a player writes MPD's pipe; each further level follows that many
// seconds of sound after the one before, and the last holds. Opens the pipe
// again whenever the reader goes, until it is killed. A test's source where
// no sound server runs, such as a machine without a desktop, and a level
// that moves at known moments.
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
constexpr int kBlocksPerSecond = 50;
constexpr int kBlockFrames = kRate / kBlocksPerSecond;
constexpr double kFrequency = 1000;
constexpr long kNanoseconds = 1'000'000'000;
constexpr long kBlockNanoseconds = kNanoseconds / kBlocksPerSecond;

// A level, and the block of sound from which it holds.
struct TLevel {
    long From = 0;
    std::vector<float> Block;
};

// A whole number of periods a block, so that every block is the same.
std::vector<float> ToneBlock(double leftDb, double rightDb) {
    const double amplitude[] = {std::pow(10.0, leftDb / 20), std::pow(10.0, rightDb / 20)};
    std::vector<float> block(kBlockFrames * 2);
    for (int i = 0; i < kBlockFrames; ++i)
        for (int channel = 0; channel < 2; ++channel)
            block[2 * i + channel] =
                static_cast<float>(amplitude[channel] * std::sin(2 * std::numbers::pi * kFrequency * i / kRate));
    return block;
}

void Advance(timespec& due) {
    due.tv_nsec += kBlockNanoseconds;
    if (due.tv_nsec >= kNanoseconds) {
        due.tv_nsec -= kNanoseconds;
        ++due.tv_sec;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 4) % 3 != 0) {
        std::fprintf(stderr, "usage: %s PATH LEFT_DB RIGHT_DB [SECONDS LEFT_DB RIGHT_DB]...\n", argv[0]);
        return 2;
    }
    std::vector<TLevel> levels{{0, ToneBlock(std::atof(argv[2]), std::atof(argv[3]))}};
    for (int at = 4; at < argc; at += 3) {
        const long from = levels.back().From + std::lround(std::atof(argv[at]) * kBlocksPerSecond);
        levels.push_back({from, ToneBlock(std::atof(argv[at + 1]), std::atof(argv[at + 2]))});
    }
    signal(SIGPIPE, SIG_IGN);
    // Counted in blocks written, so that a level's moment is the sound's, whoever reads it.
    long written = 0;
    size_t level = 0;
    for (;;) {
        const int pipe = open(argv[1], O_WRONLY | O_CLOEXEC);
        if (pipe < 0) {
            std::perror(argv[1]);
            return 1;
        }
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        for (;;) {
            while (level + 1 < levels.size() && levels[level + 1].From <= written) ++level;
            const std::vector<float>& block = levels[level].Block;
            if (write(pipe, block.data(), block.size() * sizeof(float)) <= 0) break;
            ++written;
            Advance(due);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        }
        close(pipe);
    }
}
