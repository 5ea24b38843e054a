// The live meter left running while its sound server dies and comes back:
// the meter on Xvfb, music playing on a sound server of its own that is
// killed and started again every 30 s. What it reports: the restarts the
// meter came back from, judged by what the window shows (the music's
// segments lit again), how long each took, and the program's resident
// memory and open descriptors at the start and at the end.
//
//   build/linux/bench/soak_benchmark [--minutes N] [--restart-seconds S]
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "artwork/geometry.h"
#include "tests/support/meter_image.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_display.h"

namespace bvm {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr double kMusicSeconds = 60;
constexpr double kNoteSeconds = 0.25;
// Read at +6 dB every note lights the bar at least to segment 13 (-13 dB),
// and silence leaves that segment dark within a second.
constexpr double kQuietestNoteDb = -15;
constexpr int32_t kWatchedSegment = 10;
constexpr auto kSettle = 3s;
constexpr auto kComeBackLimit = 20s;
constexpr auto kGoDarkLimit = 5s;
constexpr auto kPoll = 50ms;

// Notes of a scale, two at a time, their levels rising and falling between
// -15 and -3 dBFS, each faded in and out: music enough for a meter.
std::vector<float> Music() {
    const double scale[] = {261.6, 293.7, 329.6, 349.2, 392.0, 440.0, 493.9, 523.3};
    const double levels[] = {-9, -6, -3, -12, -15, -6, -9, -4, -12, -7};
    const size_t noteSamples = static_cast<size_t>(kNoteSeconds * kRate);
    std::vector<float> samples;
    for (size_t note = 0; note < static_cast<size_t>(kMusicSeconds / kNoteSeconds); ++note) {
        const double low = scale[note % 8], high = scale[(note * 3 + 2) % 8] * 2;
        const double amplitude = std::pow(10.0, levels[note % 10] / 20) / 2;
        for (size_t i = 0; i < noteSamples; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double fade = std::min({1.0, t / 0.01, (kNoteSeconds - t) / 0.01});
            const double left = amplitude * fade * (std::sin(2 * std::numbers::pi * low * t) + std::sin(2 * std::numbers::pi * high * t));
            samples.insert(samples.end(), {static_cast<float>(left), static_cast<float>(left * 0.8)});
        }
    }
    return samples;
}

// A field of /proc/PID/status in kilobytes, such as VmRSS.
long StatusKilobytes(pid_t pid, const std::string& field) {
    std::istringstream status(test::ReadText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    return -1;
}

long OpenDescriptors(pid_t pid) {
    const auto fds = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd");
    return std::distance(std::filesystem::begin(fds), std::filesystem::end(fds));
}

struct TSoak {
    test::TTempFolder Folder{"soak-bench"};
    test::TSoundServer Server;
    test::TXDisplay Display;
    std::optional<test::TProcess> Player;

    test::TEnvironment Environment() const {
        test::TEnvironment environment = Server.Environment();
        environment["DISPLAY"] = Display.Name();
        environment["SDL_VIDEODRIVER"] = "x11";
        return environment;
    }
    // The music plays on, from its start again whenever it ends or its server went.
    void KeepPlaying() {
        if (!Player || !Player->Running()) Player.emplace(Server.Play(Folder / "music.wav", Folder.Path()));
    }
};

// Waits, the music playing, until the watched segment is lit (or dark);
// how long that took, or nothing if not within `limit`.
std::optional<TClock::duration> WaitFor(TSoak& soak, Window window, bool lit, TClock::duration limit) {
    const auto [x, y] = test::SegmentCentre(kBackgroundWidth, kBackgroundHeight, 0, kWatchedSegment);
    const TClock::time_point start = TClock::now();
    while (TClock::now() - start < limit) {
        soak.KeepPlaying();
        const test::TImage pixel = soak.Display.Pixel(window, x, y);
        if (!pixel.Bgra.empty() && test::Bright(pixel.At(0, 0)) == lit) return TClock::now() - start;
        std::this_thread::sleep_for(kPoll);
    }
    return std::nullopt;
}

double Seconds(TClock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace
}  // namespace bvm

int main(int argc, char** argv) {
    using namespace bvm;
    double minutes = 10, restartSeconds = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--minutes") minutes = std::stod(argv[i + 1]);
        if (std::string(argv[i]) == "--restart-seconds") restartSeconds = std::stod(argv[i + 1]);
    }
    TSoak soak;
    test::WriteSound(soak.Folder / "music.wav", test::kWavFloat, kRate, 2, Music());
    soak.KeepPlaying();
    test::TProcess live({BVM_LIVE, "--gain", "6"}, soak.Environment(), soak.Folder.Path());
    const Window window = soak.Display.FindWindow("Brisvaldomatics", 10s);
    if (!window || !WaitFor(soak, window, true, kSettle + kComeBackLimit)) {
        std::printf("soak: the meter never showed the music\n");
        return 1;
    }
    const long rssStart = StatusKilobytes(live.Pid(), "VmRSS"), fdsStart = OpenDescriptors(live.Pid());
    std::printf("soak: %.0f minutes, the sound server killed and restarted every %.0f s, music playing\n", minutes,
                restartSeconds);

    const TClock::time_point start = TClock::now(), end = start + std::chrono::duration_cast<TClock::duration>(
                                                                         std::chrono::duration<double>(minutes * 60));
    const auto period = std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(restartSeconds));
    int restarts = 0, cameBack = 0, wentDark = 0;
    std::vector<double> comeBackSeconds;
    for (TClock::time_point next = start + period; next < end && live.Running(); next += period) {
        while (TClock::now() < next) {
            soak.KeepPlaying();
            std::this_thread::sleep_for(kPoll);
        }
        soak.Server.Kill();
        soak.Player.reset();
        // Without its server the meter shows silence.
        if (WaitFor(soak, window, false, kGoDarkLimit)) ++wentDark;
        soak.Server.Start();
        ++restarts;
        if (const auto back = WaitFor(soak, window, true, kComeBackLimit)) {
            ++cameBack;
            comeBackSeconds.push_back(Seconds(*back));
        } else {
            std::printf("restart %d: the meter did not come back within %.0f s\n", restarts, Seconds(kComeBackLimit));
        }
    }
    if (!live.Running()) {
        std::printf("soak: the meter ended after %.0f s: %s\n", Seconds(TClock::now() - start), live.Errors().c_str());
        return 1;
    }
    const long rssEnd = StatusKilobytes(live.Pid(), "VmRSS"), fdsEnd = OpenDescriptors(live.Pid());
    live.Signal(SIGTERM);
    live.Wait(10s);

    std::sort(comeBackSeconds.begin(), comeBackSeconds.end());
    std::printf("restarts: %d, silence shown after %d, came back from %d", restarts, wentDark, cameBack);
    if (!comeBackSeconds.empty())
        std::printf(" (music shown again %.1f s after the restart at the median, %.1f s at the slowest)",
                    comeBackSeconds[comeBackSeconds.size() / 2], comeBackSeconds.back());
    std::printf("\nresident memory: %.1f MB at the start, %.1f MB at the end\n", rssStart / 1024.0, rssEnd / 1024.0);
    std::printf("open descriptors: %ld at the start, %ld at the end\n", fdsStart, fdsEnd);
    return cameBack == restarts && fdsEnd == fdsStart ? 0 : 1;
}
