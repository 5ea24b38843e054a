// What the fluorescent display adds to a frame of the live meter on a
// 1280 x 400 bar panel, side by side: the plug-in's Draw and the view's
// update into the panel's pixels, as the frame loop does them with music,
// without the strip and with a title scrolling in the band below the faces
// (the renderer's dots and the band written, turned or not). And how often
// a still title and the clock write to the screen: counted per frame.
//
//   build/linux/bench/strip_benchmark
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "artwork/geometry.h"
#include "tools/host/drawing_target.h"
#include "tools/host/meter_host.h"
#include "tools/live/screen/panel.h"
#include "tools/live/screen/screen.h"
#include "tools/live/strip/info_show.h"

namespace bvm::live {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr TSize kPanel{1280, 400};
constexpr TSize kMeter{kBackgroundWidth, kBackgroundHeight};
constexpr auto kFrame = std::chrono::nanoseconds(1'000'000'000 / 30);

TNowPlaying Playing(const std::string& title, TClock::time_point since) {
    TNowPlaying playing;
    playing.Artist = "Пётр Ильич Чайковский";
    playing.Title = title;
    playing.Since = since;
    playing.Playing = true;
    return playing;
}

// One frame of the loop with music: the plug-in's Draw, the view's update
// into the screen's pixels and, with the strip, its frame and the band.
void Frames(benchmark::State& state, bool strip, host::TRotation rotation) {
    const bool quarter = rotation == host::TRotation::Quarter;
    const TSize target = quarter ? TSize{kPanel.Height, kPanel.Width} : kPanel;
    host::TMeterHost meter(BVM_PLUGIN_PATH, kMeter.Width, kMeter.Height);
    const host::TDrawingTarget image(kMeter.Width, kMeter.Height);
    TViewOptions options;
    options.Rotation = rotation;
    host::TScaledView view = MakeView(kMeter, target, options, rotation);
    std::vector<uint8_t> pixels(size_t(target.Width) * size_t(target.Height) * 4);
    TPanel panel;
    panel.Place(target, rotation, RoomFor(target, options, rotation).Strip);
    TInfoShow info([](const std::string&) {});
    TNowPlayingBoard board;
    const TClock::time_point start = TClock::now();
    board.Publish(Playing("Лебединое озеро, соч. 20: Действие II, сцена 10 — 天鹅湖", start));
    TClock::time_point now = start;
    int frame = 0;
    int64_t written = 0;
    for (auto _ : state) {
        const double t = frame++ / 30.0;
        now += kFrame;
        meter.Draw(image.Handle(), static_cast<float>(2.6 * (1 + std::sin(t * 1.7))),
                   static_cast<float>(2.6 * (1 + std::sin(t * 2.3 + 1.0))));
        written +=
            static_cast<int64_t>(view.Update(image.Pixels(), image.Stride(), pixels.data(), target.Width * 4).size());
        if (strip) {
            panel.Changed(info.Frame(board.Read(), false, now, panel.Image()));
            written += !panel.Write(pixels.data(), target.Width * 4, 0, false).IsEmpty();
        }
        benchmark::ClobberMemory();
    }
    state.counters["rects/frame"] = benchmark::Counter(static_cast<double>(written) / state.iterations());
}

void BM_MeterFrame(benchmark::State& state) { Frames(state, false, host::TRotation::Upright); }
BENCHMARK(BM_MeterFrame)->Unit(benchmark::kMicrosecond);
void BM_MeterFrameWithScrollingStrip(benchmark::State& state) { Frames(state, true, host::TRotation::Upright); }
BENCHMARK(BM_MeterFrameWithScrollingStrip)->Unit(benchmark::kMicrosecond);
void BM_MeterFrameTurned(benchmark::State& state) { Frames(state, false, host::TRotation::Quarter); }
BENCHMARK(BM_MeterFrameTurned)->Unit(benchmark::kMicrosecond);
void BM_MeterFrameTurnedWithScrollingStrip(benchmark::State& state) { Frames(state, true, host::TRotation::Quarter); }
BENCHMARK(BM_MeterFrameTurnedWithScrollingStrip)->Unit(benchmark::kMicrosecond);

// A still title and the clock: how many frames write the panel, of all
// frames after the first, over a minute of frames. A still title's time
// moves each second; the clock, each minute.
void Writes(benchmark::State& state, bool clock, const std::string& title) {
    TPanel panel;
    TViewOptions options;
    const TRect where =
        clock ? TRect{0, 0, kPanel.Width, kPanel.Height} : RoomFor(kPanel, options, host::TRotation::Upright).Strip;
    panel.Place(kPanel, host::TRotation::Upright, where);
    std::vector<uint8_t> pixels(size_t(kPanel.Width) * size_t(kPanel.Height) * 4);
    TInfoShow info([](const std::string&) {});
    TNowPlayingBoard board;
    int64_t frames = 0, writes = 0;
    for (auto _ : state) {
        TClock::time_point now = TClock::now();
        board.Publish(Playing(title, now));
        for (int frame = 0; frame < 30 * 60; ++frame, now += kFrame) {
            panel.Changed(info.Frame(board.Read(), clock, now, panel.Image()));
            const bool wrote = !panel.Write(pixels.data(), kPanel.Width * 4, 0, false).IsEmpty();
            if (frame > 0) writes += wrote, ++frames;
        }
    }
    state.counters["writes/frame"] = benchmark::Counter(static_cast<double>(writes) / static_cast<double>(frames));
}

void BM_StillTitleWrites(benchmark::State& state) { Writes(state, false, "So What"); }
BENCHMARK(BM_StillTitleWrites)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_ClockWrites(benchmark::State& state) { Writes(state, true, ""); }
BENCHMARK(BM_ClockWrites)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bvm::live

BENCHMARK_MAIN();
