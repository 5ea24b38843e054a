// The live meter's timing, without a sound server or a window: which samples
// a frame takes, and when frames fall due.
#include <gtest/gtest.h>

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

// Frames that stall keep at most two seconds of sound waiting: a loud
// second followed by three quiet ones leaves the quiet ones.
TEST_F(HandOver, KeepsTheNewestSamplesWhenFramesStall) {
    const std::vector<float> loud(2 * kRate, 0.9f), quiet(2 * 3 * kRate, 0.1f);
    FHandOver.Push(loud.data(), kRate);
    FHandOver.Push(quiet.data(), 3 * kRate);
    FHandOver.End();
    EXPECT_FLOAT_EQ(FHandOver.Take(FStart).Left, 0.1f);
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
