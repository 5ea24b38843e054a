#include "tools/host/sound_hand_over.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace bvm::host {
namespace {

// Unheard samples are kept for as long as they are still to be heard, up to
// kMaxAheadSeconds ahead (a network output plays its sound seconds after
// the server hands it on; a stamp further ahead is no output's), and for
// kMaxStallSeconds more should the frames stall: then the oldest go.
constexpr int64_t kMaxAheadSeconds = 10;
constexpr int64_t kMaxStallSeconds = 2;
// Captured bursts are held back by as much as the latest of them came late
// within the last slice or two, at most kMostMargin: later than that a
// source paused rather than came late.
constexpr auto kMostMargin = std::chrono::milliseconds(100);
constexpr auto kMarginSlice = std::chrono::seconds(5);

}  // namespace

TSoundHandOver::TSoundHandOver(int32_t channels, double gainDb) : FPeaks(channels, gainDb), FChannels(channels) {}

void TSoundHandOver::Restart(int32_t rate) {
    const std::lock_guard lock(FMutex);
    FRate = rate;
    FPending.clear();
    FPendingStart = 0;
    FHeardPosition = 0;
    FRunning = false;
    FAhead = 0;
    FLateThisSlice = FLateLastSlice = FMargin = FLastBurst = TClock::duration{0};
}

void TSoundHandOver::Push(const float* interleaved, size_t frames) {
    std::unique_lock lock(FMutex);
    const bool woke = Append(interleaved, frames);
    lock.unlock();
    Wake(woke);
}

void TSoundHandOver::Arrived(TClock::time_point at, const float* interleaved, size_t frames) {
    if (frames == 0) return;
    std::unique_lock lock(FMutex);
    const int64_t first = FPendingStart + static_cast<int64_t>(FPending.size()) / FChannels;
    TClock::time_point start = at;
    if (FRunning && FRate > 0) {
        // When the sound before this burst runs out, as it is being heard.
        const TClock::time_point runsOut =
            FHeardAt + std::chrono::duration_cast<TClock::duration>(
                           std::chrono::duration<double>(static_cast<double>(first - FHeardPosition) / FRate));
        const TClock::duration late = at + FMargin - runsOut;
        if (late > FLateThisSlice && late <= kMostMargin) FLateThisSlice = late;
        if (at - FSliceStart >= kMarginSlice) {
            FLateLastSlice = std::exchange(FLateThisSlice, TClock::duration{0});
            FSliceStart = at;
        }
        FMargin = std::max(FLateThisSlice, FLateLastSlice);
        // On time, the burst follows the sound before it (read together,
        // two bursts are one), no further ahead than the margin and the
        // burst before; late, the sound has run out and it starts the
        // margin from now.
        start = runsOut < at ? at + FMargin : std::min(runsOut, at + FMargin + FLastBurst);
    } else {
        FSliceStart = at;
    }
    FHeardAt = start;
    FHeardPosition = first;
    FLastBurst = std::chrono::duration_cast<TClock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / std::max(FRate, 1)));
    FRunning = true;
    const bool woke = Append(interleaved, frames);
    lock.unlock();
    Wake(woke);
}

bool TSoundHandOver::Append(const float* interleaved, size_t frames) {
    const float* end = interleaved + frames * static_cast<size_t>(FChannels);
    const bool woke = FWakerArmed && std::any_of(interleaved, end, [](float sample) { return sample != 0; });
    if (woke) FWakerArmed = false;
    FPending.insert(FPending.end(), interleaved, end);
    const int64_t ahead = std::min(FAhead, kMaxAheadSeconds * FRate);
    const size_t limit = static_cast<size_t>((kMaxStallSeconds * FRate + ahead) * FChannels);
    if (FPending.size() > limit) {
        const size_t dropped = (FPending.size() - limit) / static_cast<size_t>(FChannels);
        FPending.erase(FPending.begin(), FPending.begin() + static_cast<ptrdiff_t>(dropped * FChannels));
        FPendingStart += static_cast<int64_t>(dropped);
    }
    return woke;
}

void TSoundHandOver::Wake(bool woke) const {
    if (woke && FWaker) FWaker();
}

void TSoundHandOver::Heard(TClock::time_point at, int64_t position, bool running) {
    const std::lock_guard lock(FMutex);
    FHeardAt = at;
    FHeardPosition = position;
    FRunning = running;
}

void TSoundHandOver::SetNote(const TNote& note) {
    const std::lock_guard lock(FMutex);
    FNoteChanged = FNoteChanged || note != FNote;
    FNote = note;
}

void TSoundHandOver::End(const std::string& failure) {
    const std::lock_guard lock(FMutex);
    FEnded = true;
    FFailure = failure;
}

void TSoundHandOver::SetGain(double gainDb) {
    const std::lock_guard lock(FMutex);
    FPeaks.SetGain(gainDb);
}

void TSoundHandOver::SetDelay(std::chrono::milliseconds delay) {
    const std::lock_guard lock(FMutex);
    FDelay = delay;
}

TPeaks TSoundHandOver::Take(TClock::time_point now) {
    const std::lock_guard lock(FMutex);
    now -= FDelay;
    const int64_t pending = static_cast<int64_t>(FPending.size()) / FChannels;
    int64_t heard = FPendingStart + pending;
    if (!FEnded) {
        // Before the time given, the samples before the position given are
        // heard: a monitor's sound arrives before the output plays it. After
        // it, those that follow are heard in real time while the stream runs.
        double elapsed = std::chrono::duration<double>(now - FHeardAt).count();
        if (!FRunning) elapsed = std::min(elapsed, 0.0);
        heard = std::min(heard, FHeardPosition + static_cast<int64_t>(std::floor(elapsed * FRate)));
    }
    if (heard > FPendingStart) {
        const int64_t frames = heard - FPendingStart;
        FPeaks.Add(FPending.data(), static_cast<size_t>(frames));
        FPending.erase(FPending.begin(), FPending.begin() + static_cast<ptrdiff_t>(frames * FChannels));
        FPendingStart = heard;
    }
    FAhead = static_cast<int64_t>(FPending.size()) / FChannels;
    return FPeaks.Take();
}

void TSoundHandOver::SetWaker(std::function<void()> wake) {
    const std::lock_guard lock(FMutex);
    FWaker = std::move(wake);
}

bool TSoundHandOver::ArmWaker() {
    const std::lock_guard lock(FMutex);
    FWakerArmed = std::all_of(FPending.begin(), FPending.end(), [](float sample) { return sample == 0; });
    return FWakerArmed;
}

std::optional<TSoundHandOver::TNote> TSoundHandOver::TakeNote() {
    const std::lock_guard lock(FMutex);
    if (!FNoteChanged) return std::nullopt;
    FNoteChanged = false;
    return FNote;
}

bool TSoundHandOver::Ended() const {
    const std::lock_guard lock(FMutex);
    return FEnded;
}

std::string TSoundHandOver::Failure() const {
    const std::lock_guard lock(FMutex);
    return FFailure;
}

}  // namespace bvm::host
