// What the live meter costs and how far it lags, measured as a user runs it:
// at 30 frames a second in real windows under Xvfb, with sound from servers
// of its own. First, beside a peer meter (pavumeter unless --peer names
// another and --peer-title its window's title), each alone on an X server of
// its own: the meter's CPU time per second of display and its X server's, in
// a window, full screen on a 1920 x 1080 screen and on a 3840 x 2160 one,
// with a steady tone, with music of changing level and in silence. Then the
// program's CPU for each sound system it hears (PulseAudio, PipeWire, JACK,
// ALSA, MPD's pipe); then the time from a burst's onset in the sound to the
// first frame that shows it.
//
//   build/linux/bench/live_benchmark [--seconds N] [--peer COMMAND --peer-title TITLE]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "artwork/geometry.h"
#include "tests/support/jack_server.h"
#include "tests/support/meter_image.h"
#include "tests/support/mpd_server.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_display.h"

namespace bvm {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int kRate = test::TOnsetWatch::kRate;
constexpr auto kSettle = 3s;  // the null sink's first block, the program's start
constexpr int kBursts = 20;
constexpr double kBurstSeconds = 0.1;
constexpr double kBurstPeriod = 1.0;
constexpr double kToneDb = -6;
constexpr double kBurstDb = -2;  // read at +6 dB: segment 30, the peak-hold display lit at once

struct TLoad {
    double Program;  // per cent of one core
    double Server;
};

// CPU use over `seconds` of the program and the server, each if any.
TLoad Measure(pid_t program, pid_t server, double seconds) {
    const auto cpu = [](pid_t pid) { return pid > 0 ? test::CpuSeconds(pid) : 0; };
    const double program0 = cpu(program), server0 = cpu(server);
    const TClock::time_point start = TClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(TClock::now() - start).count();
    return {100 * (cpu(program) - program0) / wall, 100 * (cpu(server) - server0) / wall};
}

struct TBench {
    test::TTempFolder Folder{"live-bench"};
    test::TSoundServer Server;
    test::TXDisplay Display{24, 1920, 1200};
    double Seconds = 20;

