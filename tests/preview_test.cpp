// brisvaldomatics-preview run as a user runs it: audio files made here with
// libsndfile, its pictures read back with libspng and its videos with ffmpeg
// and ffprobe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "artwork/geometry.h"
#include "tests/support/meter_image.h"
#include "tests/support/process.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_folder.h"

namespace bvm {
namespace {

namespace fs = std::filesystem;
using test::Capture;
using test::Lit;
using test::LitRange;
using test::ReadSnapshot;
using test::TImage;
using test::kWavFloat;
using test::ReadText;
using test::Tones;
using test::TProcess;
using test::WriteSound;

// A folder of the test's own; the program's scratch files go to a folder of
// their own inside it, so that leftovers show.
class TFolder : public test::TTempFolder {
public:
    TFolder() : TTempFolder("preview-test") { fs::create_directory(Scratch()); }

    fs::path Scratch() const { return Path() / "scratch"; }

    // Every name in the folder and in the scratch folder, hidden ones included.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const fs::path& folder : {Path(), Scratch()})
            for (const fs::directory_entry& entry : fs::directory_iterator(folder))
                if (entry.path() != Scratch()) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Where the programs' output goes, away from what the tests look at.
    fs::path Logs() const { return FLogs.Path(); }

private:
    test::TTempFolder FLogs{"preview-logs"};
};

struct TRun {
    int ExitCode;
    std::string Output;
    std::string Errors;
};

// Long enough for the largest render of these tests on a busy machine.
constexpr auto kRunTimeout = std::chrono::minutes(5);

// Starts a program with its scratch files going to the folder's own and
// PATH as given.
TProcess Start(const TFolder& folder, const std::vector<std::string>& command, const std::string& path) {
    return TProcess(command, {{"TMPDIR", folder.Scratch().string()}, {"PATH", path}}, folder.Logs());
}

TRun Finish(TProcess& process) {
    const std::optional<int> code = process.Wait(kRunTimeout);
    return {code.value_or(-1), process.Output(), process.Errors()};
}

std::string SearchPath() {
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/bin:/bin";
}

std::vector<std::string> PreviewCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = test::BuiltProgram(BVM_PREVIEW);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

TRun Preview(const TFolder& folder, const std::vector<std::string>& arguments, const std::string& path = SearchPath()) {
    TProcess preview = Start(folder, PreviewCommand(arguments), path);
    return Finish(preview);
}

constexpr int32_t kDefaultFps = 30;

// The length of a file as its container states it, in seconds.
double Duration(const std::string& file) {
    return std::stod(Capture("ffprobe -v error -of csv=p=0 -show_entries format=duration '" + file + "'"));
}

// The frames of a video, counted by decoding them.
int64_t FrameCount(const std::string& video) {
    return std::stoll(
        Capture("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 '" +
                video + "'"));
}

// Pictures ----------------------------------------------------------------------

// Every frame of a video, decoded to blue, green, red, alpha.
std::vector<TImage> VideoFrames(const std::string& video, int32_t width, int32_t height) {
    const std::string raw = Capture("ffmpeg -v error -i " + video + " -f rawvideo -pix_fmt bgra -");
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    std::vector<TImage> frames;
    for (size_t at = 0; at + bytes <= raw.size(); at += bytes)
        frames.push_back({width, height, std::vector<uint8_t>(raw.begin() + at, raw.begin() + at + bytes)});
    return frames;
}

// The built-in programme ------------------------------------------------------------

constexpr int kProgrammeFps = 10;
constexpr int kProgrammeFrames = 100;  // ten seconds

// One test, since every check reads the same two renders.
TEST(BuiltInProgramme, IsTheSameEveryTimeSweepsTheScaleAndMatchesItsSnapshot) {
    const TFolder folder;
    const std::vector<std::string> settings{"--fps", std::to_string(kProgrammeFps), "--gain", "16"};
    const auto render = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        const TRun run = Preview(folder, arguments);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    };
    render({"--video", folder / "first.mkv"});
    render({"--video", folder / "second.mkv"});
    render({"--snapshot", folder / "at.png", "--at", "4.25"});  // frame 42
    const std::vector<TImage> frames = VideoFrames(folder / "first.mkv", kBackgroundWidth, kBackgroundHeight);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kProgrammeFrames));

    // Frames and sound alike: the lossless encoders make the same packets of
    // the same input, so that hashing the packets compares the whole input.
    const auto hashes = [&](const char* name) {
        return Capture("ffmpeg -v error -i " + folder / name + " -map 0 -c copy -f framemd5 - | grep -v '^#'");
    };
    const std::string first = hashes("first.mkv");
    EXPECT_EQ(first, hashes("second.mkv"));
    EXPECT_NE(first.find("\n1,"), std::string::npos) << "no sound";

    const TImage snapshot = ReadSnapshot(folder / "at.png");
    EXPECT_EQ(snapshot.Width, kBackgroundWidth);
    EXPECT_EQ(snapshot.Height, kBackgroundHeight);
    EXPECT_TRUE(snapshot.Bgra == frames[42].Bgra);
    EXPECT_FALSE(snapshot.Bgra == frames[41].Bgra);

    // Dark before the tone rises; every segment of both faces lit at some
    // time, the faces apart at others; the peak-hold display dark again and
    // the bar falling in the silence at the end.
    const std::pair<int32_t, int32_t> none{0, 0};
    int32_t top[kFaceCount] = {0, 0};
    bool facesDiffer = false;
    for (const TImage& frame : frames) {
        for (int face = 0; face < kFaceCount; ++face) top[face] = std::max(top[face], LitRange(frame, face).second);
        facesDiffer = facesDiffer || LitRange(frame, 0) != LitRange(frame, 1);
    }
    EXPECT_EQ(top[0], kSegmentCount);
    EXPECT_EQ(top[1], kSegmentCount);
    EXPECT_TRUE(facesDiffer);
    for (int face = 0; face < kFaceCount; ++face) {
        EXPECT_EQ(LitRange(frames.front(), face), none);
        const int32_t end = LitRange(frames.back(), face).second;
        EXPECT_LE(end, kBarTopSegment);
        EXPECT_LT(end, LitRange(frames[kProgrammeFrames - 11], face).second);
    }
}

