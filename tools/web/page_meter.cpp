// The page's side in WebAssembly: the meter as the player runs it, with the
// plug-in linked in and reached through its export, fed with the samples
// the page's audio worklet hands over, drawn on the frame clock and scaled
// into a buffer that the page puts on its canvas, only where it changed; or
// fed the peaks of another host's frames, one by one, as that host drew
// them. Every time comes from the page, in milliseconds of performance.now().
#include <emscripten/emscripten.h>
#include <malloc.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "artwork/geometry.h"
#include "platform/rect.h"
#include "tools/host/command_line.h"
#include "tools/host/drawing_target.h"
#include "tools/host/frame_schedule.h"
#include "tools/host/linked_plugin.h"
#include "tools/host/meter_counters.h"
#include "tools/host/meter_host.h"
#include "tools/host/scaled_view.h"
#include "tools/host/sound_hand_over.h"

namespace bvm {
namespace {

using TClock = host::TFrameSchedule::TClock;
// The worklet hands over stereo: the page mixes whatever it meters to two channels.
constexpr int32_t kChannels = 2;
constexpr TSize kMeterSize{kBackgroundWidth, kBackgroundHeight};

TClock::time_point At(double milliseconds) {
    return TClock::time_point(
        std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double, std::milli>(milliseconds)));
}

// A canvas as large as any screen's, whose pixels the module's memory can
// hold; raises std::length_error otherwise.
TSize Checked(TSize canvas) {
    if (canvas.Width < 1 || canvas.Height < 1 || canvas.Width > host::kMaxSide || canvas.Height > host::kMaxSide)
        throw std::length_error("no canvas of " + std::to_string(canvas.Width) + "x" + std::to_string(canvas.Height) +
                                " pixels: up to " + std::to_string(host::kMaxSide) + " on a side");
    return canvas;
}

// The canvas's pixels, red, green, blue, alpha, as the page puts them on
// it, and the view that keeps them up to date with the meter's frames.
struct TCanvas {
    explicit TCanvas(TSize size)
        : View(kMeterSize, Checked(size), host::TScale::Fit(), host::TPixelOrder::Rgba, host::TChanges::MeterDisplays),
          Pixels(static_cast<size_t>(size.Width) * static_cast<size_t>(size.Height) * 4),
          Stride(size.Width * 4) {}
    host::TScaledView View;
    std::vector<uint8_t> Pixels;
    int32_t Stride;
};

// The meter while the page shows it: Initialize on making, Finalize on
// going. The plug-in draws at the meter's own size, as in a player's area
// of that size; the canvas shows it scaled to fit.
struct TPageMeter {
    TPageMeter(TSize canvas, double gainDb, int32_t fps, double now)
        : Meter(AIMPPluginGetHeader, kMeterSize.Width, kMeterSize.Height),
          Sound(kChannels, gainDb),
          Schedule(fps, At(now)),
          Frame(kMeterSize.Width, kMeterSize.Height),
          Canvas(std::make_unique<TCanvas>(canvas)) {}

    host::TMeterHost Meter;
    host::TSoundHandOver Sound;
    host::TFrameSchedule Schedule;
    host::TDrawingTarget Frame;
    std::unique_ptr<TCanvas> Canvas;
};

std::unique_ptr<TPageMeter> gMeter;
std::vector<float> gSamples;  // where the page writes the samples it hands over next
// The parts of the canvas the last update wrote, as left, top, width, height.
std::vector<int32_t> gChanged;
std::array<int32_t, 4> gMeterRect;
std::string gError;

// The canvas brought up to date with the frame last drawn; how many parts it wrote.
int UpdateCanvas(TPageMeter& meter) {
    TCanvas& canvas = *meter.Canvas;
    const std::vector<TRect>& written =
        canvas.View.Update(meter.Frame.Pixels(), meter.Frame.Stride(), canvas.Pixels.data(), canvas.Stride);
    gChanged.clear();
    for (const TRect& r : written) gChanged.insert(gChanged.end(), {r.Left, r.Top, r.Width(), r.Height()});
    return static_cast<int>(written.size());
}

TPoint SegmentCentre(int32_t face, int32_t n) {
    return gMeter->Canvas->View.Map({static_cast<int32_t>(Segment(n).FaceX + 0.5),
                                     face * kFaceHeight + static_cast<int32_t>(Segment(n).FaceY + 0.5)});
}

// A failure raised by the host library, kept for the page to show; false.
template <class TAction>
bool Guarded(TAction action) {
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        gError = e.what();
        return false;
    }
}

}  // namespace
}  // namespace bvm

using bvm::gMeter;

