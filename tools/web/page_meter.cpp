// The page's side in WebAssembly: the meter as the player runs it, with the
// plug-in linked in and reached through its export, fed with the samples
// the page's audio worklet hands over, drawn on the frame clock into a
// buffer that the page puts on its canvas. Every time comes from the page,
// in milliseconds of performance.now().
#include <emscripten/emscripten.h>
#include <malloc.h>
#include <wasm_simd128.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "artwork/geometry.h"
#include "platform/rect.h"
#include "tools/host/drawing_target.h"
#include "tools/host/frame_schedule.h"
#include "tools/host/linked_plugin.h"
#include "tools/host/meter_host.h"
#include "tools/host/sound_hand_over.h"

namespace bvm {
namespace {

using TClock = host::TFrameSchedule::TClock;
// The worklet hands over stereo: the page mixes whatever it meters to two channels.
constexpr int32_t kChannels = 2;
constexpr uint32_t kOpaque = 0xFF000000u;

TClock::time_point At(double milliseconds) {
    return TClock::time_point(
        std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double, std::milli>(milliseconds)));
}

// The meter while the page shows it: Initialize on making, Finalize on going.
struct TPageMeter {
    TPageMeter(int32_t width, int32_t height, double gainDb, int32_t fps, double now)
        : Meter(AIMPPluginGetHeader, width, height),
          Sound(kChannels, gainDb),
          Schedule(fps, At(now)),
          Target(std::in_place, width, height) {}