// Levels from files --------------------------------------------------------------

// A steady tone lights the bar up to its level, and the peak-hold display
// from +2 dB; a frame of a steady level of +4 dB (segment 30) shows 30 or 29.
// The tone is written by libsndfile; for the formats only ffmpeg writes,
// ffmpeg turns that file into the one the preview reads.
struct TLevelCase {
    const char* Name;
    std::vector<double> Dbfs;  // per channel, before the gain of +6 dB
    const char* File;
    int Format = kWavFloat;
    const char* Ffmpeg = nullptr;             // ffmpeg's options from the tone's file to this one
    std::pair<int32_t, int32_t> Left, Right;  // the lit range expected on each face
};

class Levels : public ::testing::TestWithParam<TLevelCase> {};

TEST_P(Levels, LightTheSegmentsOfTheSoundAsItIsHeard) {
    const TLevelCase& c = GetParam();
    const TFolder folder;
    constexpr int kRate = 48000;
    const std::string tone = c.Ffmpeg ? folder / "tone.wav" : folder / c.File;
    WriteSound(tone, c.Format, kRate, static_cast<int>(c.Dbfs.size()), Tones(c.Dbfs, kRate, 2.0));
    if (c.Ffmpeg) Capture("ffmpeg -v error -i '" + tone + "' " + c.Ffmpeg + " '" + folder / c.File + "'");
    // A larger area than the artwork, which the meter centres.
    const TRun run = Preview(folder, {folder / c.File, "--snapshot", folder / "level.png", "--at", "1.5", "--gain",
                                      "+6", "--size", "700x500"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    const TImage picture = ReadSnapshot(folder / "level.png");
    const auto peakRange = [](std::pair<int32_t, int32_t> expected, std::pair<int32_t, int32_t> seen) {
        return expected == seen ||
               (expected.second > kBarTopSegment && seen == std::make_pair(expected.first, expected.second - 1));
    };
    EXPECT_PRED2(peakRange, c.Left, LitRange(picture, 0));
    EXPECT_PRED2(peakRange, c.Right, LitRange(picture, 1));
}

// -12 dBFS reads -6 dB, segment 20; -2 dBFS reads +4 dB, segment 30. A 5.1
// file's centre goes into both sides of the stereo at -3 dB: -9 dBFS there
// reads as -12 dBFS on each face.
INSTANTIATE_TEST_SUITE_P(
    Files, Levels,
    ::testing::Values(
        TLevelCase{.Name = "StereoWav", .Dbfs = {-12, -2}, .File = "stereo.wav", .Left = {1, 20}, .Right = {1, 30}},
        TLevelCase{.Name = "MonoFlacOnBothFaces",
                   .Dbfs = {-12},
                   .File = "mono.flac",
                   .Format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                   .Left = {1, 20},
                   .Right = {1, 20}},
        TLevelCase{.Name = "StereoOgg",
                   .Dbfs = {-2, -12},
                   .File = "stereo.ogg",
                   .Format = SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                   .Left = {1, 30},
                   .Right = {1, 20}},
        TLevelCase{.Name = "AacInM4a",
                   .Dbfs = {-12, -2},
                   .File = "aac.m4a",
                   .Ffmpeg = "-c:a aac -b:a 256k",
                   .Left = {1, 20},
                   .Right = {1, 30}},
        TLevelCase{.Name = "AlacInM4a",
                   .Dbfs = {-2, -12},
                   .File = "alac.m4a",
                   .Ffmpeg = "-c:a alac",
                   .Left = {1, 30},
                   .Right = {1, 20}},
        TLevelCase{.Name = "MpegSoundtrackOfAVideo",
                   .Dbfs = {-12, -2},
                   .File = "film.mp4",
                   .Ffmpeg = "-f lavfi -i testsrc=size=64x48:duration=2 -map 1:v -map 0:a -c:v libx264 -c:a aac",
                   .Left = {1, 20},
                   .Right = {1, 30}},
        TLevelCase{.Name = "WebmSoundtrackOfAVideo",
                   .Dbfs = {-2, -12},
                   .File = "film.webm",
                   .Ffmpeg = "-f lavfi -i testsrc=size=64x48:duration=2 -map 1:v -map 0:a -c:v libvpx-vp9 "
                             "-deadline realtime -c:a libopus",
                   .Left = {1, 30},
                   .Right = {1, 20}},
        TLevelCase{.Name = "SurroundWithTheCentreAlone",
                   .Dbfs = {-9},
                   .File = "centre.mkv",
                   .Ffmpeg = "-filter:a 'pan=5.1|FC=c0' -c:a flac",
                   .Left = {1, 20},
                   .Right = {1, 20}}),
    [](const ::testing::TestParamInfo<TLevelCase>& info) { return info.param.Name; });

// What is heard is what is metered: the soundtrack of a video of a 5.1 file is
// the stereo the meter shows, the centre in both sides.
TEST(Soundtrack, IsTheStereoTheMeterShows) {
    const TFolder folder;
    WriteSound(folder / "tone.wav", kWavFloat, 48000, 1, Tones({-9}, 48000, 1.0));
    Capture("ffmpeg -v error -i '" + folder / "tone.wav" + "' -filter:a 'pan=5.1|FC=c0' -c:a pcm_s24le '" +
            folder / "centre.wav" + "'");
    const TRun run = Preview(folder, {folder / "centre.wav", "--video", folder / "centre.mkv", "--gain", "0"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(Capture("ffprobe -v error -select_streams a -show_entries stream=channels -of csv=p=0 '" +
                      folder / "centre.mkv" + "'"),
              "2\n");
    const std::vector<float> heard = test::FfmpegStereo(folder / "centre.mkv");
    const std::vector<float> metered = test::FfmpegStereo(folder / "centre.wav");
    ASSERT_EQ(heard.size(), metered.size());
    float left = 0, right = 0, difference = 0;
    for (size_t i = 0; i < heard.size(); i += 2) {
        left = std::max(left, std::abs(heard[i]));
        right = std::max(right, std::abs(heard[i + 1]));
        difference = std::max({difference, std::abs(heard[i] - metered[i]), std::abs(heard[i + 1] - metered[i + 1])});
    }
    EXPECT_NEAR(20 * std::log10(left), -12, 0.1);
    EXPECT_NEAR(20 * std::log10(right), -12, 0.1);
    EXPECT_LT(difference, 1e-6f);  // the lossless soundtrack keeps 24 bits
}

// The length of a render is the length of the sound decoded, not a header's
// guess: a VBR MP3 without its length header, loud at first and silent
// later, guessed at a third of its length from its first frames.
TEST(Length, IsTheSoundsNotTheHeadersGuess) {
    const TFolder folder;
    Capture(
        "ffmpeg -v error -f lavfi -i 'anoisesrc=sample_rate=44100:duration=20:amplitude=0.5' -filter:a "
        "'volume=volume=0:enable=gt(t\\,2)' -c:a libmp3lame -q:a 0 -write_xing 0 '" +
        folder / "vbr.mp3" + "'");
    ASSERT_LT(Duration(folder / "vbr.mp3"), 10);
    const TRun run = Preview(folder, {folder / "vbr.mp3", "--video", folder / "vbr.mkv", "--size", "64x48"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    // The encoder's delay and padding stay in a file without the header that states them.
    const double video = static_cast<double>(FrameCount(folder / "vbr.mkv")) / kDefaultFps;
    const double sound = static_cast<double>(test::FfmpegStereo(folder / "vbr.mkv").size()) / 2 / 44100;
    EXPECT_NEAR(video, 20, 0.1);
    EXPECT_NEAR(sound, video, 1.0 / 30);
}

// Frames and samples ----------------------------------------------------------------

// At 8000 samples a second and 30 frames a second, frames start at samples 0,
// 266, 533 and 800; a file of 1000 samples ends in a partial fourth frame.
// One full-scale sample in silence, read at +15 dB, lights the top segment in
// the frame that holds it.
struct TClickCase {
    int Sample;
    int Frame;
    bool TopLit;
};

class Clicks : public ::testing::TestWithParam<TClickCase> {};

TEST_P(Clicks, ShowInTheFrameWhoseSamplesHoldThem) {
    const TClickCase& c = GetParam();
    const TFolder folder;
    std::vector<float> samples(1000, 0.0f);
    samples[static_cast<size_t>(c.Sample)] = 1.0f;
    WriteSound(folder / "click.wav", kWavFloat, 8000, 1, samples);
    // The middle of the frame, so that the time names it beyond doubt.
    const TRun run = Preview(folder, {folder / "click.wav", "--snapshot", folder / "click.png", "--at",
                                      std::to_string((c.Frame + 0.5) / 30), "--gain", "15"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(Lit(ReadSnapshot(folder / "click.png"), 0, kSegmentCount), c.TopLit);
}

INSTANTIATE_TEST_SUITE_P(FrameBoundaries, Clicks,
                         ::testing::Values(TClickCase{265, 0, true}, TClickCase{266, 0, false},
                                           TClickCase{532, 1, true}, TClickCase{533, 1, false},
                                           TClickCase{533, 2, true}, TClickCase{999, 3, true}));

struct TFrameCountCase {
    int Rate;
    int Samples;
    int Fps;
    int Frames;  // the samples' length in frames, rounded up
};

class FrameCounts : public ::testing::TestWithParam<TFrameCountCase> {};

TEST_P(FrameCounts, CoverTheSamplesWithAPartialLastFrame) {
    const TFrameCountCase& c = GetParam();
    const TFolder folder;
    WriteSound(folder / "tone.wav", kWavFloat, c.Rate, 1, std::vector<float>(static_cast<size_t>(c.Samples), 0.25f));
    const TRun run = Preview(folder, {folder / "tone.wav", "--video", folder / "count.mkv", "--fps",
                                      std::to_string(c.Fps), "--size", "64x48", "--gain", "0"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(FrameCount(folder / "count.mkv"), c.Frames);
    const std::string said = c.Frames == 1 ? " 1 frame of " : " " + std::to_string(c.Frames) + " frames of ";
    EXPECT_NE(run.Output.find(said), std::string::npos) << run.Output;
}

INSTANTIATE_TEST_SUITE_P(RatesNotMultiplesOfTheFrameRate, FrameCounts,
                         ::testing::Values(TFrameCountCase{8000, 1000, 30, 4}, TFrameCountCase{8000, 266, 30, 1},
                                           TFrameCountCase{44100, 44100, 24, 24}, TFrameCountCase{44100, 44101, 24, 25},
                                           TFrameCountCase{22050, 3675, 60, 10}, TFrameCountCase{22050, 3676, 60, 11},
                                           // Slower than the frames: some frames hold no sample.
                                           TFrameCountCase{20, 100, 30, 150}, TFrameCountCase{20, 21, 30, 32},
                                           TFrameCountCase{1, 3, 240, 720}));

// Videos ---------------------------------------------------------------------------

struct TVideoCase {
    const char* Extension;
    bool Sound;
    const char* EncodedSize;  // what ffprobe reports as width,height
};

class Videos : public ::testing::TestWithParam<TVideoCase> {};

TEST_P(Videos, HoldEveryFrameForTheAudiosLength) {
    const TVideoCase& c = GetParam();
    const TFolder folder;
    WriteSound(folder / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, Tones({-6, -3}, 44100, 1.0));
    const std::string video = folder / (std::string("clip") + c.Extension);
    const TRun run =
        Preview(folder, {folder / "tone.wav", "--video", video, "--fps", "25", "--size", "65x49", "--gain", "6"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    const std::string probe = "ffprobe -v error -of csv=p=0 ";
    EXPECT_EQ(
        Capture(probe + "-count_frames -select_streams v -show_entries stream=width,height,nb_read_frames " + video),
        std::string(c.EncodedSize) + ",25\n");
    EXPECT_EQ(Capture(probe + "-select_streams a -show_entries stream=codec_type " + video), c.Sound ? "audio\n" : "");
    EXPECT_NEAR(std::stod(Capture(probe + "-show_entries format=duration " + video)), 1.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Formats, Videos,
                         ::testing::Values(TVideoCase{".mp4", true, "66,50"}, TVideoCase{".webm", true, "65,49"},
                                           TVideoCase{".mkv", true, "65,49"}, TVideoCase{".gif", false, "65,49"}),
                         [](const ::testing::TestParamInfo<TVideoCase>& info) {
                             return std::string(info.param.Extension + 1);
                         });

// Large videos: the frames the plug-in draws at its own size, enlarged by the
// host; the snapshot and the video's frame are the same picture.
TEST(Zoom, EnlargesTheFramesOfPicturesAndVideos) {
    const TFolder folder;
    WriteSound(folder / "tone.wav", kWavFloat, 48000, 2, Tones({-12, -2}, 48000, 1.0));
    const std::vector<std::string> moment{"--at", "0.5", "--gain", "6"};
    const auto render = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), folder / "tone.wav");
        arguments.insert(arguments.end(), moment.begin(), moment.end());
        const TRun run = Preview(folder, arguments);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        return run;
    };
    render({"--snapshot", folder / "plain.png"});
    const TRun zoomed = render({"--snapshot", folder / "zoomed.png", "--video", folder / "zoomed.mkv", "--zoom", "2"});
    EXPECT_NE(zoomed.Output.find("frames of 1276x940 (the meter's 638x470 enlarged)"), std::string::npos)
        << zoomed.Output;

    const TImage plain = ReadSnapshot(folder / "plain.png"), big = ReadSnapshot(folder / "zoomed.png");
    ASSERT_EQ(big.Width, 2 * kBackgroundWidth);
    ASSERT_EQ(big.Height, 2 * kBackgroundHeight);
    // The same segments lit, where they lie twice as far from the corner.
    TImage shrunk{kBackgroundWidth, kBackgroundHeight, {}};
    for (int32_t y = 0; y < shrunk.Height; ++y)
        for (int32_t x = 0; x < shrunk.Width; ++x)
            shrunk.Bgra.insert(shrunk.Bgra.end(), big.At(2 * x, 2 * y), big.At(2 * x, 2 * y) + 4);
    for (int face = 0; face < kFaceCount; ++face) EXPECT_EQ(LitRange(shrunk, face), LitRange(plain, face));
    EXPECT_EQ(LitRange(plain, 0), std::make_pair(1, 20));
    // At a whole factor each pixel becomes a block of its own colour: edges
    // and lettering stay as sharp as the plug-in drew them.
    for (int32_t y = 0; y < big.Height; ++y)
        for (int32_t x = 0; x < big.Width; ++x)
            ASSERT_EQ(std::memcmp(big.At(x, y), plain.At(x / 2, y / 2), 4), 0) << x << "," << y;
    // The dial panel keeps its colour, within its own grain of a level.
    const uint8_t* panel = plain.At(320, 60);
    const uint8_t* enlarged = big.At(640, 120);
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(enlarged[channel], panel[channel], 2);

    const std::vector<TImage> frames = VideoFrames(folder / "zoomed.mkv", big.Width, big.Height);
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_TRUE(frames[15].Bgra == big.Bgra);
}

// Smaller pictures, for a small display: the whole meter reduced.
TEST(Zoom, ReducesTheFrames) {
    const TFolder folder;
    WriteSound(folder / "tone.wav", kWavFloat, 48000, 2, Tones({-12, -2}, 48000, 1.0));
    const TRun run =
        Preview(folder, {folder / "tone.wav", "--snapshot", folder / "small.png", "--at", "0.5", "--zoom", "0.5"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_NE(run.Output.find("frame 15 of 319x235 (the meter's 638x470 reduced)"), std::string::npos) << run.Output;
    const TImage small = ReadSnapshot(folder / "small.png");
    EXPECT_EQ(small.Width, 319);
    EXPECT_EQ(small.Height, 235);
}

// Snapshot times -----------------------------------------------------------------------

// A share of the length is a share of what the preview decodes itself: of a
// WAV cut short, the part that is there.
TEST(SnapshotTime, AsAShareOfTheLengthDecoded) {
    const TFolder folder;
    WriteSound(folder / "whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, std::vector<float>(32000, 0.25f));
    fs::copy_file(folder / "whole.wav", folder / "cut.wav");
    fs::resize_file(folder / "cut.wav", 44 + 2 * 24000);  // 3 of the 4 seconds its header names
    for (const auto& [at, said] : {std::pair{"50%", "frame 45 of 638x470, at 1.500 s"},
                                   {"100%", "frame 89 of 638x470, at 2.967 s"},
                                   {"0%", "frame 0 of 638x470, at 0.000 s"}}) {
        const TRun run = Preview(folder, {folder / "cut.wav", "--snapshot", folder / "cut.png", "--at", at});
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        EXPECT_NE(run.Output.find(said), std::string::npos) << at << ": " << run.Output;
    }
}

// A sound slower than the frames: every time within it is a frame, and the
// messages say the time as it was given.
TEST(SnapshotTime, OfASoundSlowerThanTheFrames) {
    const TFolder folder;
    WriteSound(folder / "slow.wav", kWavFloat, 20, 1, std::vector<float>(200, 0.5f));  // 10 s
    for (const auto& [at, code, said] : {std::tuple<const char*, int, std::string>{"5", 0, "frame 150 of 638x470, at 5.000 s"},
                                         {"50%", 0, "frame 150 of 638x470, at 5.000 s"},
                                         {"100%", 0, "frame 299 of 638x470, at 9.967 s"},
                                         {"10.5", 2, "--at 10.5 is past the end: " + folder / "slow.wav" + " lasts 10.000 s"}}) {
        const TRun run = Preview(folder, {folder / "slow.wav", "--snapshot", folder / "slow.png", "--at", at});
        EXPECT_EQ(run.ExitCode, code) << at << ": " << run.Errors;
        EXPECT_NE((run.Output + run.Errors).find(said), std::string::npos) << at << ": " << run.Output << run.Errors;
    }
}

// Failures ----------------------------------------------------------------------------

struct TFailureCase {
    const char* Name;
    std::vector<std::string> Arguments;  // "@" stands for the test's folder
    int ExitCode;
    const char* Message;
    bool WithoutFfmpeg = false;
};

class Failures : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(Failures, NameTheCauseAndLeaveNoFile) {
    const TFailureCase& c = GetParam();
    const TFolder folder;
    std::ofstream(folder / "noise.wav") << "not audio at all";
    WriteSound(folder / "short.wav", kWavFloat, 8000, 1, std::vector<float>(8000, 0.5f));
    std::vector<std::string> arguments;
    for (const std::string& a : c.Arguments) arguments.push_back(a.starts_with("@/") ? folder / a.substr(2) : a);
    const TRun run = Preview(folder, arguments, c.WithoutFfmpeg ? folder / "no-such-folder" : SearchPath());
    EXPECT_EQ(run.ExitCode, c.ExitCode);
    EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
    EXPECT_EQ(std::count(run.Errors.begin(), run.Errors.end(), '\n'), 1) << run.Errors;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"noise.wav", "short.wav"}));
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, Failures,
    ::testing::Values(
        TFailureCase{"UnknownOption", {"--colour", "red", "--video", "@/out.mp4"}, 2, "unknown option --colour"},
        TFailureCase{"SizeWithoutHeight", {"--size", "640", "--video", "@/out.mp4"}, 2, "--size wants WIDTHxHEIGHT"},
        TFailureCase{"ZeroSize", {"--size", "0x470", "--video", "@/out.mp4"}, 2, "--size wants WIDTHxHEIGHT"},
        TFailureCase{"HugeSize", {"--size", "9000x9000", "--video", "@/out.mp4"}, 2, "--size wants WIDTHxHEIGHT"},
        TFailureCase{"NoFrameRate", {"--fps", "0", "--video", "@/out.mp4"}, 2, "--fps wants a whole number"},
        TFailureCase{
            "ZoomTooSmall", {"--zoom", "0.2", "--video", "@/out.mp4"}, 2, "--zoom wants a factor from 0.25 to 8"},
        TFailureCase{"GainNotANumber", {"--gain", "loud", "--video", "@/out.mp4"}, 2, "--gain wants decibels"},
        TFailureCase{"OptionWithoutValue", {"--video", "@/out.mp4", "--gain"}, 2, "--gain wants a value"},
        TFailureCase{"NothingToWrite", {"@/short.wav"}, 2, "nothing to write"},
        TFailureCase{"SnapshotWithoutTime", {"--snapshot", "@/out.png"}, 2, "--snapshot wants --at"},
        TFailureCase{"SnapshotNotPng", {"--snapshot", "@/out.jpg", "--at", "1"}, 2, "--snapshot writes a PNG"},
        TFailureCase{"VideoOfUnknownKind", {"--video", "@/out.avi"}, 2, "--video cannot write"},
        TFailureCase{
            "TimePastTheEnd", {"@/short.wav", "--snapshot", "@/out.png", "--at", "1.01"}, 2, "--at 1.01 is past the end"},
        TFailureCase{"TwoInputs", {"@/short.wav", "@/noise.wav", "--video", "@/out.mp4"}, 2, "give one audio file"},
        TFailureCase{"MissingInput", {"@/gone.wav", "--video", "@/out.mp4"}, 1, "cannot read audio from"},
        TFailureCase{"InputNotAudio", {"@/noise.wav", "--video", "@/out.mp4"}, 1, "cannot read audio from"},
        TFailureCase{"MissingPlugin",
                     {"--plugin", "@/gone.so", "--snapshot", "@/out.png", "--at", "0"},
                     1,
                     "cannot load the plug-in library"},
        TFailureCase{"LibraryWithoutTheExport",
                     {"--plugin", BVM_NOT_A_PLUGIN_PATH, "--video", "@/out.mp4"},
                     1,
                     "has no AIMPPluginGetHeader export"},
        TFailureCase{"PluginWithoutItsArtwork",
                     {"--plugin", BVM_PLUGIN_WITHOUT_PEAK_PATH, "--video", "@/out.mp4"},
                     1,
                     "the plug-in failed to initialise its visualization"},
        TFailureCase{"NoFfmpeg",
                     {"@/short.wav", "--video", "@/out.mp4", "--snapshot", "@/out.png", "--at", "0"},
                     1,
                     "cannot find ffmpeg on PATH",
                     true},
        TFailureCase{"FolderMissing", {"@/short.wav", "--video", "@/gone/out.mp4"}, 1, "cannot write"}),
    [](const ::testing::TestParamInfo<TFailureCase>& info) { return info.param.Name; });

// Whatever the name the file goes by, the input is never written over.
TEST(Overwriting, OfTheInputIsRefused) {
    const TFolder folder;
    WriteSound(folder / "tone.wav", kWavFloat, 8000, 1, std::vector<float>(8000, 0.5f));
    Capture("ffmpeg -v error -i '" + folder / "tone.wav" + "' -c:a flac '" + folder / "song.mkv" + "'");
    fs::create_hard_link(folder / "song.mkv", folder / "hard.mkv");
    fs::create_symlink("song.mkv", folder / "soft.mkv");
    const std::string song = ReadText(folder / "song.mkv");
    for (const std::string& output :
         {folder / "song.mkv", folder / "hard.mkv", folder / "soft.mkv", folder / "scratch/../song.mkv"}) {
        const TRun run = Preview(folder, {folder / "song.mkv", "--video", output});
        EXPECT_EQ(run.ExitCode, 2) << output;
        EXPECT_NE(run.Errors.find("--video names the input file"), std::string::npos) << run.Errors;
        EXPECT_EQ(ReadText(folder / "song.mkv"), song) << output;
    }
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"hard.mkv", "soft.mkv", "song.mkv", "tone.wav"}));
}

// Processes still running with the folder's scratch folder as their TMPDIR:
// what the preview started and left behind.
std::vector<pid_t> ProcessesOf(const TFolder& folder) {
    const std::string mark = "TMPDIR=" + folder.Scratch().string();
    std::vector<pid_t> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string environment = ReadText(entry.path() / "environ");
        for (size_t start = 0; start < environment.size();) {
            const size_t end = std::min(environment.find('\0', start), environment.size());
            if (environment.compare(start, end - start, mark) == 0) found.push_back(std::stoi(name));
            start = end + 1;
        }
    }
    return found;
}

// Ctrl-C, a closed terminal, a polite kill and even SIGKILL end a render with
// nothing left: no file where the results go, no ffmpeg running on.
struct TSignalCase {
    const char* Name;
    int Signal;
    int ExitCode;         // 128 and the signal's number, as shells report it
    const char* Message;  // its one line; SIGKILL leaves no time for one
};

class Signals : public ::testing::TestWithParam<TSignalCase> {};

TEST_P(Signals, EndTheRenderLeavingNothing) {
    const TSignalCase& c = GetParam();
    const TFolder folder;
    WriteSound(folder / "tone.wav", kWavFloat, 48000, 2, Tones({-12, -2}, 48000, 10.0));
    TProcess preview = Start(folder,
                            PreviewCommand({folder / "tone.wav", "--video", folder / "long.mkv", "--snapshot",
                                            folder / "late.png", "--at", "9", "--size", "1920x1080"}),
                            SearchPath());
    // Under way once it has started a program of its own (its signals are
    // caught before), however slowly it starts: emulated on a busy machine,
    // seconds.
    for (int wait = 0; wait < 200 && ProcessesOf(folder).size() < 2; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(ProcessesOf(folder).empty()) << "the render ended too soon to be stopped";
    preview.Signal(c.Signal);
    const TRun run = Finish(preview);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Errors;
    EXPECT_EQ(run.Errors, c.Message);
    for (int wait = 0; wait < 50 && !ProcessesOf(folder).empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ProcessesOf(folder), std::vector<pid_t>{});
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"tone.wav"});
}

INSTANTIATE_TEST_SUITE_P(Stop, Signals,
                         ::testing::Values(
                             TSignalCase{"Interrupt", SIGINT, 130,
                                         "brisvaldomatics-preview: stopped by SIGINT; nothing written\n"},
                             TSignalCase{"HangUp", SIGHUP, 129,
                                         "brisvaldomatics-preview: stopped by SIGHUP; nothing written\n"},
                             TSignalCase{"Terminate", SIGTERM, 143,
                                         "brisvaldomatics-preview: stopped by SIGTERM; nothing written\n"},
                             TSignalCase{"Kill", SIGKILL, 137, ""}),
                         [](const ::testing::TestParamInfo<TSignalCase>& info) { return info.param.Name; });

// An ffmpeg that fails as it starts, as an older one does on an option it
// lacks (the real ffmpeg, given one it does not know): its own words, and
// neither it nor a file left behind.
TEST(Ffmpeg, FailingAtItsStartIsReportedInItsOwnWords) {
    const TFolder folder;
    WriteSound(folder / "tone.wav", kWavFloat, 8000, 1, std::vector<float>(8000, 0.5f));
    const std::string real = Capture("command -v ffmpeg");
    fs::create_directory(folder / "bin");
    std::ofstream(folder / "bin/ffmpeg") << "#!/bin/sh\nexec " << real.substr(0, real.find('\n'))
                                          << " -no-such-option \"$@\"\n";
    fs::permissions(folder / "bin/ffmpeg", fs::perms::owner_all);
    for (const char* video : {"out.mkv", "out.gif"}) {
        const TRun run = Preview(folder, {folder / "tone.wav", "--video", folder / video}, folder / "bin");
        EXPECT_EQ(run.ExitCode, 1) << run.Errors;
        EXPECT_NE(run.Errors.find("ffmpeg failed to write " + folder / video + ": Unrecognized option 'no-such-option'"),
                  std::string::npos)
            << run.Errors;
        EXPECT_EQ(ProcessesOf(folder), std::vector<pid_t>{});
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"bin", "tone.wav"}));
    }
}

}  // namespace
}  // namespace bvm
