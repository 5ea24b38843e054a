// ALSA's PCM type brisvaldomatics: a filter in front of the PCM that really
// plays (its slave) that passes every frame on untouched and copies what it
// can show into a ring in shared memory (tap_ring.h), for the meter.
//
// It runs inside the player's process, on its audio path: there it takes no
// lock, makes no system call and never waits; the ring is made and mapped
// when the PCM opens. Whatever befalls the ring or the meter, the player
// plays on. No state outside each PCM's own, no thread, no signal handler,
// no exception (built without them), and no word on standard error beyond
// ALSA's own reports of a configuration it cannot use.

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/tap/tap_ring.h"

namespace {

using namespace bvm::tap;

// Names a ring may take before the tap gives up on one: the first is
// almost always free, taken only by one a process of the same id left.
constexpr int kNameAttempts = 16;
constexpr size_t kGroupBufferBytes = 4096;
constexpr mode_t kGroupMode = 0660, kOwnerMode = 0600;
// Full scale of each integer format: 1.0 as a float.
constexpr float kInt16Scale = 1.0f / 32768;
constexpr float kInt32Scale = 1.0f / 2147483648.0f;
// DoP carries DSD in the low 16 bits of 24-bit samples, the top byte of each
// frame a marker that alternates between these two.
constexpr uint8_t kDopMarkers[2] = {0x05, 0xfa};
constexpr uint64_t kNanosecond = 1'000'000'000;

// How each sample of the player's format becomes a level, if it can.
enum class TSample { None, Int16, Int24In3, Int24In4, Int32, Float };

struct TTap {
    snd_pcm_extplug_t Ext;
    int Descriptor;
    TRingHeader* Ring;  // null: the ring could not be made, and the tap only passes frames on
    char Path[256];
    TSample Sample;
    bool MayBeDop;  // a 24-bit stream in 3 or 4 bytes, or 32-bit
};

float* Samples(TRingHeader* ring) { return reinterpret_cast<float*>(ring + 1); }

// The sample `frame` frames into `area`.
const uint8_t* At(const snd_pcm_channel_area_t& area, snd_pcm_uframes_t frame) {
    return static_cast<const uint8_t*>(area.addr) + (area.first + frame * area.step) / 8;
}

// The sample's 24 or 32 bits as a 32-bit integer, its top byte the
// sample's: the DoP marker is then the top byte.
int32_t Wide(const uint8_t* bytes, TSample sample) {
    switch (sample) {
        case TSample::Int24In3:
            return static_cast<int32_t>(uint32_t{bytes[0]} << 8 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 24);
        case TSample::Int24In4: {
            uint32_t value;
            std::memcpy(&value, bytes, sizeof value);
            return static_cast<int32_t>(value << 8);
        }
        default: {
            int32_t value;
            std::memcpy(&value, bytes, sizeof value);
            return value;
        }
    }
}

float Level(const uint8_t* bytes, TSample sample) {
    switch (sample) {
        case TSample::None:
            return 0;
        case TSample::Int16: {
            int16_t value;
            std::memcpy(&value, bytes, sizeof value);
            return value * kInt16Scale;
        }
        case TSample::Float: {
            float value;
            std::memcpy(&value, bytes, sizeof value);
            return value;
        }
        default:
            return static_cast<float>(Wide(bytes, sample)) * kInt32Scale;
    }
}

// Whether the frames carry DoP: every frame of the first channel marked,
// the markers alternating. Music never does that for a whole period.
bool IsDop(const snd_pcm_channel_area_t& area, snd_pcm_uframes_t offset, snd_pcm_uframes_t size, TSample sample) {
    const auto marker = [&](snd_pcm_uframes_t frame) {
        return static_cast<uint8_t>(static_cast<uint32_t>(Wide(At(area, offset + frame), sample)) >> 24);
    };
    const uint8_t first = marker(0);
    if (first != kDopMarkers[0] && first != kDopMarkers[1]) return false;
    for (snd_pcm_uframes_t frame = 1; frame < size; ++frame)
        if (marker(frame) != (marker(frame - 1) == kDopMarkers[0] ? kDopMarkers[1] : kDopMarkers[0])) return false;
    return true;
}

// When the block about to be written will be heard: after what the slave
// still holds, as its delay says. The clock is read in user space (vDSO).
void Time(TTap& tap, uint32_t written) {
    snd_pcm_sframes_t delay = 0;
    timespec now{};
    if (snd_pcm_delay(tap.Ext.pcm, &delay) < 0 || delay < 0 || clock_gettime(CLOCK_MONOTONIC, &now) != 0) return;
    const uint64_t at = static_cast<uint64_t>(now.tv_sec) * kNanosecond + static_cast<uint64_t>(now.tv_nsec) +
                        static_cast<uint64_t>(delay) * kNanosecond / tap.Ext.rate;
    TRingHeader& ring = *tap.Ring;
    ring.Timing.fetch_add(1, std::memory_order_acq_rel);
    ring.HeardFrame.store(written, std::memory_order_relaxed);
    ring.HeardAtHigh.store(static_cast<uint32_t>(at >> 32), std::memory_order_relaxed);
    ring.HeardAtLow.store(static_cast<uint32_t>(at), std::memory_order_relaxed);
    ring.Timing.fetch_add(1, std::memory_order_release);
}

// The frames' first two channels, or the one on both sides, into the ring;
// silence for DoP.
void Copy(TTap& tap, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    TRingHeader* ring = tap.Ring;
    const uint32_t written = ring->Written.load(std::memory_order_relaxed);
    Time(tap, written);
    // A block longer than the ring: its end alone is kept.
    const snd_pcm_uframes_t skipped = size > kRingFrames ? size - kRingFrames : 0;
    const TSample sample =
        tap.MayBeDop && size > 0 && IsDop(areas[0], offset, size, tap.Sample) ? TSample::None : tap.Sample;
    const snd_pcm_channel_area_t& left = areas[0];
    const snd_pcm_channel_area_t& right = areas[tap.Ext.channels > 1 ? 1 : 0];
    float* samples = Samples(ring);
    for (snd_pcm_uframes_t frame = skipped; frame < size; ++frame) {
        float* into = samples + size_t{(written + frame) % kRingFrames} * kRingChannels;
        into[0] = Level(At(left, offset + frame), sample);
        into[1] = Level(At(right, offset + frame), sample);
    }
    ring->Written.store(written + static_cast<uint32_t>(size), std::memory_order_release);
}

snd_pcm_sframes_t Transfer(snd_pcm_extplug_t* ext, const snd_pcm_channel_area_t* to, snd_pcm_uframes_t toOffset,
                           const snd_pcm_channel_area_t* from, snd_pcm_uframes_t fromOffset, snd_pcm_uframes_t size) {
    snd_pcm_areas_copy(to, toOffset, from, fromOffset, ext->channels, size, ext->format);
    TTap& tap = *static_cast<TTap*>(ext->private_data);
    if (tap.Ring && tap.Ring->Rate.load(std::memory_order_relaxed) != 0) Copy(tap, from, fromOffset, size);
    return static_cast<snd_pcm_sframes_t>(size);
}

TSample SampleOf(snd_pcm_format_t format) {
    switch (format) {
        case SND_PCM_FORMAT_S16:
            return TSample::Int16;
        case SND_PCM_FORMAT_S24_3LE:
            return TSample::Int24In3;
        case SND_PCM_FORMAT_S24:
            return TSample::Int24In4;
        case SND_PCM_FORMAT_S32:
            return TSample::Int32;
        case SND_PCM_FORMAT_FLOAT:
            return TSample::Float;
        default:
            return TSample::None;  // native DSD, and what the meter has no use for
    }
}

// A new stream: its format, and the ring counted from its start.
int HwParams(snd_pcm_extplug_t* ext, snd_pcm_hw_params_t*) {
    TTap& tap = *static_cast<TTap*>(ext->private_data);
    tap.Sample = SampleOf(ext->format);
    tap.MayBeDop = tap.Sample == TSample::Int24In3 || tap.Sample == TSample::Int24In4 || tap.Sample == TSample::Int32;
    if (!tap.Ring) return 0;
    TRingHeader& ring = *tap.Ring;
    ring.Stream.fetch_add(1, std::memory_order_acq_rel);
    const bool shown = tap.Sample != TSample::None && ext->rate > 0 && ext->rate <= kMaxRate && ext->channels > 0;
    ring.Rate.store(shown ? ext->rate : 0, std::memory_order_relaxed);
    ring.Written.store(0, std::memory_order_relaxed);
    ring.Stream.fetch_add(1, std::memory_order_release);
    return 0;
}

int Close(snd_pcm_extplug_t* ext) {
    TTap* tap = static_cast<TTap*>(ext->private_data);
    if (tap->Ring) {
        munmap(tap->Ring, kRingBytes);
        unlink(tap->Path);
    }
    if (tap->Descriptor >= 0) close(tap->Descriptor);
    std::free(tap);
    return 0;
}

// Readable and writable by the group audio alone, if the player may give
// the ring to it; else by the player's user alone.
void Restrict(int descriptor) {
    group entry{};
    group* found = nullptr;
    char buffer[kGroupBufferBytes];
    if (getgrnam_r(kRingGroup, &entry, buffer, sizeof buffer, &found) == 0 && found &&
        fchown(descriptor, static_cast<uid_t>(-1), found->gr_gid) == 0)
        fchmod(descriptor, kGroupMode);
    else
        fchmod(descriptor, kOwnerMode);
}

// Holds the ring just made for as long as the PCM is open. A meter or a
// player tidying the folder may have found it, not yet held, abandoned: it
// holds the lock while it removes the ring, and the ring is gone once it
// lets go.
bool Hold(int descriptor) {
    struct stat status {};
    return flock(descriptor, LOCK_SH | LOCK_NB) == 0 && fstat(descriptor, &status) == 0 && status.st_nlink > 0;
}

// Makes the ring, its pages touched now rather than on the audio path, once
// what rings players gone left are removed. The tap plays on without one.
void OpenRing(TTap& tap) {
    const char* folder = std::getenv(kFolderVariable);
    if (!folder || !*folder) folder = kRingFolder;
    TidyRings(folder);
    for (int attempt = 0; attempt < kNameAttempts && tap.Descriptor < 0; ++attempt) {
        const int length = std::snprintf(tap.Path, sizeof tap.Path, "%s/%s%ld.%d", folder, kRingPrefix,
                                         static_cast<long>(getpid()), attempt);
        if (length < 0 || static_cast<size_t>(length) >= sizeof tap.Path) return;
        tap.Descriptor = open(tap.Path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kOwnerMode);
        if (tap.Descriptor < 0 && errno != EEXIST) return;
        if (tap.Descriptor >= 0 && !Hold(tap.Descriptor)) {
            close(tap.Descriptor);
            tap.Descriptor = -1;
        }
    }
    if (tap.Descriptor < 0) return;
    Restrict(tap.Descriptor);
    void* mapped = MAP_FAILED;
    if (ftruncate(tap.Descriptor, static_cast<off_t>(kRingBytes)) == 0)
        mapped = mmap(nullptr, kRingBytes, PROT_READ | PROT_WRITE, MAP_SHARED, tap.Descriptor, 0);
    if (mapped == MAP_FAILED) {
        unlink(tap.Path);
        return;
    }
    std::memset(mapped, 0, kRingBytes);
    tap.Ring = static_cast<TRingHeader*>(mapped);
    tap.Ring->Magic = kRingMagic;
    tap.Ring->Version = kRingVersion;
    tap.Ring->HeaderBytes = sizeof(TRingHeader);
    tap.Ring->Frames = kRingFrames;
}

// The callbacks the tap has; ALSA leaves the others to the slave.
const snd_pcm_extplug_callback_t kCallbacks = [] {
    snd_pcm_extplug_callback_t callbacks{};
    callbacks.transfer = Transfer;
    callbacks.close = Close;
    callbacks.hw_params = HwParams;
    return callbacks;
}();

}  // namespace

