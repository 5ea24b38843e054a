#pragma once
// The one place where the live meter's frames cross from its frame loop to
// the server's thread: for each frame its number on the frame clock, when
// the frame loop took its peaks, whether it drew it and with which peaks
// (the gain applied), and the meter's counters after it; what is metered;
// and what is playing. The frame loop never waits: it writes into a ring that the
// server's thread empties, woken through a descriptor. Should the server
// fall a whole ring behind, what did not fit is lost and the server is
// told, so that no viewer goes on out of step with the meter.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "meter/meter_model.h"
#include "tools/host/descriptor.h"
#include "tools/host/frame_peaks.h"
#include "tools/host/meter_counters.h"
#include "tools/live/titles/now_playing.h"

namespace bvm::live {

struct TServedFrame {
    using TClock = std::chrono::steady_clock;
    int64_t Number = 0;  // on the frame clock, from 0 at the start
    TClock::time_point At;
    // Whether the meter drew the frame: at rest in silence it draws none,
    // and its counters stand still.
    bool Drawn = false;
    host::TPeaks Peaks{0, 0};
    host::TMeterCounters Counters;  // after the frame
};

class TFrameFeed {
public:
    using TClock = TServedFrame::TClock;

    // Raises std::system_error without a descriptor to wake the server.
    TFrameFeed();
    TFrameFeed(const TFrameFeed&) = delete;
    TFrameFeed& operator=(const TFrameFeed&) = delete;

    // The frame loop's side -----------------------------------------------
    // Frame `number`, taken at `at`, drawn with `drawn` or not drawn at all.
    void Publish(int64_t number, TClock::time_point at, const std::optional<host::TPeaks>& drawn);
    // What is metered, in the few words a title shows.
    void SetSubject(const std::string& subject);
    // What is playing, as the board was read for this frame: handed over
    // when it changed.
    void SetPlaying(const TNowPlayingBoard::TRead& playing);

    // The server's side ---------------------------------------------------
    // Readable while frames wait to be taken.
    int Descriptor() const { return FWake.Get(); }
    // Appends the frames published since the last call; false if frames
    // were lost since then.
    bool Take(std::vector<TServedFrame>& frames);
    // What is metered, if it changed since the last call.
    std::optional<std::string> TakeSubject();
    // What is playing (nothing: nothing), if it changed since the last call.
    std::optional<std::optional<TNowPlaying>> TakePlaying();

private:
    static constexpr uint64_t kSlots = 256;  // more than 8 s of frames at 30 a second

    // Hands the pending subject and what is playing over unless the server
    // is reading them.
    void Offer();

    std::array<TServedFrame, kSlots> FSlots;
    std::atomic<uint64_t> FWritten{0};  // frames published
    std::atomic<uint64_t> FRead{0};     // frames taken
    std::atomic<bool> FLost{false};
    host::TDescriptor FWake;
    // The frame loop's own: a model of the meter it draws, stepped alike,
    // and a subject and what is playing not yet handed over.
    TStereoMeter FModel;
    std::optional<std::string> FOffered;
    std::optional<std::optional<TNowPlaying>> FOfferedPlaying;
    uint64_t FPlayingChanges = 0;
    // Handed over under the lock, which the frame loop only ever tries.
    std::mutex FSubjectMutex;
    std::optional<std::string> FSubject;
    std::optional<std::optional<TNowPlaying>> FPlaying;
};

}  // namespace bvm::live