    test::TEnvironment Environment() const {
        test::TEnvironment environment = Server.Environment();
        environment["DISPLAY"] = Display.Name();
        environment["SDL_VIDEODRIVER"] = "x11";
        return environment;
    }
    test::TProcess Run(const std::vector<std::string>& command) const {
        return test::TProcess(command, Environment(), Folder.Path());
    }
};

// A sound of music's changing level: a tone whose level wanders between
// -30 and 0 dBFS, a new level every 50 ms.
std::vector<float> Music(double seconds) {
    constexpr double kStep = 0.05, kQuietest = -30;
    std::vector<float> samples;
    uint32_t random = 1;
    for (double at = 0; at < seconds; at += kStep) {
        random = random * 1664525u + 1013904223u;
        const double level = kQuietest * static_cast<double>(random >> 8) / static_cast<double>(1u << 24);
        const std::vector<float> step = test::Tones({level, level}, kRate, kStep);
        samples.insert(samples.end(), step.begin(), step.end());
    }
    return samples;
}

struct TScreen {
    const char* Name;
    int32_t Width, Height;
    bool Full;
};

// A meter alone on an X server of its own, sized as `screen` says: the
// meter's CPU and the X server's.
TLoad MeasureOnScreen(const TBench& bench, const TScreen& screen, const std::vector<std::string>& command,
                      const std::string& title, bool fullscreenAsked) {
    test::TXDisplay display(24, screen.Width, screen.Height);
    if (screen.Full) display.ManageWindows();
    test::TEnvironment environment = bench.Server.Environment();
    environment["DISPLAY"] = display.Name();
    environment["SDL_VIDEODRIVER"] = "x11";
    test::TProcess meter(command, environment, bench.Folder.Path());
    const Window window = display.FindWindow(title, 10s);
    if (window == 0) throw std::runtime_error("no window of " + command.front() + ": " + meter.Errors());
    if (screen.Full && !fullscreenAsked) display.Fullscreen(window);
    std::this_thread::sleep_for(kSettle);
    return Measure(meter.Pid(), display.ServerPid(), bench.Seconds);
}

// Each meter alone on its X server, for each screen and each sound.
void CompareWithPeer(TBench& bench, const std::string& peer, const std::string& peerTitle) {
    const TScreen screens[] = {{"638x470 window", 1920, 1080, false},
                               {"1920x1080 full screen", 1920, 1080, true},
                               {"3840x2160 full screen", 3840, 2160, true}};
    const double soundSeconds = 6 * (bench.Seconds + 10);
    test::WriteSound(bench.Folder / "music.wav", test::kWavFloat, kRate, 2, Music(soundSeconds));
    struct TSound {
        const char* Name;
        std::string File;
    };
    const TSound sounds[] = {
        {"steady tone", bench.Folder / "tone.wav"}, {"music", bench.Folder / "music.wav"}, {"silence", ""}};
    std::printf("\n%-36s %21s %21s\n%-36s %10s %10s %10s %10s\n", "", "brisvaldomatics-live", peer.c_str(), "",
                "program", "X server", "program", "X server");
    for (const TSound& sound : sounds) {
        std::optional<test::TProcess> player;
        if (!sound.File.empty()) player.emplace(bench.Server.Play(sound.File, bench.Folder.Path()));
        for (const TScreen& screen : screens) {
            std::vector<std::string> ours{BVM_LIVE};
            if (screen.Full) ours.push_back("--fullscreen");
            const TLoad own = MeasureOnScreen(bench, screen, ours, "Brisvaldomatics", true);
            const TLoad other = MeasureOnScreen(bench, screen, {"sh", "-c", "exec " + peer}, peerTitle, false);
            std::printf("%-36s %8.2f %% %8.2f %% %8.2f %% %8.2f %%\n",
                        (std::string(screen.Name) + ", " + sound.Name).c_str(), own.Program, own.Server, other.Program,
                        other.Server);
        }
    }
}

// The time from each burst's onset to the first frame that lights the
// peak-hold display's first segment.
std::vector<double> Latencies(TBench& bench) {
    std::vector<float> samples;
    for (int burst = 0; burst < kBursts; ++burst) {
        samples.resize(samples.size() + static_cast<size_t>(kRate * (kBurstPeriod - kBurstSeconds)) * 2, 0.0f);
        const std::vector<float> loud = test::Tones({kBurstDb, kBurstDb}, kRate, kBurstSeconds);
        samples.insert(samples.end(), loud.begin(), loud.end());
    }
    test::WriteSound(bench.Folder / "bursts.wav", test::kWavFloat, kRate, 2, samples);

    test::TProcess live = bench.Run({BVM_LIVE, "--gain", "6"});
    const Window window = bench.Display.FindWindow("Brisvaldomatics", 10s);
    std::this_thread::sleep_for(kSettle);
    test::TOnsetWatch watch(bench.Server, 0.5f);
    test::TProcess player = bench.Server.Play(bench.Folder / "bursts.wav", bench.Folder.Path());
    const auto [x, y] = test::SegmentCentre(kBackgroundWidth, kBackgroundHeight, 0, kBarTopSegment + 1);
    std::vector<TClock::time_point> lit;
    bool wasLit = false;
    const TClock::time_point end =
        TClock::now() +
        std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(kBursts * kBurstPeriod)) + kSettle;
    while (TClock::now() < end) {
        const test::TImage pixel = bench.Display.Pixel(window, x, y);
        const bool isLit = !pixel.Bgra.empty() && test::Bright(pixel.At(0, 0));
        if (isLit && !wasLit) lit.push_back(TClock::now());
        wasLit = isLit;
        std::this_thread::sleep_for(1ms);
    }
    live.Signal(SIGTERM);
    std::vector<double> latencies;
    for (const TClock::time_point onset : watch.Onsets()) {
        const auto shown = std::find_if(lit.begin(), lit.end(), [&](auto t) { return t > onset - 50ms; });
        if (shown != lit.end()) latencies.push_back(std::chrono::duration<double>(*shown - onset).count() * 1000);
    }
    return latencies;
}

