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
//
// A tap holds a shared lock (flock) on its ring for as long as its PCM is
// open, and the kernel lets it go when the process ends, however it ends: a
// ring no process holds was left by a player killed before it could remove
// it, and no one writes it any more. A lock, not the process id in the
// name: ids are reused, and a sandboxed meter cannot see other users'
// processes.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bvm::tap {

inline constexpr uint32_t kRingMagic = 0x54'4d'56'42;  // "BVMT" read as bytes on a little-endian machine
// 2: each ring held under its tap's lock.
inline constexpr uint32_t kRingVersion = 2;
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

// Whether the ring `name` in the folder open at `folder`, open at `ring`,
// was left by a player gone; if so, it is removed, as far as this process
// may (in a sticky folder such as /dev/shm, by its owner or root alone).
// The exclusive lock taken for a moment tells, and keeps a tap that has
// just made the ring from taking it while it goes; the name is removed only
// while it still names the ring locked. No exception, for the tap's sake.
inline bool Abandoned(int folder, const char* name, int ring) {
    if (flock(ring, LOCK_EX | LOCK_NB) != 0) return false;
    struct stat locked {
    }, named{};
    if (fstat(ring, &locked) == 0 && S_ISREG(locked.st_mode) &&
        fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == locked.st_dev &&
        named.st_ino == locked.st_ino)
        unlinkat(folder, name, 0);
    flock(ring, LOCK_UN);
    return true;
}

// Removes what rings in `path` players gone left, as far as this process may.
inline void TidyRings(const char* path) {
    DIR* folder = opendir(path);
    if (!folder) return;
    while (const dirent* entry = readdir(folder)) {
        if (std::strncmp(entry->d_name, kRingPrefix, sizeof kRingPrefix - 1) != 0) continue;
        const int ring = openat(dirfd(folder), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (ring < 0) continue;
        Abandoned(dirfd(folder), entry->d_name, ring);
        close(ring);
    }
    closedir(folder);
}

}  // namespace bvm::tap
