// The meter's reader of a tap's ring against what a broken or hostile
// writer may leave in it: silence or the samples the ring holds, never a
// fault and never a level it does not hold.
#include "tools/live/sound/tap_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "tools/tap/tap_ring.h"

namespace bvm {
namespace {

using live::TTapReader;
using namespace tap;

constexpr uint32_t kRate = 48000;
constexpr float kLevel = 0.5f;

// A ring in memory, written as the tap writes it; `Cut` makes the file
// shorter than its header says, `DuringRead` lets a writer act between the
// reader's looks at the header.
class TMemoryRing final : public live::TRingBytes {
public:
    TMemoryRing() : FBytes(kRingBytes) {
        Set(offsetof(TRingHeader, Magic), kRingMagic);
        Set(offsetof(TRingHeader, Version), kRingVersion);
        Set(offsetof(TRingHeader, HeaderBytes), sizeof(TRingHeader));
        Set(offsetof(TRingHeader, Frames), kRingFrames);
        Set(offsetof(TRingHeader, Rate), kRate);
    }

    void Set(size_t offset, uint32_t value) { std::memcpy(FBytes.data() + offset, &value, sizeof value); }
    uint32_t Get(size_t offset) const {
        uint32_t value;
        std::memcpy(&value, FBytes.data() + offset, sizeof value);
        return value;
    }
    // `frames` frames of `level` on both sides, then counted.
    void Write(uint32_t frames, float level = kLevel) {
        const uint32_t written = Get(offsetof(TRingHeader, Written));
        for (uint32_t i = 0; i < frames; ++i)
            for (uint32_t channel = 0; channel < kRingChannels; ++channel)
                std::memcpy(FBytes.data() + sizeof(TRingHeader) +
                                (size_t{(written + i) % kRingFrames} * kRingChannels + channel) * sizeof(float),
                            &level, sizeof level);
        Set(offsetof(TRingHeader, Written), written + frames);
    }
    void Cut(size_t size) { FBytes.resize(size); }
    // The tap's word that frame `frame` is heard at `at` nanoseconds.
    void Time(uint32_t frame, uint64_t at, uint32_t timing = 2) {
        Set(offsetof(TRingHeader, Timing), timing);
        Set(offsetof(TRingHeader, HeardFrame), frame);
        Set(offsetof(TRingHeader, HeardAtHigh), static_cast<uint32_t>(at >> 32));
        Set(offsetof(TRingHeader, HeardAtLow), static_cast<uint32_t>(at));
    }

    mutable std::function<void()> DuringRead;