    host::TMeterHost Meter;
    host::TSoundHandOver Sound;
    host::TFrameSchedule Schedule;
    std::optional<host::TDrawingTarget> Target;
    bool Whole = true;  // the next frame goes to the canvas whole, as after a new area
};

// The parts of the area a frame may change, as left, top, width, height,
// none overlapping another: all of it after a new area; afterwards only the
// box around the bar and the peak-hold sprites of each face, since the rest
// of every frame is the same background on the same black. The artwork is
// centred as the plug-in centres it.
constexpr int kMaxChanged = kFaceCount;
int32_t gChanged[4 * kMaxChanged];

TPoint ArtworkOrigin(const host::TDrawingTarget& target) {
    return {std::max(0, (target.Width() - kBackgroundWidth) / 2), std::max(0, (target.Height() - kBackgroundHeight) / 2)};
}

int Changed(const host::TDrawingTarget& target, bool whole) {
    const TRect area{0, 0, target.Width(), target.Height()};
    if (whole) {
        std::copy_n(std::array{0, 0, area.Right, area.Bottom}.begin(), 4, gChanged);
        return 1;
    }
    const TPoint origin = ArtworkOrigin(target);
    int count = 0;
    for (int32_t face = 0; face < kFaceCount; ++face) {
        const TRect bar = kBarStrip.Destination(face), peak = kPeakStrip.Destination(face);
        const TRect box = TRect{std::min(bar.Left, peak.Left), std::min(bar.Top, peak.Top),
                                std::max(bar.Right, peak.Right), std::max(bar.Bottom, peak.Bottom)}
                              .Offset(origin.X, origin.Y);
        const TRect clipped{box.Left, box.Top, std::min(box.Right, area.Right), std::min(box.Bottom, area.Bottom)};
        if (clipped.IsEmpty()) continue;
        std::copy_n(std::array{clipped.Left, clipped.Top, clipped.Width(), clipped.Height()}.begin(), 4,
                    gChanged + 4 * count++);
    }
    return count;
}

std::unique_ptr<TPageMeter> gMeter;
std::vector<float> gSamples;  // where the page writes the samples it hands over next
std::string gError;

// The canvas takes red, green, blue, alpha where the plug-in draws blue,
// green, red: swapped in place, four pixels at a time, with an opaque alpha,
// where the frame changed alone, so that the page's one copy of those parts
// puts the frame on the canvas.
void ToCanvasOrder(host::TDrawingTarget& target, const int32_t* rect) {
    const v128_t opaque = wasm_i32x4_splat(static_cast<int32_t>(kOpaque));
    for (int32_t y = rect[1]; y < rect[1] + rect[3]; ++y) {
        uint8_t* pixel = target.Pixels() + static_cast<size_t>(y) * target.Stride() + static_cast<size_t>(rect[0]) * 4;
        const size_t bytes = static_cast<size_t>(rect[2]) * 4;
        size_t i = 0;
        for (; i + sizeof(v128_t) <= bytes; i += sizeof(v128_t)) {
            const v128_t bgra = wasm_v128_load(pixel + i);
            const v128_t rgba = wasm_i8x16_shuffle(bgra, bgra, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
            wasm_v128_store(pixel + i, wasm_v128_or(rgba, opaque));
        }
        for (; i < bytes; i += 4) {
            std::swap(pixel[i], pixel[i + 2]);
            pixel[i + 3] = 0xFF;
        }
    }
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

// Shows the meter in an area of this size; false, with bvm_error, if it fails.
EMSCRIPTEN_KEEPALIVE int bvm_show(int width, int height, double gainDb, int fps, double now) {
    gMeter.reset();
    return bvm::Guarded([&] { gMeter = std::make_unique<bvm::TPageMeter>(width, height, gainDb, fps, now); });
}

EMSCRIPTEN_KEEPALIVE void bvm_hide() { gMeter.reset(); }

EMSCRIPTEN_KEEPALIVE int bvm_resize(int width, int height) {
    return bvm::Guarded([&] {
        gMeter->Target.reset();
        gMeter->Target.emplace(width, height);
        gMeter->Meter.Resize(width, height);
        gMeter->Whole = true;
    });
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

EMSCRIPTEN_KEEPALIVE void bvm_sound(int frames) { gMeter->Sound.Push(bvm::gSamples.data(), static_cast<size_t>(frames)); }

// The stream's sample `position` is heard at `at`; the next ones follow in real time while `running`.
EMSCRIPTEN_KEEPALIVE void bvm_sound_heard(double at, double position, int running) {
    gMeter->Sound.Heard(bvm::At(at), static_cast<int64_t>(position), running != 0);
}

// Draws the frame due at `now`, or at once when `whenDue` is 0. Returns how
// many parts of the area changed, each as left, top, width and height at
// bvm_changed(); 0 when no frame was due.
EMSCRIPTEN_KEEPALIVE int bvm_frame(double now, int whenDue) {
    bvm::TPageMeter& meter = *gMeter;
    const auto at = bvm::At(now);
    if (whenDue && at < meter.Schedule.Next()) return 0;
    const bvm::host::TPeaks peaks = meter.Sound.Take(at);
    meter.Meter.Draw(meter.Target->Handle(), peaks.Left, peaks.Right);
    meter.Schedule.Advance(at);
    const int changed = bvm::Changed(*meter.Target, meter.Whole);
    for (int i = 0; i < changed; ++i) bvm::ToCanvasOrder(*meter.Target, bvm::gChanged + 4 * i);
    meter.Whole = false;
    return changed;
}

EMSCRIPTEN_KEEPALIVE const int32_t* bvm_changed() { return bvm::gChanged; }

// When the next frame is due, in the page's milliseconds.
EMSCRIPTEN_KEEPALIVE double bvm_next_frame() {
    return std::chrono::duration<double, std::milli>(gMeter->Schedule.Next().time_since_epoch()).count();
}

EMSCRIPTEN_KEEPALIVE uint8_t* bvm_pixels() { return gMeter->Target->Pixels(); }

// Where the centre of segment n of a face lies in the area, across and down.
EMSCRIPTEN_KEEPALIVE int bvm_segment_x(int n) {
    return bvm::ArtworkOrigin(*gMeter->Target).X + static_cast<int>(bvm::Segment(n).FaceX + 0.5);
}
EMSCRIPTEN_KEEPALIVE int bvm_segment_y(int face, int n) {
    return bvm::ArtworkOrigin(*gMeter->Target).Y + face * bvm::kFaceHeight + static_cast<int>(bvm::Segment(n).FaceY + 0.5);
}

// Bytes the module's heap holds now, to see that showing and hiding leaks nothing.
EMSCRIPTEN_KEEPALIVE size_t bvm_heap_in_use() { return mallinfo().uordblks; }
}
