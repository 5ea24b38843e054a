// What scaling the meter's picture costs, to choose the scaler: the whole
// picture by pixman's separable convolution and by our own kernels (the
// portable ones and AVX2 or NEON) with the same filters, and a view's update per frame
// with the meter moving, steady and silent, at the sizes of a phone, a full
// HD screen and a 4K screen, and on panels with the faces side by side or
// the picture turned, each beside the plain view of its screen.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "artwork/geometry.h"
#include "tools/host/drawing_target.h"
#include "tools/host/meter_host.h"
#include "tools/host/scaled_view.h"

namespace bvm::host {
namespace {

constexpr TSize kMeter{kBackgroundWidth, kBackgroundHeight};
constexpr int kSettleFrames = 120;  // the bars fallen and the peak-hold display empty

// A frame of the meter with both bars and the peak-hold display lit, drawn by the plug-in itself.
const std::vector<uint8_t>& MeterFrame() {
    static const std::vector<uint8_t> frame = [] {
        TDrawingTarget target(kMeter.Width, kMeter.Height);
        TMeterHost meter(BVM_PLUGIN_PATH, kMeter.Width, kMeter.Height);
        for (int i = 0; i < 10; ++i) meter.Draw(target.Handle(), 3.0f, 2.0f);
        return std::vector<uint8_t>(target.Pixels(), target.Pixels() + size_t(target.Stride()) * kMeter.Height);
    }();
    return frame;
}
constexpr int32_t kFrameStride = kMeter.Width * 4;

TSize Scaled(int64_t width, int64_t height) {
    const TRect meter = Place(kMeter, {int32_t(width), int32_t(height)}, TScale::Fit()).Meter;
    return {meter.Width(), meter.Height()};
}

// Targets: a phone's screen across, full HD, 4K, a small window (reduced)
// and the smallest factor.
void Targets(benchmark::internal::Benchmark* b) {
    for (const auto& [w, h] : {std::pair{1080, 1920}, {1920, 1080}, {3840, 2160}, {400, 300}, {160, 120}})
        b->Args({w, h});
    b->Unit(benchmark::kMicrosecond);
}

struct TPixman {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using TPixmanImage = std::unique_ptr<pixman_image_t, TPixman>;

// The same filters as ours, in pixman's terms: enlarged, a box (the
// source pixel) seen through a box (the scaled pixel); reduced, the
// source's samples through a Lanczos filter of three lobes.
void SetPixmanFilter(pixman_image_t* source, TSize scaled) {
    const double sx = double(kMeter.Width) / scaled.Width, sy = double(kMeter.Height) / scaled.Height;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(source, &transform);
    const bool enlarged = scaled.Width >= kMeter.Width;
    const pixman_kernel_t reconstruct = enlarged ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE;
    const pixman_kernel_t sample = enlarged ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_LANCZOS3;
    int count = 0;
    pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
        &count, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), reconstruct, reconstruct, sample, sample, 4, 4);
    pixman_image_set_filter(source, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, parameters, count);
    std::free(parameters);
    pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
}

void BM_WholePixman(benchmark::State& state) {
    const TSize scaled = Scaled(state.range(0), state.range(1));
    const std::vector<uint8_t>& frame = MeterFrame();
    std::vector<uint32_t> target(size_t(scaled.Width) * size_t(scaled.Height));
    const TPixmanImage source(pixman_image_create_bits(PIXMAN_a8r8g8b8, kMeter.Width, kMeter.Height,
                                                       reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(frame.data())),
                                                       kFrameStride));
    const TPixmanImage destination(
        pixman_image_create_bits(PIXMAN_x8r8g8b8, scaled.Width, scaled.Height, target.data(), scaled.Width * 4));
    SetPixmanFilter(source.get(), scaled);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, destination.get(), 0, 0, 0, 0, 0, 0,
                                 scaled.Width, scaled.Height);
        benchmark::ClobberMemory();
    }

    // How far pixman's picture lies from ours, in levels of a channel.
    std::vector<uint8_t> ours(target.size() * 4);
    TScaler(kMeter, scaled)
        .Scale(frame.data(), kFrameStride, {0, 0, scaled.Width, scaled.Height}, ours.data(), scaled.Width * 4,
               TPixelOrder::Bgra);
    int difference = 0;
    const auto* theirs = reinterpret_cast<const uint8_t*>(target.data());
    for (size_t i = 0; i < ours.size(); ++i)
        if (i % 4 != 3) difference = std::max(difference, std::abs(int(ours[i]) - int(theirs[i])));
    state.counters["differs_by"] = difference;
    state.counters["Mpixels"] = double(target.size()) / 1e6;
}
BENCHMARK(BM_WholePixman)->Apply(Targets);

