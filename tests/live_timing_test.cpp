// The live meter's timing, without a sound server or a window: which samples
// a frame takes, and when frames fall due.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tools/host/command_line.h"
#include "tools/host/frame_schedule.h"
#include "tools/host/sound_hand_over.h"

namespace bvm::host {
namespace {

using namespace std::chrono_literals;
using TClock = TSoundHandOver::TClock;

constexpr int32_t kRate = 1000;  // one sample a millisecond

// Stereo samples whose left value is 0.01 times their position in the
// stream, so that a frame's left peak names the last sample it took.
std::vector<float> Ramp(int from, int count) {
    std::vector<float> samples;
    for (int i = from; i < from + count; ++i) samples.insert(samples.end(), {0.01f * i, 0.0f});
    return samples;
}

class HandOver : public ::testing::Test {
protected:
    HandOver() { FHandOver.Restart(kRate); }
    void Push(int from, int count) {
        const std::vector<float> samples = Ramp(from, count);
        FHandOver.Push(samples.data(), static_cast<size_t>(count));
    }
    TSoundHandOver FHandOver{2, 0.0};
    const TClock::time_point FStart = TClock::now();
};

// Played sound: written ahead, heard as the server plays it on.
TEST_F(HandOver, GivesEachFrameTheSamplesHeardSinceTheLast) {
    Push(0, 200);
    FHandOver.Heard(FStart, 0, false);  // not playing yet
    EXPECT_EQ(FHandOver.Take(FStart + 50ms).Left, 0.0f);
    FHandOver.Heard(FStart + 100ms, 10, true);
    // 40 ms later samples 10 to 49 are heard, together with the ten before.
    EXPECT_FLOAT_EQ(FHandOver.Take(FStart + 140ms).Left, 0.49f);
    EXPECT_FLOAT_EQ(FHandOver.Take(FStart + 170ms).Left, 0.79f);
    // Nothing new heard: the peaks are 0, whatever is waiting.
    EXPECT_EQ(FHandOver.Take(FStart + 170ms).Left, 0.0f);
    // Never beyond what was written.
    EXPECT_FLOAT_EQ(FHandOver.Take(FStart + 900ms).Left, 1.99f);
    EXPECT_EQ(FHandOver.Take(FStart + 950ms).Left, 0.0f);
}

// Captured sound: heard as it arrives; a source that falls idle delivers
// nothing and the frames see silence.
TEST_F(HandOver, TakesCapturedSamplesAtOnce) {
    Push(0, 30);
    FHandOver.Heard(FStart, 30, false);
    EXPECT_FLOAT_EQ(FHandOver.Take(FStart).Left, 0.29f);
    EXPECT_EQ(FHandOver.Take(FStart + 1s).Left, 0.0f);
}

// A monitor's sound arrives before the output plays it: what is heard
// later is held back until then.
TEST_F(HandOver, HoldsBackWhatIsHeardLater) {
    Push(0, 100);
    FHandOver.Heard(FStart + 100ms, 100, true);
    EXPECT_EQ(FHandOver.Take(FStart).Left, 0.0f);
    EXPECT_FLOAT_EQ(FHandOver.Take(FStart + 50ms).Left, 0.49f);
    EXPECT_FLOAT_EQ(FHandOver.Take(FStart + 100ms).Left, 0.99f);
}

// A delay holds every sample back that much more, whether its stream runs
// on in real time or stands: captured samples heard on arrival too.
TEST_F(HandOver, HoldsEverythingBackByTheDelay) {
    FHandOver.SetDelay(300ms);
    Push(0, 100);
    FHandOver.Heard(FStart, 50, true);
    EXPECT_EQ(FHandOver.Take(FStart + 250ms).Left, 0.0f);
    EXPECT_FLOAT_EQ(FHandOver.Take(FStart + 300ms).Left, 0.49f);
    EXPECT_FLOAT_EQ(FHandOver.Take(FStart + 320ms).Left, 0.69f);
    FHandOver.Heard(FStart + 1s, 100, false);
    EXPECT_FLOAT_EQ(FHandOver.Take(FStart + 1s + 280ms).Left, 0.79f);
    EXPECT_FLOAT_EQ(FHandOver.Take(FStart + 1s + 300ms).Left, 0.99f);
}

TEST_F(HandOver, DropsWhatALostStreamNeverPlayed) {
    Push(0, 100);
    FHandOver.Heard(FStart, 0, true);
    FHandOver.Restart(kRate);
    Push(0, 10);
    FHandOver.Heard(FStart + 1s, 10, false);
    EXPECT_FLOAT_EQ(FHandOver.Take(FStart + 1s).Left, 0.09f);
}

TEST_F(HandOver, AtTheEndEverythingIsHeard) {
    Push(0, 100);
    FHandOver.Heard(FStart, 0, false);
    EXPECT_FALSE(FHandOver.Ended());
    FHandOver.End();
    EXPECT_TRUE(FHandOver.Ended());
    EXPECT_FLOAT_EQ(FHandOver.Take(FStart).Left, 0.99f);
}

TEST_F(HandOver, SaysANoteOnceWhenItChanges) {
    EXPECT_FALSE(FHandOver.TakeNote());
    const TSoundHandOver::TNote trouble{"no sound server; trying again", "no sound server", true};
    FHandOver.SetNote(trouble);
    FHandOver.SetNote(trouble);
    EXPECT_EQ(FHandOver.TakeNote(), trouble);
    EXPECT_FALSE(FHandOver.TakeNote());
    FHandOver.SetNote({"metering Speakers (s1.monitor)", "Speakers", false});
    EXPECT_EQ(FHandOver.TakeNote()->Subject, "Speakers");
}

// A frame side at rest in silence is woken once by the first samples with
// sound, whichever way they come; silence wakes nothing, and a rest is not
// begun while sound already waits to be heard.
TEST_F(HandOver, WakesARestingFrameSideWhenSoundComes) {
    int wakes = 0;
    FHandOver.SetWaker([&] { ++wakes; });
    const std::vector<float> silence(20, 0.0f), sound = Ramp(1, 10);
    EXPECT_TRUE(FHandOver.ArmWaker());
    FHandOver.Push(silence.data(), 10);
    EXPECT_EQ(wakes, 0);
    FHandOver.Arrived(FStart, sound.data(), 10);
    FHandOver.Push(sound.data(), 10);
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(FHandOver.ArmWaker()) << "armed while sound waits";
    FHandOver.Heard(FStart, 30, false);
    FHandOver.Take(FStart);
    EXPECT_TRUE(FHandOver.ArmWaker());
    FHandOver.Push(sound.data(), 10);
    EXPECT_EQ(wakes, 2);
}

// A steady source and the frames, on the hand-over's own clock: bursts of
// samples arrive at exact intervals, each when its last sample is captured,
// and frames fall at exact intervals, a little off the beat of the bursts.
// Sample i's left value is i + 1 and its right value kFirstMark - i, so that
// a frame's left peak names the last sample it took and its right peak the
// first.
constexpr float kFirstMark = 1e7f;
constexpr auto kFrameOffset = 300us;

struct TTimeline {
    int32_t Rate = kRate;
    int64_t Burst = 20;  // samples
    int32_t Fps = 30;
    TClock::duration Sound = 12s;                          // bursts arrive until then
    TClock::duration End = 12s;                            // frames fall until then
    TClock::duration StallFrom = TClock::duration::max();  // no frames from then
    TClock::duration StallTo = TClock::duration::max();    // until then
    // Every LateEvery-th burst is read LateBy after it arrived, and those
    // that came meanwhile with it, as by a reader a busy machine woke late.
    int64_t LateEvery = 0;
    TClock::duration LateBy{0};
};

// What a frame took: none when Last is -1.
struct TTaken {
    TClock::duration At;
    int64_t First = -1;
    int64_t Last = -1;
};

// How the source hands over a burst that arrived at `arrived`, its first
// sample at `first`.
using THand =
    std::function<void(TSoundHandOver&, TClock::time_point arrived, int64_t first, const std::vector<float>& samples)>;

// When the burst numbered `burst`, counted from 1, arrives.
TClock::duration BurstAt(const TTimeline& timeline, int64_t burst) {
    return std::chrono::nanoseconds(burst * timeline.Burst * 1'000'000'000 / timeline.Rate);
}

std::vector<TTaken> Drive(TSoundHandOver& handOver, const TTimeline& timeline, const THand& hand) {
    const TClock::time_point start = TClock::now();
    const auto burstAt = [&](int64_t burst) { return BurstAt(timeline, burst); };
    const auto frameAt = [&](int64_t frame) {
        return kFrameOffset + TClock::duration(std::chrono::nanoseconds(frame * 1'000'000'000 / timeline.Fps));
    };
    std::vector<TTaken> taken;
    std::vector<float> samples;
    TClock::duration lastRead{0};
    for (int64_t burst = 1, frame = 0; frameAt(frame) <= timeline.End;) {
        const bool late = timeline.LateEvery > 0 && burst % timeline.LateEvery == 0;
        const TClock::duration read =
            std::max(lastRead, burstAt(burst) + (late ? timeline.LateBy : TClock::duration{0}));
        if (burstAt(burst) <= timeline.Sound && read <= frameAt(frame)) {
            const int64_t first = (burst - 1) * timeline.Burst;
            samples.clear();
            for (int64_t i = first; i < first + timeline.Burst; ++i)
                samples.insert(samples.end(), {static_cast<float>(i + 1), kFirstMark - static_cast<float>(i)});
            hand(handOver, start + read, first, samples);
            lastRead = read;
            ++burst;
            continue;
        }
        const TClock::duration at = frameAt(frame++);
        if (at >= timeline.StallFrom && at < timeline.StallTo) continue;
        const TPeaks peaks = handOver.Take(start + at);
        if (peaks.Left == 0)
            taken.push_back({at});
        else
            taken.push_back({at, static_cast<int64_t>(kFirstMark - peaks.Right), static_cast<int64_t>(peaks.Left) - 1});
    }
    return taken;
}

// The samples of a stream at `rate` heard in `heard`.
int64_t Samples(TClock::duration heard, int32_t rate) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(heard).count() * rate / 1'000'000'000;
}

// The rate the hand-over tests capture at, as a sound card's input would.
constexpr int32_t kCaptureRate = 44100;

// The samples of whole bursts captured by `at`, up to the end of the sound.
int64_t ArrivedBy(const TTimeline& timeline, TClock::duration at) {
    const int64_t bursts = Samples(timeline.Sound, kCaptureRate) / timeline.Burst;
    return std::clamp<int64_t>(Samples(at, kCaptureRate) / timeline.Burst, 0, bursts) * timeline.Burst;
}

// A monitor's source, as the PulseAudio capture hands it over: the newest
// sample heard `latency` later, when the output plays it.
THand Monitor(TClock::duration latency) {
    return [latency](TSoundHandOver& handOver, TClock::time_point arrived, int64_t first,
                     const std::vector<float>& samples) {
        const size_t frames = samples.size() / 2;
        handOver.Push(samples.data(), frames);
        handOver.Heard(arrived + latency, first + static_cast<int64_t>(frames), true);
    };
}

// A capture's source, as the ALSA and pipe captures hand it over: heard as
// it arrives.
void Captured(TSoundHandOver& handOver, TClock::time_point arrived, int64_t, const std::vector<float>& samples) {
    handOver.Arrived(arrived, samples.data(), samples.size() / 2);
}

// An output that plays its sound seconds after the server hands it on (a
// network or tunnel output): every frame takes just the samples heard by
// its time, however long the wait.
class HandOverLatency : public ::testing::TestWithParam<std::chrono::milliseconds> {};

TEST_P(HandOverLatency, EveryFrameTakesWhatIsHeardByThen) {
    const TClock::duration latency = GetParam();
    TSoundHandOver handOver(2, 0.0);
    handOver.Restart(kRate);
    const TTimeline timeline;
    for (const TTaken& frame : Drive(handOver, timeline, Monitor(latency))) {
        if (frame.At < latency) continue;  // nothing heard yet
        EXPECT_EQ(frame.Last + 1, Samples(frame.At - latency, kRate))
            << "at " << std::chrono::duration<double>(frame.At).count() << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, HandOverLatency, ::testing::Values(100ms, 1900ms, 2500ms, 5000ms));

// Frames that stall (a window that cannot draw, a page in the background)
// find at most the last two seconds heard waiting, give or take a burst,
// whatever the latency.
class HandOverStall : public ::testing::TestWithParam<std::chrono::milliseconds> {};

TEST_P(HandOverStall, LeavesTheLastTwoSecondsHeard) {
    const TClock::duration latency = GetParam();
    TSoundHandOver handOver(2, 0.0);
    handOver.Restart(kRate);
    TTimeline timeline;
    timeline.StallFrom = latency + 1s;
    timeline.StallTo = timeline.StallFrom + 10s;
    timeline.Sound = timeline.End = timeline.StallTo + 100ms;
    const std::vector<TTaken> taken = Drive(handOver, timeline, Monitor(latency));
    const auto after =
        std::find_if(taken.begin(), taken.end(), [&](const TTaken& frame) { return frame.At >= timeline.StallTo; });
    ASSERT_NE(after, taken.end());
    const int64_t heard = Samples(after->At - latency, kRate);
    EXPECT_EQ(after->Last + 1, heard);
    EXPECT_GE(after->First, heard - 2 * kRate - timeline.Burst);
}

INSTANTIATE_TEST_SUITE_P(Outputs, HandOverStall, ::testing::Values(100ms, 5000ms));

// Stamps far ahead of any output's latency, as a broken clock might give,
// never make the waiting samples grow without bound: after a minute at
// most twelve seconds wait, the newest.
TEST(HandOverBacklog, StaysBoundedWhateverTheStamps) {
    constexpr auto kLongestWait = 12s;
    TSoundHandOver handOver(2, 0.0);
    handOver.Restart(kRate);
    TTimeline timeline;
    timeline.Sound = timeline.End = 60s;
    const std::vector<TTaken> taken = Drive(handOver, timeline, Monitor(std::chrono::hours(24 * 365)));
    EXPECT_TRUE(std::all_of(taken.begin(), taken.end(), [](const TTaken& frame) { return frame.Last == -1; }));
    handOver.End();
    const TPeaks rest = handOver.Take(TClock::now());
    const auto last = static_cast<int64_t>(rest.Left) - 1, first = static_cast<int64_t>(kFirstMark - rest.Right);
    EXPECT_GE(last, Samples(timeline.Sound - 1s, kRate));
    EXPECT_GE(first, last + 1 - Samples(kLongestWait, kRate));
}

// Captured sound that arrives in bursts, as MPD's pipe delivers a block
// every 23 ms and an ALSA device a period at a time, at 30 to 120 frames a
// second: each burst is heard over its own duration, so that no frame of a
// steady source is empty, no sample is lost or taken twice, and none is
// shown more than a burst after it arrived: a source that stops is silent
// a burst later.
class HandOverBursts : public ::testing::TestWithParam<std::tuple<int64_t, int32_t>> {};

TEST_P(HandOverBursts, LeaveNoFrameEmpty) {
    TTimeline timeline;
    std::tie(timeline.Burst, timeline.Fps) = GetParam();
    timeline.Rate = kCaptureRate;
    timeline.Sound = 3s;
    timeline.End = 4s;
    const TClock::duration burst = BurstAt(timeline, 1);
    TSoundHandOver handOver(2, 0.0);
    handOver.Restart(kCaptureRate);
    int64_t next = 0;  // the first sample no frame has taken
    for (const TTaken& frame : Drive(handOver, timeline, Captured)) {
        const std::string when = "at " + std::to_string(std::chrono::duration<double>(frame.At).count()) + " s";
        if (frame.At >= 2 * burst && frame.At <= timeline.Sound) {
            EXPECT_NE(frame.Last, -1) << "empty " << when;
        }
        if (frame.Last == -1) continue;
        EXPECT_EQ(frame.First, next) << when;
        EXPECT_GE(frame.Last + 1, ArrivedBy(timeline, frame.At - burst)) << "more than a burst late " << when;
        next = frame.Last + 1;
    }
    EXPECT_EQ(next, ArrivedBy(timeline, timeline.Sound));
}

// Bursts of 10, 20, 23.2 and 40 ms.
INSTANTIATE_TEST_SUITE_P(Captured, HandOverBursts,
                         ::testing::Combine(::testing::Values(441, 882, 1024, 1764), ::testing::Values(30, 60, 120)));

// A reader that a busy machine wakes late now and then: the bursts it
// missed come late, together. Once one came late, later ones are held back
// as much, and no frame of a steady source is empty again; no sample is
// lost or taken twice, and none is shown more than a burst and twice the
// lateness after it arrived (held back by as much, it may come late too).
struct TLateCase {
    int64_t Burst;  // samples at 44.1 kHz
    int32_t Fps;
    int64_t Every;  // bursts
    std::chrono::milliseconds By;
};

class HandOverLateBursts : public ::testing::TestWithParam<TLateCase> {};

TEST_P(HandOverLateBursts, LeaveNoFrameEmptyOnceOneCameLate) {
    const TLateCase& c = GetParam();
    TTimeline timeline;
    timeline.Rate = kCaptureRate;
    timeline.Burst = c.Burst;
    timeline.Fps = c.Fps;
    timeline.LateEvery = c.Every;
    timeline.LateBy = c.By;
    timeline.Sound = 12s;
    timeline.End = 13s;
    const TClock::duration burst = BurstAt(timeline, 1);
    const TClock::duration learnt = BurstAt(timeline, c.Every) + 2 * c.By + burst;
    TSoundHandOver handOver(2, 0.0);
    handOver.Restart(kCaptureRate);
    int64_t next = 0;  // the first sample no frame has taken
    for (const TTaken& frame : Drive(handOver, timeline, Captured)) {
        const std::string when = "at " + std::to_string(std::chrono::duration<double>(frame.At).count()) + " s";
        if (frame.At >= learnt && frame.At <= timeline.Sound) {
            EXPECT_NE(frame.Last, -1) << "empty " << when;
        }
        if (frame.Last == -1) continue;
        EXPECT_EQ(frame.First, next) << when;
        EXPECT_GE(frame.Last + 1, ArrivedBy(timeline, frame.At - burst - 2 * c.By)) << "shown late " << when;
        next = frame.Last + 1;
    }
    EXPECT_EQ(next, ArrivedBy(timeline, timeline.Sound));
}

// Bursts of 10, 20 and 23.2 ms; a reader late by more than a frame, which
// would leave one empty, by a burst or by several, as often as twice a
// second or once in five seconds.
INSTANTIATE_TEST_SUITE_P(Captured, HandOverLateBursts,
                         ::testing::Values(TLateCase{441, 60, 7, 25ms}, TLateCase{882, 60, 25, 20ms},
                                           TLateCase{1024, 60, 10, 30ms}, TLateCase{882, 30, 250, 45ms},
                                           TLateCase{882, 120, 40, 90ms}),
                         [](const ::testing::TestParamInfo<TLateCase>& info) {
                             return std::to_string(info.param.Burst) + "Samples" + std::to_string(info.param.Fps) +
                                    "FpsLate" + std::to_string(info.param.By.count()) + "Ms";
                         });

// At 30 frames a second frame k is due k / 30 s after the start; a late
// frame keeps the beat, and one more than a frame late skips ahead.
TEST(FrameSchedule, KeepsTheBeatAndSkipsWhatIsPast) {
    const TClock::time_point start{};
    TFrameSchedule schedule(30, start);
    EXPECT_EQ(schedule.Next(), start);
    schedule.Advance(start + 5ms);
    EXPECT_EQ(schedule.Next(), start + 33'333'333ns);
    schedule.Advance(start + 60ms);
    EXPECT_EQ(schedule.Next(), start + 66'666'666ns);
    schedule.Advance(start + 250ms);  // frames 3 to 7 are past
    EXPECT_EQ(schedule.Next(), start + 266'666'666ns);
    // After a day, still on the beat.
    TFrameSchedule day(30, start);
    for (int i = 0; i < 30 * 86400; ++i) day.Advance(day.Next());
    EXPECT_EQ(day.Next(), start + 86400s);
}

// A meter left running for years at the highest rate still draws one frame
// per due time and never falls due at every pass.
TEST(FrameSchedule, StaysOnTheBeatForYears) {
    constexpr int32_t kFps = kMaxFps;
    constexpr auto kFrame = std::chrono::nanoseconds(1s) / kFps;
    const TClock::time_point start{};
    for (const int years : {1, 2, 10, 100}) {
        TFrameSchedule schedule(kFps, start);
        const TClock::time_point now = start + std::chrono::years(years);
        schedule.Advance(now);
        TClock::time_point due = schedule.Next();
        EXPECT_GT(due, now) << years;
        EXPECT_LE(due - now, kFrame + 1ns) << years;
        // Each frame a frame after the one before, to the nanosecond.
        for (int frame = 1; frame < 2 * kFps; ++frame) {
            schedule.Advance(due);
            EXPECT_GE(schedule.Next() - due, kFrame) << years << " years, frame " << frame;
            EXPECT_LE(schedule.Next() - due, kFrame + 1ns) << years << " years, frame " << frame;
            due = schedule.Next();
        }
        // Whole seconds fall on the second.
        EXPECT_EQ((due - start) % 1s, TClock::duration::zero()) << years;
    }
}

}  // namespace
}  // namespace bvm::host
