#pragma once
// The one place where sound crosses from where it arrives (the live meter's
// sound thread, the page's audio worklet) to the frame clock. The sound side
// hands over the samples of its stream in order and, now and then, which of
// them is being heard and when; at each frame the frame side takes the peaks
// of the samples heard since its last frame. Samples captured are heard as
// they arrive, each burst over its own duration; samples played are heard
// when the output plays them, a buffer's length after they were written. A
// note on the sound's state and the sound's end go along. Safe to use from
// two threads.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/frame_peaks.h"

namespace bvm::host {

class TSoundHandOver {
public:
    using TClock = std::chrono::steady_clock;

    // `channels` (1 or 2) of every sample handed over; `gainDb` as for TFramePeaks.
    TSoundHandOver(int32_t channels, double gainDb);

    // From the sound side -----------------------------------------------------
    // A new stream of `rate` samples a second, counted from 0: what the last
    // one handed over and was not heard never will be.
    void Restart(int32_t rate);
    // Samples that follow those handed over before, interleaved.
    void Push(const float* interleaved, size_t frames);
    // Samples captured that arrived together at `at` (a device's period, a
    // writer's block), heard as they arrive: the first of them at `at`, the
    // rest in real time after it, so that frames between two such bursts
    // still have sound. What came before them is heard by then. Where bursts
    // lately came later than the sound before them lasted (a busy machine
    // woke the reader late), each is heard that much after it arrives, so
    // that the next late one still comes before the sound runs out.
    void Arrived(TClock::time_point at, const float* interleaved, size_t frames);
    // The stream's sample `position` is heard at `at`, which may lie ahead;
    // while `running`, the samples around it follow in real time.
    void Heard(TClock::time_point at, int64_t position, bool running);
    // What the program says about the sound now: what it meters, or the
    // trouble it has.
    struct TNote {
        std::string Text;     // one line for the user
        std::string Subject;  // the few words a window's title shows
        bool Trouble = false;
        friend bool operator==(const TNote&, const TNote&) = default;
    };
    void SetNote(const TNote& note);
    // The sound has ended and everything handed over has been heard;
    // `failure` says why if it ended early.
    void End(const std::string& failure = {});

    // From the frame side -----------------------------------------------------
    void SetGain(double gainDb);
    // Every sample heard this much later than its source says: for sources
    // read before the loudspeakers play them.
    void SetDelay(std::chrono::milliseconds delay);
    // The peaks of the samples heard by `now` since the last call: 0 when
    // none were.
    TPeaks Take(TClock::time_point now);
    // The note, if it has changed since the last call.
    std::optional<TNote> TakeNote();
    // How a frame side that rests in silence is woken when sound comes, so
    // that it need not look for it every frame: `wake` is called from the
    // sound side, and must be safe to call from there. Set before the sound
    // side starts.
    void SetWaker(std::function<void()> wake);
    // Arms the waker for the next samples with sound handed over, once;
    // false, and nothing armed, when sound already waits to be heard.
    bool ArmWaker();
    // Whether the sound has ended, and why if it ended early.
    bool Ended() const;
    std::string Failure() const;

private:
    // Whether the samples woke the frame side; called with the lock held.
    bool Append(const float* interleaved, size_t frames);
    void Wake(bool woke) const;

    mutable std::mutex FMutex;
    TFramePeaks FPeaks;
    int32_t FChannels;
    int32_t FRate = 0;
    std::vector<float> FPending;  // handed over, not yet heard: from FPendingStart on
    int64_t FPendingStart = 0;
    TClock::time_point FHeardAt;
    int64_t FHeardPosition = 0;
    bool FRunning = false;
    // How late captured bursts came lately, in two slices of arrivals, and
    // what of it each is heard after it arrives.
    TClock::duration FLateThisSlice{0};
    TClock::duration FLateLastSlice{0};
    TClock::time_point FSliceStart;
    TClock::duration FMargin{0};
    TClock::duration FLastBurst{0};  // how long the last burst lasts
    TClock::duration FDelay{0};
    std::function<void()> FWaker;
    bool FWakerArmed = false;
    int64_t FAhead = 0;  // samples still to be heard after the last frame
    TNote FNote;
    bool FNoteChanged = false;
    bool FEnded = false;
    std::string FFailure;
};

}  // namespace bvm::host