void WholeOurs(benchmark::State& state, const TRowKernels& kernels) {
    const TSize scaled = Scaled(state.range(0), state.range(1));
    const std::vector<uint8_t>& frame = MeterFrame();
    std::vector<uint8_t> target(size_t(scaled.Width) * size_t(scaled.Height) * 4);
    TScaler scaler(kMeter, scaled, kernels);
    for (auto _ : state) {
        scaler.Scale(frame.data(), kFrameStride, {0, 0, scaled.Width, scaled.Height}, target.data(), scaled.Width * 4,
                     TPixelOrder::Bgra);
        benchmark::ClobberMemory();
    }
    state.SetLabel(kernels.Name);
}

void BM_WholeOursPortable(benchmark::State& state) { WholeOurs(state, RunnableRowKernels().front()); }
BENCHMARK(BM_WholeOursPortable)->Apply(Targets);

// AVX2 on x86, NEON on ARM.
void BM_WholeOursWide(benchmark::State& state) {
    if (RunnableRowKernels().size() < 2) {
        state.SkipWithError("no wider instructions on this processor");
        return;
    }
    WholeOurs(state, RunnableRowKernels()[1]);
}
BENCHMARK(BM_WholeOursWide)->Apply(Targets);

// The weights for a new size: what a resize costs before its first frame.
void BM_PrepareWeights(benchmark::State& state) {
    const TSize scaled = Scaled(state.range(0), state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(TScaler(kMeter, scaled));
}
BENCHMARK(BM_PrepareWeights)->Apply(Targets);

// The processor time of this thread: what the update costs, whatever else
// the machine runs meanwhile.
double ThreadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

TSize Screen(const benchmark::State& state) {
    return {static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1))};
}

// The view's update of one frame, in processor time, the plug-in's Draw
// before it not counted; the pixels written per frame beside the time.
void ViewFrames(benchmark::State& state, TScaledView view,
                const std::function<std::pair<float, float>(int frame)>& peaks) {
    const TSize screen = Screen(state);
    TDrawingTarget frame(kMeter.Width, kMeter.Height);
    TMeterHost meter(BVM_PLUGIN_PATH, kMeter.Width, kMeter.Height);
    std::vector<uint8_t> target(size_t(screen.Width) * size_t(screen.Height) * 4);
    int n = 0;
    int64_t written = 0;
    const auto update = [&] {
        const auto [left, right] = peaks(n++);
        meter.Draw(frame.Handle(), left, right);
        const double start = ThreadSeconds();
        for (const TRect& r : view.Update(frame.Pixels(), frame.Stride(), target.data(), screen.Width * 4))
            written += int64_t{r.Width()} * r.Height();
        return ThreadSeconds() - start;
    };
    for (int i = 0; i < kSettleFrames; ++i) update();
    written = 0;
    for (auto _ : state) state.SetIterationTime(update());
    state.counters["written_per_frame"] = benchmark::Counter(double(written), benchmark::Counter::kAvgIterations);
}

// A full-screen view that compares the whole frame.
TScaledView ScreenView(const benchmark::State& state) { return TScaledView(kMeter, Screen(state), TScale::Fit()); }

void Views(benchmark::internal::Benchmark* b) { Targets(b->UseManualTime()); }

// A panel's view, as the hosts make it: the plug-in's frames compared in
// its displays alone; arguments the buffer's width and height, side by
// side (1) or stacked (0), and the panel's rotation in degrees.
TScaledView PanelView(const benchmark::State& state) {
    return TScaledView(kMeter, Screen(state), TScale::Fit(), TPixelOrder::Bgra, TChanges::MeterDisplays,
                       state.range(2) ? TLayout::SideBySide : TLayout::Stacked, static_cast<TRotation>(state.range(3)));
}

