#include "tools/live/sound/tap_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tools/tap/tap_ring.h"

namespace bvm::live {
namespace {

using namespace bvm::tap;

// The tap may be writing a block of frames it has not yet counted: a read
// is kept only while the frames it took lie this far behind the newest, so
// that a block up to half the ring long cannot have reached them.
constexpr uint32_t kMostBehind = kRingFrames / 2;

// Later than any monotonic clock reads: a century after the boot.
constexpr uint64_t kLatestHeard = uint64_t{100} * 365 * 24 * 3600 * 1'000'000'000;

// The header's words the reader needs, copied out in one read.
struct THeader {
    uint32_t Stream = 0, Rate = 0, Written = 0;
    uint32_t Timing = 0, HeardFrame = 0;
    uint64_t HeardAt = 0;
};

uint32_t Word(const uint32_t* words, size_t offset) { return words[offset / sizeof(uint32_t)]; }

bool ReadHeader(const TRingBytes& ring, THeader& header) {
    uint32_t words[sizeof(TRingHeader) / sizeof(uint32_t)];
    if (ring.Read(0, words, sizeof words) != sizeof words) return false;
    if (Word(words, offsetof(TRingHeader, Magic)) != kRingMagic ||
        Word(words, offsetof(TRingHeader, Version)) != kRingVersion ||
        Word(words, offsetof(TRingHeader, HeaderBytes)) != sizeof(TRingHeader) ||
        Word(words, offsetof(TRingHeader, Frames)) != kRingFrames)
        return false;
    header.Stream = Word(words, offsetof(TRingHeader, Stream));
    header.Rate = Word(words, offsetof(TRingHeader, Rate));
    header.Written = Word(words, offsetof(TRingHeader, Written));
    header.Timing = Word(words, offsetof(TRingHeader, Timing));
    header.HeardFrame = Word(words, offsetof(TRingHeader, HeardFrame));
    header.HeardAt = uint64_t{Word(words, offsetof(TRingHeader, HeardAtHigh))} << 32 |
                     Word(words, offsetof(TRingHeader, HeardAtLow));
    return true;
}

// Frames [first, first + count) of the ring, which wraps, appended; false
// if the ring is shorter than it says.
bool ReadFrames(const TRingBytes& ring, uint32_t first, uint32_t count, std::vector<float>& samples) {
    const size_t start = samples.size();
    samples.resize(start + size_t{count} * kRingChannels);
    for (uint32_t done = 0; done < count;) {
        const uint32_t at = (first + done) % kRingFrames;
        const uint32_t run = std::min(count - done, kRingFrames - at);
        const size_t bytes = size_t{run} * kRingFrameBytes;
        if (ring.Read(sizeof(TRingHeader) + size_t{at} * kRingFrameBytes,
                      samples.data() + start + size_t{done} * kRingChannels, bytes) != bytes) {
            samples.resize(start);
            return false;
        }
        done += run;
    }
    // A level is a finite number: anything else is no sound.
    for (size_t i = start; i < samples.size(); ++i)
        if (!std::isfinite(samples[i])) samples[i] = 0;
    return true;
}

}  // namespace

size_t TRingFile::Read(size_t offset, void* into, size_t size) const {
    size_t done = 0;
    while (done < size) {
        const ssize_t got =
            pread(FFile.Get(), static_cast<char*>(into) + done, size - done, static_cast<off_t>(offset + done));
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

TTapReader::TRead TTapReader::Read(const TRingBytes& ring, std::vector<float>& samples) {
    THeader before;
    if (!ReadHeader(ring, before) || before.Stream % 2 != 0 || before.Rate == 0 || before.Rate > kMaxRate) {
        FFollowing = false;
        return {};
    }
    if (!FFollowing || before.Stream != FStream) {
        FFollowing = true;
        FStream = before.Stream;
        FPosition = before.Written;
        return {before.Rate, 0};
    }
    const uint32_t count = before.Written - FPosition;
    // Further behind than a read may be: the meter fell behind, or the
    // count is nonsense. Either way it starts again from the newest frame.
    if (count > kMostBehind) {
        FPosition = before.Written;
        return {before.Rate, 0};
    }
    const size_t start = samples.size();
    if (!ReadFrames(ring, FPosition, count, samples)) {
        FFollowing = false;
        return {};
    }
    // Kept only if the same stream went on, forward, and is still far
    // enough ahead of the frames read.
    THeader after;
    if (!ReadHeader(ring, after) || after.Stream != before.Stream || after.Written - FPosition > kMostBehind ||
        after.Written - FPosition < count) {
        samples.resize(start);
        FFollowing = false;
        return {};
    }
    FPosition = before.Written;
    TRead read{before.Rate, count};
    // The timing as it was before and after the frames were read, whole,
    // once the tap has told one; a time beyond any clock's is none.
    if (before.Timing != 0 && before.Timing % 2 == 0 && after.Timing == before.Timing &&
        before.HeardAt <= kLatestHeard) {
        read.Timed = true;
        read.Behind = static_cast<int32_t>(FPosition - before.HeardFrame);
        read.HeardAt = static_cast<int64_t>(before.HeardAt);
    }
    return read;
}

}  // namespace bvm::live