extern "C" {

// Shows the meter on a canvas of this many pixels; false, with bvm_error, if it fails.
EMSCRIPTEN_KEEPALIVE int bvm_show(int width, int height, double gainDb, int fps, double now) {
    gMeter.reset();
    return bvm::Guarded([&] {
        gMeter = std::make_unique<bvm::TPageMeter>(bvm::TSize{width, height}, gainDb, fps, now);
    });
}

EMSCRIPTEN_KEEPALIVE void bvm_hide() { gMeter.reset(); }

// A canvas of a new size, which the next frame or bvm_repaint fills. If it
// cannot be made, false, and the meter goes on with the canvas it had.
EMSCRIPTEN_KEEPALIVE int bvm_resize(int width, int height) {
    return bvm::Guarded([&] { gMeter->Canvas = std::make_unique<bvm::TCanvas>(bvm::TSize{width, height}); });
}

// The canvas was reset (cleared, resized, its pixels dropped by the
// browser): everything again, margins too, from the frame last drawn.
// Returns how many parts it wrote, as bvm_frame.
EMSCRIPTEN_KEEPALIVE int bvm_repaint() {
    gMeter->Canvas->View.Invalidate();
    return bvm::UpdateCanvas(*gMeter);
}

EMSCRIPTEN_KEEPALIVE const char* bvm_error() { return bvm::gError.c_str(); }

EMSCRIPTEN_KEEPALIVE void bvm_set_gain(double gainDb) { gMeter->Sound.SetGain(gainDb); }

// A new stream of sound at this rate: what the last one left unheard goes.
EMSCRIPTEN_KEEPALIVE void bvm_sound_restart(int rate) { gMeter->Sound.Restart(rate); }

// Where the page writes `frames` stereo samples before bvm_sound.
EMSCRIPTEN_KEEPALIVE float* bvm_sound_buffer(int frames) {
    bvm::gSamples.resize(static_cast<size_t>(frames) * bvm::kChannels);
    return bvm::gSamples.data();
}

EMSCRIPTEN_KEEPALIVE void bvm_sound(int frames) {
    gMeter->Sound.Push(bvm::gSamples.data(), static_cast<size_t>(frames));
}

// The stream's sample `position` is heard at `at`; the next ones follow in real time while `running`.
EMSCRIPTEN_KEEPALIVE void bvm_sound_heard(double at, double position, int running) {
    gMeter->Sound.Heard(bvm::At(at), static_cast<int64_t>(position), running != 0);
}

// Draws the frame due at `now`, or at once when `whenDue` is 0. Returns how
// many parts of the canvas changed, each as left, top, width and height at
// bvm_changed(): 0 when nothing on the meter moved, -1 when no frame was due.
EMSCRIPTEN_KEEPALIVE int bvm_frame(double now, int whenDue) {
    bvm::TPageMeter& meter = *gMeter;
    const auto at = bvm::At(now);
    if (whenDue && at < meter.Schedule.Next()) return -1;
    const bvm::host::TPeaks peaks = meter.Sound.Take(at);
    meter.Meter.Draw(meter.Frame.Handle(), peaks.Left, peaks.Right);
    meter.Schedule.Advance(at);
    return bvm::UpdateCanvas(meter);
}

// Draws one frame with these peaks as they are, off the frame clock: a
// frame of another host's, the gain applied there. Returns as bvm_frame.
EMSCRIPTEN_KEEPALIVE int bvm_draw_peaks(float left, float right) {
    bvm::TPageMeter& meter = *gMeter;
    meter.Meter.Draw(meter.Frame.Handle(), left, right);
    return bvm::UpdateCanvas(meter);
}

// Brings a meter just shown into another's beat (see meter_counters.h): its
// first frames, drawn before it is seen, give it these counters and levels,
// each pair left then right. Returns as bvm_frame, or -1, with bvm_error,
// for a state that no meter can have.
EMSCRIPTEN_KEEPALIVE int bvm_prime(int attack, int decay, int peakDecayLeft, int peakDecayRight, int barLeft,
                                   int barRight, int peakHoldLeft, int peakHoldRight) {
    std::vector<bvm::host::TPeaks> frames;
    if (!bvm::Guarded([&] {
            frames = bvm::host::PrimingFrames(
                {attack, decay, {peakDecayLeft, peakDecayRight}, {barLeft, barRight}, {peakHoldLeft, peakHoldRight}});
        }))
        return -1;
    bvm::TPageMeter& meter = *gMeter;
    for (const bvm::host::TPeaks& peaks : frames) meter.Meter.Draw(meter.Frame.Handle(), peaks.Left, peaks.Right);
    return bvm::UpdateCanvas(meter);
}

EMSCRIPTEN_KEEPALIVE const int32_t* bvm_changed() { return bvm::gChanged.data(); }

// When the next frame is due, in the page's milliseconds.
EMSCRIPTEN_KEEPALIVE double bvm_next_frame() {
    return std::chrono::duration<double, std::milli>(gMeter->Schedule.Next().time_since_epoch()).count();
}

EMSCRIPTEN_KEEPALIVE uint8_t* bvm_pixels() { return gMeter->Canvas->Pixels.data(); }

// Where the meter lies on the canvas: left, top, width, height; and its factor.
EMSCRIPTEN_KEEPALIVE const int32_t* bvm_meter_rect() {
    const bvm::TRect& meter = gMeter->Canvas->View.Placement().Meter;
    bvm::gMeterRect = {meter.Left, meter.Top, meter.Width(), meter.Height()};
    return bvm::gMeterRect.data();
}
EMSCRIPTEN_KEEPALIVE double bvm_meter_factor() { return gMeter->Canvas->View.Placement().Factor; }

// Where the centre of segment n of a face lies on the canvas, across and down.
EMSCRIPTEN_KEEPALIVE int bvm_segment_x(int n) { return bvm::SegmentCentre(0, n).X; }
EMSCRIPTEN_KEEPALIVE int bvm_segment_y(int face, int n) { return bvm::SegmentCentre(face, n).Y; }

// Bytes the module's heap holds now, to see that showing and hiding leaks nothing.
EMSCRIPTEN_KEEPALIVE size_t bvm_heap_in_use() { return mallinfo().uordblks; }
}
