#pragma once
// The ring through which the ALSA tap hands what a player plays to the
// meter: one file in shared memory for each PCM the tap opens. The tap, in
// the player's process, writes; the meter only reads, and never trusts what
// it reads. The header's layout is fixed and versioned; the samples follow
// it as 32-bit floats, two channels interleaved, full scale 1.0.
//
// The tap writes without a lock: it fills the frames, then advances
// Written. A new stream (new hardware parameters) makes Stream odd while
// the tap changes Rate and Written, and even again once they are whole.
// The reader takes the frames between two reads of Written, and keeps them
// only if Stream stayed the same and the tap has not written over them
// meanwhile.
//
// When a frame will be heard the tap takes from its slave's delay as it
// writes each block: the block's first frame (counted as Written) is heard
// at HeardAt, CLOCK_MONOTONIC in nanoseconds. Timing is odd while the tap
// changes the three, which the reader takes only if Timing was the same and
// even before and after it read them.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace bvm::tap {

inline constexpr uint32_t kRingMagic = 0x54'4d'56'42;  // "BVMT" read as bytes on a little-endian machine
inline constexpr uint32_t kRingVersion = 1;
// 85 ms of the fastest stream (768 kHz), well over a second of CD sound:
// enough for a reader that looks every 20 ms, on a busy machine too.
inline constexpr uint32_t kRingFrames = 1u << 16;
inline constexpr uint32_t kRingChannels = 2;
inline constexpr uint32_t kMaxRate = 768000;

// Where the rings are, and the start of each one's name; a folder of the
// caller's given in kFolderVariable takes the place of shared memory's own.
inline constexpr char kRingFolder[] = "/dev/shm";
inline constexpr char kFolderVariable[] = "BRISVALDOMATICS_TAP_DIR";
inline constexpr char kRingPrefix[] = "brisvaldomatics-tap.";
// Readable and writable by the group audio alone: the players and the meter.
inline constexpr char kRingGroup[] = "audio";

struct TRingHeader {
    uint32_t Magic;
    uint32_t Version;
    uint32_t HeaderBytes;
    uint32_t Frames;                // the ring's length in frames: kRingFrames
    std::atomic<uint32_t> Stream;   // odd while a new stream starts
    std::atomic<uint32_t> Rate;     // frames a second; 0 while nothing is to be shown (DSD, DoP, other formats)
    std::atomic<uint32_t> Written;  // frames written since the stream began, modulo 2^32
    std::atomic<uint32_t> Timing;   // odd while the three below change
    std::atomic<uint32_t> HeardFrame;
    std::atomic<uint32_t> HeardAtHigh, HeardAtLow;  // the nanoseconds' two halves
    uint32_t Reserved[5];
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the ring's counters must be lock-free");
static_assert(sizeof(TRingHeader) == 64 && alignof(TRingHeader) == 4, "the ring's header has a fixed layout");

inline constexpr size_t kRingSampleBytes = sizeof(float);
inline constexpr size_t kRingFrameBytes = kRingSampleBytes * kRingChannels;
inline constexpr size_t kRingBytes = sizeof(TRingHeader) + size_t{kRingFrames} * kRingFrameBytes;

}  // namespace bvm::tap
