#include "tools/live/strip/info_show.h"

#include <algorithm>
#include <stdexcept>

namespace bvm::live {
namespace {

using namespace std::chrono_literals;

// A long title rests this long at its start, then moves a dot column at a
// time, 20 a second: two or three words a second, as a deck's display
// scrolls, smooth to the eye, drawn on two frames of three.
constexpr auto kScrollRest = 1500ms;
constexpr double kScrollColumnsPerSecond = 20;
constexpr int64_t kSecondsPerMinute = 60;

}  // namespace

std::tm LocalTime(std::time_t time) {
    // The zone read again, so that a new TZ is followed.
    tzset();
    std::tm local{};
    localtime_r(&time, &local);
    return local;
}

TInfoShow::TInfoShow(TSay say) : FSay(std::move(say)) {}

TInfoShow::~TInfoShow() = default;

const TVfd* TInfoShow::Vfd() {
    if (!FVfd && !FNoFont) {
        try {
            FVfd = std::make_unique<TVfd>();
        } catch (const std::runtime_error& e) {
            FNoFont = true;
            FSay(std::string("the display beside the meter stays dark: ") + e.what());
        }
    }
    return FVfd.get();
}

TRect TInfoShow::Frame(const TNowPlayingBoard::TRead& playing, bool clock, TClock::time_point now, TVfdImage& panel) {
    const bool resized = panel.Size != FSize || panel.Generation != FGeneration || clock != FClock;
    FGeneration = panel.Generation;
    // A panel placed anew holds none of the dots drawn before.
    if (resized) FShown.clear();
    FSize = panel.Size;
    FClock = clock;
    FMoving = false;
    if (panel.Size.Width <= 0 || panel.Size.Height <= 0) return {};
    // The fonts are loaded when first needed: while nothing plays, never.
    const TVfd* vfd = clock || playing.Playing ? Vfd() : FVfd.get();
    if (clock) {
        const std::time_t time = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        const int64_t minute = time / kSecondsPerMinute;
        if (!resized && FMinute == minute) return {};
        FMinute = minute;
        FText.reset();
        return vfd ? vfd->UpdateClock(LocalTime(time), panel, FShown) : TRect{};
    }
    FMinute.reset();
    if (playing.Changes != FChanges) {
        FChanges = playing.Changes;
        FSince = now;
    }
    if (!playing.Playing || !vfd) {
        // Nothing plays: the band is black, as without the strip.
        if (!resized && !FText && FScroll == -1) return {};
        std::fill(panel.Pixels.begin(), panel.Pixels.end(), uint8_t{0});
        FShown.clear();
        FText.reset();
        FScroll = -1;
        return {0, 0, panel.Size.Width, panel.Size.Height};
    }
    const TStripText text{playing.Playing->Artist, playing.Playing->Title,
                          std::chrono::floor<std::chrono::seconds>(playing.Playing->ElapsedAt(now))};
    FMoving = vfd->Scrolls(text, panel.Size);
    const int64_t scroll =
        FMoving
            ? static_cast<int64_t>(std::max(0.0, std::chrono::duration<double>(now - FSince - kScrollRest).count()) *
                                   kScrollColumnsPerSecond)
            : 0;
    if (!resized && FText == text && FScroll == scroll) return {};
    FText = text;
    FScroll = scroll;
    return vfd->UpdateStrip(text, scroll, panel, FShown);
}

}  // namespace bvm::live