    size_t Read(size_t offset, void* into, size_t size) const override {
        if (offset >= FBytes.size()) return 0;
        const size_t copied = std::min(size, FBytes.size() - offset);
        std::memcpy(into, FBytes.data() + offset, copied);
        // The samples are read between the two looks at the header.
        if (offset >= sizeof(TRingHeader) && DuringRead) std::exchange(DuringRead, {})();
        return copied;
    }

private:
    std::vector<uint8_t> FBytes;
};

struct TCase {
    const char* Name;
    // Done to a ring the reader has looked at once, before its second look.
    void (*Spoil)(TMemoryRing&);
    uint32_t Rate;  // the second look's
    size_t Frames;  // read by it
    float Peak;     // of what it read
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.Name; }

class HostileRing : public testing::TestWithParam<TCase> {};

TEST_P(HostileRing, ReadsSilenceOrTheSamplesItHolds) {
    // Near the ring's end, so that what follows wraps.
    TMemoryRing ring;
    ring.Write(kRingFrames - 20);
    TTapReader reader;
    std::vector<float> samples;
    ASSERT_EQ(reader.Read(ring, samples).Frames, 0u) << "what played before the meter looked";
    GetParam().Spoil(ring);
    const TTapReader::TRead read = reader.Read(ring, samples);
    EXPECT_EQ(read.Rate, GetParam().Rate);
    ASSERT_EQ(read.Frames, GetParam().Frames);
    ASSERT_EQ(samples.size(), read.Frames * kRingChannels);
    float peak = 0;
    for (const float sample : samples) {
        ASSERT_TRUE(std::isfinite(sample));
        peak = std::max(peak, std::abs(sample));
    }
    EXPECT_EQ(peak, GetParam().Peak);
}

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Tap, HostileRing,
    testing::Values(
        TCase{"Written", [](TMemoryRing& r) { r.Write(480); }, kRate, 480, kLevel},
        TCase{"FellBehind", [](TMemoryRing& r) { r.Write(kRingFrames / 2 + 1); }, kRate, 0, 0},
        TCase{"NotANumber", [](TMemoryRing& r) { r.Write(10, kNan); }, kRate, 10, 0},
        TCase{"Infinite", [](TMemoryRing& r) { r.Write(10, -kInfinity); }, kRate, 10, 0},
        TCase{"WrongMagic",
              [](TMemoryRing& r) {
                  r.Set(offsetof(TRingHeader, Magic), 0);
                  r.Write(10);
              },
              0, 0, 0},
        TCase{"NewerVersion",
              [](TMemoryRing& r) {
                  r.Set(offsetof(TRingHeader, Version), kRingVersion + 1);
                  r.Write(10);
              },
              0, 0, 0},
        TCase{"HeaderOfAnotherSize",
              [](TMemoryRing& r) {
                  r.Set(offsetof(TRingHeader, HeaderBytes), 16);
                  r.Write(10);
              },
              0, 0, 0},
        TCase{"RingOfAnotherLength",
              [](TMemoryRing& r) {
                  r.Set(offsetof(TRingHeader, Frames), 1u << 30);
                  r.Write(10);
              },
              0, 0, 0},
        TCase{"CutInItsHeader",
              [](TMemoryRing& r) {
                  r.Write(10);
                  r.Cut(sizeof(TRingHeader) - 1);
              },
              0, 0, 0},
        TCase{"CutInItsSamples",
              [](TMemoryRing& r) {
                  r.Write(10);
                  r.Cut(sizeof(TRingHeader) + 8);
              },
              0, 0, 0},
        TCase{"NewStreamStarting",
              [](TMemoryRing& r) {
                  r.Set(offsetof(TRingHeader, Stream), 1);
                  r.Write(10);
              },
              0, 0, 0},
        TCase{"NewStream",
              [](TMemoryRing& r) {
                  r.Set(offsetof(TRingHeader, Stream), 2);
                  r.Write(10);
              },
              kRate, 0, 0},
        TCase{"NothingToShow",
              [](TMemoryRing& r) {
                  r.Set(offsetof(TRingHeader, Rate), 0);
                  r.Write(10);
              },
              0, 0, 0},
        TCase{"RateBeyondAnyStream",
              [](TMemoryRing& r) {
                  r.Set(offsetof(TRingHeader, Rate), kMaxRate + 1);
                  r.Write(10);
              },
              0, 0, 0},
        TCase{"CountedBackwards", [](TMemoryRing& r) { r.Set(offsetof(TRingHeader, Written), 50); }, kRate, 0, 0},
        TCase{"CountedFarAhead", [](TMemoryRing& r) { r.Set(offsetof(TRingHeader, Written), 2 * kRingFrames - 20); },
              kRate, 0, 0},
        TCase{"StreamChangedWhileRead",
              [](TMemoryRing& r) {
                  r.Write(10);
                  r.DuringRead = [&r] { r.Set(offsetof(TRingHeader, Stream), 2); };
              },
              0, 0, 0},
        TCase{"OverwrittenWhileRead",
              [](TMemoryRing& r) {
                  r.Write(10);
                  r.DuringRead = [&r] { r.Write(kRingFrames - 5, 1.0f); };
              },
              0, 0, 0},
        TCase{"CountWentBackWhileRead",
              [](TMemoryRing& r) {
                  r.Write(10);
                  r.DuringRead = [&r] { r.Set(offsetof(TRingHeader, Written), 0); };
              },
              0, 0, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// A ring spoiled and then mended: the reader follows the stream again.
TEST(Tap, ReadsAgainOnceTheRingIsWhole) {
    TMemoryRing ring;
    TTapReader reader;
    std::vector<float> samples;
    ring.Set(offsetof(TRingHeader, Magic), 0);
    EXPECT_EQ(reader.Read(ring, samples).Rate, 0u);
    ring.Set(offsetof(TRingHeader, Magic), kRingMagic);
    EXPECT_EQ(reader.Read(ring, samples).Frames, 0u);
    ring.Write(64);
    EXPECT_EQ(reader.Read(ring, samples).Frames, 64u);
}

}  // namespace
}  // namespace bvm

namespace bvm {
namespace {

constexpr uint32_t kStart = 1000;        // frames written before the reader's first look
constexpr uint64_t kAt = 5'000'000'000;  // the tap's word: 5 s after the boot

struct TTimingCase {
    const char* Name;
    void (*Spoil)(TMemoryRing&);
    bool Timed;
    int64_t Behind;  // of the end of the frames read
};
void PrintTo(const TTimingCase& c, std::ostream* out) { *out << c.Name; }

class RingTiming : public testing::TestWithParam<TTimingCase> {};

// When a frame is heard, as the tap says it: taken only whole.
TEST_P(RingTiming, IsTakenOnlyWhole) {
    TMemoryRing ring;
    ring.Write(kStart);
    TTapReader reader;
    std::vector<float> samples;
    reader.Read(ring, samples);
    ring.Write(480);
    GetParam().Spoil(ring);
    const TTapReader::TRead read = reader.Read(ring, samples);
    ASSERT_EQ(read.Frames, 480u);
    EXPECT_EQ(read.Timed, GetParam().Timed);
    if (!GetParam().Timed) return;
    EXPECT_EQ(read.Behind, GetParam().Behind);
    EXPECT_EQ(read.HeardAt, static_cast<int64_t>(kAt));
}

INSTANTIATE_TEST_SUITE_P(
    Tap, RingTiming,
    testing::Values(TTimingCase{"Untold", [](TMemoryRing&) {}, false, 0},
                    TTimingCase{"OfTheLastBlock", [](TMemoryRing& r) { r.Time(kStart + 240, kAt); }, true, 240},
                    TTimingCase{"OfABlockInProgress", [](TMemoryRing& r) { r.Time(kStart + 480 + 16, kAt); }, true,
                                -16},
                    TTimingCase{"BeingChanged", [](TMemoryRing& r) { r.Time(kStart, kAt, 3); }, false, 0},
                    TTimingCase{"ChangedWhileRead",
                                [](TMemoryRing& r) {
                                    r.Time(kStart, kAt);
                                    r.DuringRead = [&r] { r.Set(offsetof(TRingHeader, Timing), 4); };
                                },
                                false, 0},
                    TTimingCase{"BeyondAnyClock", [](TMemoryRing& r) { r.Time(kStart, ~uint64_t{0}); }, false, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace bvm