// A wide panel (1280 x 400) with the faces side by side and its buffer
// mounted turned a quarter (400 x 1280); full HD and 4K side by side and
// turned a half and a quarter. Each beside the plain view, stacked and
// upright, of the same buffer.
void Panels(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "side", "turned"});
    for (const auto& [w, h] :
         {std::pair{1280, 400}, {400, 1280}, {1920, 1080}, {1080, 1920}, {3840, 2160}, {2160, 3840}}) {
        b->Args({w, h, 0, 0});
        if (w > h) {
            b->Args({w, h, 1, 0});
            b->Args({w, h, 0, 180});
        } else {
            b->Args({w, h, h == 1280, 90});
        }
    }
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// Two slow sweeps with a beat between them, as BM_PluginDraw.
std::pair<float, float> Music(int n) {
    const double t = n / 30.0;
    return {static_cast<float>(2.6 * (1 + std::sin(t * 1.7))), static_cast<float>(2.6 * (1 + std::sin(t * 2.3 + 1.0)))};
}
// A steady tone at -6 and -12 dBFS.
std::pair<float, float> Tone(int) { return {0.5f, 0.25f}; }
std::pair<float, float> Silence(int) { return {0.0f, 0.0f}; }

void BM_ViewMoving(benchmark::State& state) { ViewFrames(state, ScreenView(state), Music); }
BENCHMARK(BM_ViewMoving)->Apply(Views);
void BM_ViewSteady(benchmark::State& state) { ViewFrames(state, ScreenView(state), Tone); }
BENCHMARK(BM_ViewSteady)->Apply(Views);
void BM_ViewSilent(benchmark::State& state) { ViewFrames(state, ScreenView(state), Silence); }
BENCHMARK(BM_ViewSilent)->Apply(Views);

void BM_PanelMoving(benchmark::State& state) { ViewFrames(state, PanelView(state), Music); }
BENCHMARK(BM_PanelMoving)->Apply(Panels);
void BM_PanelSteady(benchmark::State& state) { ViewFrames(state, PanelView(state), Tone); }
BENCHMARK(BM_PanelSteady)->Apply(Panels);
void BM_PanelSilent(benchmark::State& state) { ViewFrames(state, PanelView(state), Silence); }
BENCHMARK(BM_PanelSilent)->Apply(Panels);

// The whole buffer written again, as after a reset: margins and the meter.
void BM_PanelWhole(benchmark::State& state) {
    const TSize screen = Screen(state);
    std::vector<uint8_t> target(size_t(screen.Width) * size_t(screen.Height) * 4);
    TScaledView view = PanelView(state);
    for (auto _ : state) {
        const double start = ThreadSeconds();
        view.Invalidate();
        view.Update(MeterFrame().data(), kFrameStride, target.data(), screen.Width * 4);
        state.SetIterationTime(ThreadSeconds() - start);
    }
}
BENCHMARK(BM_PanelWhole)->Apply(Panels);

// Nothing scaled: the meter's own size at a factor of 1, as in the player.
void BM_ViewCopied(benchmark::State& state) {
    TDrawingTarget frame(kMeter.Width, kMeter.Height);
    TMeterHost meter(BVM_PLUGIN_PATH, kMeter.Width, kMeter.Height);
    std::vector<uint8_t> target(size_t(kMeter.Width) * size_t(kMeter.Height) * 4);
    TScaledView view(kMeter, kMeter, {1});
    int n = 0;
    for (auto _ : state) {
        const double t = n++ / 30.0;
        meter.Draw(frame.Handle(), static_cast<float>(2.6 * (1 + std::sin(t * 1.7))),
                   static_cast<float>(2.6 * (1 + std::sin(t * 2.3 + 1.0))));
        benchmark::DoNotOptimize(view.Update(frame.Pixels(), frame.Stride(), target.data(), kMeter.Width * 4));
    }
}
BENCHMARK(BM_ViewCopied)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bvm::host

BENCHMARK_MAIN();