extern "C" {
#pragma GCC visibility push(default)

SND_PCM_PLUGIN_DEFINE_FUNC(brisvaldomatics) {
    snd_config_t* slave = nullptr;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0) continue;
        if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 || std::strcmp(id, "hint") == 0) continue;
        if (std::strcmp(id, "slave") == 0) {
            slave = entry;
            continue;
        }
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (!slave) {
        SNDERR("No slave defined for brisvaldomatics");
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_PLAYBACK) {
        SNDERR("brisvaldomatics taps playback alone");
        return -EINVAL;
    }
    auto* tap = static_cast<TTap*>(std::calloc(1, sizeof(TTap)));
    if (!tap) return -ENOMEM;
    tap->Descriptor = -1;
    tap->Ext.version = SND_PCM_EXTPLUG_VERSION;
    tap->Ext.name = "Brisvaldomatics tap";
    tap->Ext.callback = &kCallbacks;
    tap->Ext.private_data = tap;
    if (const int error = snd_pcm_extplug_create(&tap->Ext, name, root, slave, stream, mode); error < 0) {
        std::free(tap);
        return error;
    }
    OpenRing(*tap);
    *pcmp = tap->Ext.pcm;
    return 0;
}
SND_PCM_PLUGIN_SYMBOL(brisvaldomatics);

#pragma GCC visibility pop
}
