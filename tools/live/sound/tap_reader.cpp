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

// The header's words the reader needs, copied out in one read.
struct THeader {
    uint32_t Stream = 0, Rate = 0, Written = 0;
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
    return {before.Rate, count};
}

}  // namespace bvm::live
