/*
 * Carries frames from the frame loop to the server's thread through a ring with one writer and one
 * reader. Publish fills slot FWritten % kSlots, then releases the new count, and Take copies every
 * slot up to that count and releases FRead. A full ring drops the frame and sets FLost, which Take
 * reports and clears. The subject and what is playing pass under a mutex the frame loop only
 * tries, so a handover missed while the server holds the lock is retried by Offer on the next
 * call. An eventfd wakes the server.
 */
#include "tools/live/serve/frame_feed.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace bvm::live {

TFrameFeed::TFrameFeed() : FWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!FWake) throw std::system_error(errno, std::generic_category(), "cannot make an event descriptor");
}

void TFrameFeed::Publish(int64_t number, TClock::time_point at, const std::optional<host::TPeaks>& drawn) {
    // The model steps only for drawn frames, so the counters stand still otherwise.
    if (drawn) FModel.Step(drawn->Left, drawn->Right);
    const uint64_t written = FWritten.load(std::memory_order_relaxed);
    // Unsigned subtraction stays right across wraparound; for example, 300 written and 44 read
    // makes 256, which means full.
    if (written - FRead.load(std::memory_order_acquire) == kSlots) {
        FLost.store(true, std::memory_order_relaxed);
    } else {
        FSlots[written % kSlots] =
            TServedFrame{number, at, drawn.has_value(), drawn.value_or(host::TPeaks{0, 0}), host::Counters(FModel)};
        // The release publishes the slot before the count, so Take's acquire sees the slot
        // complete.
        FWritten.store(written + 1, std::memory_order_release);
    }
    Offer();
    // A full counter (never, at a frame's pace) would only make this fail.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = write(FWake.Get(), &one, sizeof one);
}

void TFrameFeed::SetSubject(const std::string& subject) {
    FOffered = subject;
    Offer();
}

void TFrameFeed::SetPlaying(const TNowPlayingBoard::TRead& playing) {
    // The board's change count keeps an unchanged read from being handed over again.
    if (playing.Changes == FPlayingChanges) return;
    FPlayingChanges = playing.Changes;
    FOfferedPlaying = playing.Playing;
    Offer();
}

void TFrameFeed::Offer() {
    if (!FOffered && !FOfferedPlaying) return;
    const std::unique_lock lock(FSubjectMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (FOffered) FSubject = std::exchange(FOffered, std::nullopt);
    if (FOfferedPlaying) FPlaying = std::exchange(FOfferedPlaying, std::nullopt);
}

bool TFrameFeed::Take(std::vector<TServedFrame>& frames) {
    uint64_t wakes = 0;
    // Reading resets the counter so the descriptor stops polling readable; since it is
    // non-blocking, an empty read just fails.
    [[maybe_unused]] const ssize_t got = read(FWake.Get(), &wakes, sizeof wakes);
    const uint64_t written = FWritten.load(std::memory_order_acquire);
    uint64_t read = FRead.load(std::memory_order_relaxed);
    for (; read != written; ++read) frames.push_back(FSlots[read % kSlots]);
    // The release frees the slots for Publish only after they have been copied.
    FRead.store(read, std::memory_order_release);
    return !FLost.exchange(false, std::memory_order_relaxed);
}

std::optional<std::string> TFrameFeed::TakeSubject() {
    const std::lock_guard lock(FSubjectMutex);
    return std::exchange(FSubject, std::nullopt);
}

std::optional<std::optional<TNowPlaying>> TFrameFeed::TakePlaying() {
    const std::lock_guard lock(FSubjectMutex);
    return std::exchange(FPlaying, std::nullopt);
}

}  // namespace bvm::live
