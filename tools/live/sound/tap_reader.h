#pragma once
// The meter's side of a tap's ring (tools/tap/tap_ring.h): what the tap
// wrote since the last look, as levels. Whatever the ring holds (a broken
// or hostile writer's bytes, a file cut short, a stream started anew while
// it was read) it reads silence or the samples the ring holds, never more.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/host/descriptor.h"

namespace bvm::live {

// The ring's bytes as the reader sees them: copied out at each look, never
// mapped, so that a file cut short reads short and faults nothing.
class TRingBytes {
public:
    virtual ~TRingBytes() = default;
    // Copies up to `size` bytes from `offset`; how many it copied.
    virtual size_t Read(size_t offset, void* into, size_t size) const = 0;
};

// A ring's file, read through its descriptor, which it owns.
class TRingFile final : public TRingBytes {
public:
    explicit TRingFile(host::TDescriptor file) : FFile(std::move(file)) {}
    size_t Read(size_t offset, void* into, size_t size) const override;
    int Descriptor() const { return FFile.Get(); }

private:
    host::TDescriptor FFile;
};

class TTapReader {
public:
    struct TRead {
        uint32_t Rate = 0;  // 0: nothing to show
        size_t Frames = 0;  // appended, two channels interleaved
        // When a frame is heard, if the tap said: the frame `Behind` frames
        // before the end of those read (negative: after it) is heard at
        // `HeardAt`, CLOCK_MONOTONIC in nanoseconds.
        bool Timed = false;
        int64_t Behind = 0;
        int64_t HeardAt = 0;
    };
    // Appends to `samples` what the tap wrote since the last call. The first
    // look at a stream starts at its newest frame: what played before the
    // meter came is not heard now.
    TRead Read(const TRingBytes& ring, std::vector<float>& samples);

private:
    bool FFollowing = false;
    uint32_t FStream = 0;
    uint32_t FPosition = 0;
};

}  // namespace bvm::live
