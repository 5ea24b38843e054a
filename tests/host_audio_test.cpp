// The sound the native hosts meter: files read with ffmpeg's libraries, and
// the peaks handed to the meter with each frame. Files are made here with
// libsndfile and with the real ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_folder.h"
#include "tools/host/audio_reader.h"
#include "tools/host/frame_peaks.h"

namespace bvm {
namespace {

using host::TAudioError;
using host::TAudioReader;
using test::Capture;
using test::TTempFolder;

std::vector<float> ReadAll(TAudioReader& reader) {
    std::vector<float> all, chunk;
    // An odd chunk, so that reads straddle the decoder's own frames.
    while (reader.Read(1013, chunk) > 0) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
}

// Integer PCM reaches the meter exactly: every value of 8, 16 and 24 bits is a
// float, full scale 1.0.
struct TPcmCase {
    const char* Name;
    int Format;
    int Bits;
};

class PcmSamples : public ::testing::TestWithParam<TPcmCase> {};

TEST_P(PcmSamples, ArriveExactly) {
    const TPcmCase& c = GetParam();
    const TTempFolder folder("host-audio-test");
    const int32_t top = 1 << (c.Bits - 1);
    // Left: the extremes and the smallest steps; right: the same, negated where it fits.
    const std::vector<int32_t> values{0, 1, -1, top - 1, -top, top / 2 + 1, -(top / 3)};
    std::vector<int> interleaved;
    for (const int32_t v : values) {
        interleaved.push_back(v * (1 << (32 - c.Bits)));
        interleaved.push_back((v == -top ? top - 1 : -v) * (1 << (32 - c.Bits)));
    }
    SF_INFO info{.frames = 0, .samplerate = 44100, .channels = 2, .format = c.Format, .sections = 0, .seekable = 0};
    {
        const std::unique_ptr<SNDFILE, decltype(&sf_close)> file(
            sf_open((folder / "pcm.wav").c_str(), SFM_WRITE, &info), sf_close);
        ASSERT_TRUE(file);
        ASSERT_EQ(sf_writef_int(file.get(), interleaved.data(), static_cast<sf_count_t>(values.size())),
                  static_cast<sf_count_t>(values.size()));
    }
    TAudioReader reader(folder / "pcm.wav");
    EXPECT_EQ(reader.SampleRate(), 44100);
    EXPECT_EQ(reader.Channels(), 2);
    const std::vector<float> samples = ReadAll(reader);
    ASSERT_EQ(samples.size(), interleaved.size());
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(samples[i], std::ldexp(static_cast<float>(interleaved[i] / (1 << (32 - c.Bits))), 1 - c.Bits))
            << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Wav, PcmSamples,
                         ::testing::Values(TPcmCase{"Unsigned8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8},
                                           TPcmCase{"Signed16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
                                           TPcmCase{"Signed24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
                                           TPcmCase{"Flac24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24}),
                         [](const ::testing::TestParamInfo<TPcmCase>& info) { return info.param.Name; });

// Mono stays mono; more channels come as the stereo that ffmpeg plays, so
// that dialogue in the centre channel of a film's 5.1 is metered.
struct TLayoutCase {
    const char* Name;
    const char* Layout;  // ffmpeg's name for the file's channel layout
    const char* Pan;     // which channel carries the tone
    int32_t Channels;    // of what the reader hands out
    bool LeftHearsIt, RightHearsIt;
};

class Layouts : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(Layouts, ComeAsAPlayerPlaysThem) {
    const TLayoutCase& c = GetParam();
    const TTempFolder folder("host-audio-test");
    const std::string path = folder / "layout.wav";
    Capture("ffmpeg -v error -f lavfi -i 'sine=frequency=500:sample_rate=48000:duration=1' -filter:a 'pan=" +
            std::string(c.Layout) + "|" + c.Pan + "' -c:a pcm_s16le '" + path + "'");
    TAudioReader reader(path);
    EXPECT_EQ(reader.Channels(), c.Channels);
    const std::vector<float> samples = ReadAll(reader);
    ASSERT_EQ(samples.size(), 48000u * static_cast<size_t>(c.Channels));
    if (c.Channels == 1) return;
    EXPECT_EQ(samples, test::FfmpegStereo(path));
    float left = 0, right = 0;
    for (size_t i = 0; i < samples.size(); i += 2) {
        left = std::max(left, std::abs(samples[i]));
        right = std::max(right, std::abs(samples[i + 1]));
    }
    EXPECT_EQ(left > 0.05f, c.LeftHearsIt) << left;
    EXPECT_EQ(right > 0.05f, c.RightHearsIt) << right;
}

INSTANTIATE_TEST_SUITE_P(Channels, Layouts,
                         ::testing::Values(TLayoutCase{"Mono", "mono", "c0=c0", 1, true, true},
                                           TLayoutCase{"StereoLeftOnly", "stereo", "c0=c0", 2, true, false},
                                           TLayoutCase{"SurroundCentreOnly", "5.1", "FC=c0", 2, true, true},
                                           TLayoutCase{"SurroundFrontLeftOnly", "5.1", "FL=c0", 2, true, false}),
                         [](const ::testing::TestParamInfo<TLayoutCase>& info) { return info.param.Name; });

// The length is what decoding yields, whatever the headers say.
TEST(Length, IsWhatDecodingYields) {
    const TTempFolder folder("host-audio-test");
    // A WAV cut short, as by a copy that stopped: its header still says two seconds.
    test::WriteSound(folder / "whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                     std::vector<float>(16000, 0.25f));
    std::filesystem::copy_file(folder / "whole.wav", folder / "cut.wav");
    std::filesystem::resize_file(folder / "cut.wav", 44 + 2 * 5000);
    EXPECT_EQ(TAudioReader::MeasureLength(folder / "cut.wav"), 5000);

    // A VBR MP3 without its length header, loud at first and silent later, so
    // that a length guessed from the rate of its first frames falls far short.
    Capture("ffmpeg -v error -f lavfi -i 'anoisesrc=sample_rate=44100:duration=20:amplitude=0.5' -filter:a "
            "'volume=volume=0:enable=gt(t\\,2)' -c:a libmp3lame -q:a 0 -write_xing 0 '" +
            folder / "vbr.mp3" + "'");
    const TAudioReader mp3(folder / "vbr.mp3");
    ASSERT_TRUE(mp3.StatedLength());
    EXPECT_LT(*mp3.StatedLength(), 10 * 44100);
    // The encoder's delay and padding stay in a file without the header that states them.
    EXPECT_NEAR(static_cast<double>(TAudioReader::MeasureLength(folder / "vbr.mp3")), 20 * 44100, 0.1 * 44100);
}

struct TRefusalCase {
    const char* Name;
    const char* Make;  // a shell command that makes @, the file
    const char* Message;
};

class Refusals : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(Refusals, NameTheFileAndTheCause) {
    const TRefusalCase& c = GetParam();
    const TTempFolder folder("host-audio-test");
    const std::string path = folder / "input";
    std::string make = c.Make;
    for (size_t at; (at = make.find('@')) != std::string::npos;) make.replace(at, 1, "'" + path + "'");
    if (!make.empty()) Capture(make);
    try {
        TAudioReader reader(path);
        FAIL() << "read " << path;
    } catch (const TAudioError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Refusals,
    ::testing::Values(
        TRefusalCase{"Missing", "", "No such file or directory"},
        TRefusalCase{"Text", "echo 'not sound at all' > @", "none of the formats that ffmpeg's libavformat"},
        TRefusalCase{"Empty", "true > @", "none of the formats that ffmpeg's libavformat"},
        TRefusalCase{"VideoWithoutSound",
                     "ffmpeg -v error -f lavfi -i testsrc=duration=1:size=64x48 -c:v libx264 -f mp4 @",
                     "holds no sound"},
        TRefusalCase{"SoundOfNoLength", "ffmpeg -v error -f lavfi -i anullsrc -t 0 -c:a pcm_s16le -f wav @",
                     "holds no sound"}),
    [](const ::testing::TestParamInfo<TRefusalCase>& info) { return info.param.Name; });

// A tone of 1250 FLAC packets of 64 samples in Matroska, with the packets
// that `Broken` names (an expression of their number n) garbled by ffmpeg's
// noise filter, every byte of them: the decoder fails on each. A broken
// stretch is skipped; a long one, or one that lasts to the end, is given up on.
struct TDamageCase {
    const char* Name;
    const char* Broken;
    int64_t Length;  // the samples read, or -1 where the reader gives up
};

class Damage : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(Damage, IsSkippedUntilNothingDecodes) {
    const TDamageCase& c = GetParam();
    const TTempFolder folder("host-audio-test");
    const std::string path = folder / "damaged.mkv";
    Capture("ffmpeg -v error -f lavfi -i 'sine=frequency=1000:sample_rate=8000:duration=10' -c:a flac -frame_size 64 "
            "-f matroska - | ffmpeg -v error -i - -c copy -bsf:a 'noise=amount=" +
            std::string(c.Broken) + "' -f matroska '" + path + "'");
    try {
        TAudioReader reader(path);
        EXPECT_EQ(static_cast<int64_t>(ReadAll(reader).size()), c.Length);
    } catch (const TAudioError& e) {
        EXPECT_EQ(c.Length, -1) << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("flac decoder: Invalid data found"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Damage,
                         ::testing::Values(TDamageCase{"AFewPackets", "between(n\\,100\\,149)", (1250 - 50) * 64},
                                           TDamageCase{"EveryPacket", "1", -1},
                                           TDamageCase{"EverythingAfterTheStart", "gte(n\\,100)", -1}),
                         [](const ::testing::TestParamInfo<TDamageCase>& info) { return info.param.Name; });

// A file's bytes in memory read as the file itself, whatever its format
// seeks to: a WAV's header, an MP4 whose index follows the sound.
TEST(Memory, ReadsAsTheFileIsRead) {
    const TTempFolder folder("host-audio-test");
    test::WriteSound(folder / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, test::Tones({-6, -12}, 22050, 0.5));
    Capture("ffmpeg -v error -i '" + folder / "tone.wav" + "' -c:a aac '" + folder / "tone.m4a" + "'");
    for (const char* name : {"tone.wav", "tone.m4a"}) {
        const std::string text = test::ReadText(folder / name);
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        TAudioReader file(folder / name), memory(bytes, name);
        EXPECT_EQ(memory.SampleRate(), file.SampleRate()) << name;
        EXPECT_EQ(memory.Channels(), file.Channels()) << name;
        EXPECT_EQ(memory.StatedLength(), file.StatedLength()) << name;
        EXPECT_EQ(ReadAll(memory), ReadAll(file)) << name;
        EXPECT_TRUE(memory.AtEnd()) << name;
    }
    // Cut short before its sound, it is refused by the name it was given.
    const std::string text = test::ReadText(folder / "tone.m4a").substr(0, 100);
    const std::vector<uint8_t> cut(text.begin(), text.end());
    EXPECT_THROW(TAudioReader(cut, "cut.m4a"), TAudioError);
}

// Peaks ---------------------------------------------------------------------------

TEST(FramePeaks, TakeTheLargestMagnitudeOfEachChannelSinceTheLastFrame) {
    host::TFramePeaks stereo(2, 0.0);
    const std::vector<float> first{0.1f, -0.7f, -0.4f, 0.2f, 0.3f, 0.6f};
    stereo.Add(first.data(), 2);
    stereo.Add(first.data() + 4, 1);
    const host::TPeaks peaks = stereo.Take();
    EXPECT_EQ(peaks.Left, 0.4f);
    EXPECT_EQ(peaks.Right, 0.7f);
    // Nothing since: silence, so that the meter falls on the frame clock.
    const host::TPeaks none = stereo.Take();
    EXPECT_EQ(none.Left, 0.0f);
    EXPECT_EQ(none.Right, 0.0f);
}

TEST(FramePeaks, ShowMonoOnBothFacesAndAddTheGain) {
    host::TFramePeaks mono(1, 6.0);
    const std::vector<float> samples{0.25f, -0.5f, 0.125f};
    mono.Add(samples.data(), samples.size());
    const host::TPeaks peaks = mono.Take();
    EXPECT_FLOAT_EQ(peaks.Left, 0.5f * 1.9952623f);
    EXPECT_EQ(peaks.Left, peaks.Right);
}

// A damaged file can decode to samples that are no number, or to ones so
// large that the gain carries them past what a float holds: neither may make
// a channel read as silence, as an infinite or NaN peak would.
struct TUnsoundCase {
    const char* Name;
    float Sample;  // among ordinary samples of the left channel
    double GainDb;
    float Left;  // the left peak expected
};

class UnsoundSamples : public ::testing::TestWithParam<TUnsoundCase> {};

TEST_P(UnsoundSamples, LeaveThePeaksFinite) {
    const TUnsoundCase& c = GetParam();
    host::TFramePeaks peaks(2, c.GainDb);
    const std::vector<float> samples{0.5f, 0.25f, c.Sample, -0.25f, -0.5f, 0.125f};
    peaks.Add(samples.data(), 3);
    const host::TPeaks taken = peaks.Take();
    EXPECT_EQ(taken.Left, c.Left);
    EXPECT_EQ(taken.Right, static_cast<float>(0.25 * std::pow(10.0, c.GainDb / 20)));
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();

INSTANTIATE_TEST_SUITE_P(
    FramePeaks, UnsoundSamples,
    ::testing::Values(TUnsoundCase{"Infinity", kInfinity, 0.0, 0.5f},
                      TUnsoundCase{"NegativeInfinity", -kInfinity, 0.0, 0.5f},
                      TUnsoundCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 0.0, 0.5f},
                      TUnsoundCase{"NegativeNaN", -std::numeric_limits<float>::quiet_NaN(), 0.0, 0.5f},
                      TUnsoundCase{"HugeWithALargeGain", -1e38f, 60.0, kLargest},
                      TUnsoundCase{"LargestWithoutGain", kLargest, 0.0, kLargest}),
    [](const ::testing::TestParamInfo<TUnsoundCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace bvm