// The program alone, metering a tone through each sound system.
void CompareSystems(TBench& bench) {
    const std::string tone = bench.Folder / "tone.wav";
    const auto measure = [&](const char* system, const test::TEnvironment& server,
                             const std::vector<std::string>& source) {
        test::TEnvironment environment = bench.Environment();
        for (const auto& [name, value] : server) environment[name] = value;
        std::vector<std::string> command{BVM_LIVE};
        command.insert(command.end(), source.begin(), source.end());
        test::TProcess live(command, environment, bench.Folder.Path());
        std::this_thread::sleep_for(kSettle);
        std::printf("%-34s %8.2f %%\n", system, Measure(live.Pid(), 0, bench.Seconds).Program);
        live.Signal(SIGTERM);
        live.Wait(10s);
    };
    std::printf("\n%-34s %10s\n", "sound system, 638x470", "program");
    for (const auto kind : {test::TSoundServer::TKind::PulseAudio, test::TSoundServer::TKind::PipeWire}) {
        const test::TSoundServer server(kind);
        const test::TProcess player = server.Play(tone, bench.Folder.Path());
        measure(kind == test::TSoundServer::TKind::PulseAudio ? "PulseAudio" : "PipeWire", server.Environment(), {});
        if (kind != test::TSoundServer::TKind::PulseAudio) continue;
        // ALSA paced by a device that records the server's output, as a
        // line input records a player.
        std::ofstream(bench.Folder / "asoundrc")
            << "pcm.line { type pulse device \"" << test::TSoundServer::kMonitor << "\" }\n";
        test::TEnvironment alsa = server.Environment();
        alsa["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf:" + bench.Folder / "asoundrc";
        measure("ALSA", alsa, {"--source", "alsa:line"});
    }
    {
        const test::TJackServer jack;
        const test::TProcess player = jack.Play(tone, bench.Folder.Path());
        const std::vector<std::string> ports = jack.PlayerPorts(player);
        jack.Connect(ports[0], "system:playback_1");
        jack.Connect(ports[1], "system:playback_2");
        measure("JACK", jack.Environment(), {"--source", "jack"});
    }
    const test::TMpdServer mpd(bench.Folder.Path(), "48000:f:2");
    mpd.Play("tone.wav");
    measure("MPD's pipe", {}, {"--source", "fifo:" + mpd.Pipe(), "--fifo-format", "48000:f:2"});
}

}  // namespace
}  // namespace bvm

int main(int argc, char** argv) {
    using namespace bvm;
    TBench bench;
    std::string peer = "pavumeter", peerTitle = "PulseAudio Volume Meter";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--seconds") bench.Seconds = std::stod(argv[i + 1]);
        if (std::string(argv[i]) == "--peer") peer = argv[i + 1];
        if (std::string(argv[i]) == "--peer-title") peerTitle = argv[i + 1];
    }
    test::WriteSound(bench.Folder / "tone.wav", test::kWavFloat, kRate, 2,
                     test::Tones({kToneDb, kToneDb}, kRate, 6 * (bench.Seconds + 10)));
    std::printf("%.0f s each; CPU time in per cent of one core\n", bench.Seconds);
    CompareWithPeer(bench, peer, peerTitle);
    CompareSystems(bench);
    std::vector<double> latencies = Latencies(bench);
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        std::printf("\nlatency: no burst was seen\n");
        return 1;
    }
    std::printf("\naudio to screen, %zu bursts: median %.1f ms, slowest %.1f ms (goal: a frame and 30 ms, %.1f ms)\n",
                latencies.size(), latencies[latencies.size() / 2], latencies.back(), 1000.0 / 30 + 30);
    return 0;
}
