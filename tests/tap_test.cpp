// The ALSA tap (the PCM type brisvaldomatics) with real players: aplay,
// writing straight to ALSA as a hi-fi box's players do, and this process
// opening two tapped PCMs as MPD with two outputs does. What reaches the
// slave is what the player wrote, byte for byte; what reaches the meter is
// the level the samples hold, or nothing for DSD; and the live meter
// (--source tap) shows it, comes and goes as it likes, and never stops a
// player.
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "tests/support/live_program.h"
#include "tests/support/plugin_frame.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_folder.h"
#include "tools/live/sound/tap_reader.h"
#include "tools/tap/tap_ring.h"

namespace bvm {
namespace {

using namespace std::chrono_literals;
using test::kHalf;
using test::kHalfDb;
using test::kQuarter;
using test::kQuarterDb;
using test::TEnvironment;
using test::TProcess;

// A player draining the server's PCM through a plug-in of alsa-lib's (the
// tap, or alsa-plugins' own) waits half a minute at its end before alsa-lib
// gives up waiting: a guard well beyond that.
constexpr auto kPlayTimeout = 120s;
constexpr auto kRingTimeout = 10s;
constexpr int kRate = 48000;
constexpr size_t kDopFrames = 4800;

// Every ring in `folder`.
std::vector<std::filesystem::path> Rings(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> rings;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(tap::kRingPrefix)) rings.push_back(entry.path());
    return rings;
}

// DSD over PCM in 32-bit words: each frame's top byte the marker, the
// markers alternating, DSD's bits in the 16 below. Read as PCM it would show
// a level near -27 dB.
std::vector<uint8_t> Dop(size_t frames, int channels) {
    std::vector<uint8_t> bytes;
    std::mt19937 random(7);
    for (size_t frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel) {
            const uint32_t word = uint32_t{frame % 2 ? 0xfau : 0x05u} << 24 | (random() & 0xffff) << 8;
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
        }
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A folder with ALSA's configuration and the tap's rings of the test's
// own: the PCM brisvaldomatics as the package defines it, its type loaded
// from the build.
class Tap : public testing::Test {
protected:
    Tap() {
        std::filesystem::create_directory(FRings);
        std::ofstream(FFolder / "asoundrc")
            << "pcm_type.brisvaldomatics { lib \"" << BVM_TAP_PLUGIN << "\" }\n"
            << "</" << BVM_TAP_CONFIG << ">\n"
            << "pcm.slavefile { type file slave.pcm null file \"" << FFolder / "slave.raw"
            << "\" format raw }\n";
    }

    TEnvironment Alsa(TEnvironment environment = {}) const {
        environment["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf:" + FFolder / "asoundrc";
        environment[tap::kFolderVariable] = FRings.string();
        return environment;
    }

    // aplay playing raw samples through the tap to `slave`.
    TProcess Aplay(const std::string& slave, const std::string& format, int rate, int channels, const std::string& file,
                   const TEnvironment& environment = {}) const {
        return TProcess({"aplay", "-q", "-D", "brisvaldomatics:SLAVE=" + slave, "-t", "raw", "-f", format, "-r",
                         std::to_string(rate), "-c", std::to_string(channels), file},
                        Alsa(environment), FFolder.Path());
    }

    test::TTempFolder FFolder{"tap"};
    const std::filesystem::path FRings = FFolder.Path() / "rings";
};

struct TStream {
    const char* Name;
    const char* Format;
    int SampleBytes;
    int Rate;
    int Channels;
    bool IsDop;
};
void PrintTo(const TStream& stream, std::ostream* out) { *out << stream.Name; }

class TapBytes : public Tap, public testing::WithParamInterface<TStream> {};

// What ALSA's file plug-in, the slave, got: the player's bytes, then the
// silence aplay pads its last period with. The ring is gone with the PCM.
TEST_P(TapBytes, ReachTheSlaveUntouched) {
    const TStream& stream = GetParam();
    const size_t frames = stream.Rate / 10;
    std::vector<uint8_t> played;
    if (stream.IsDop) {
        played = Dop(frames, stream.Channels);
    } else {
        played.resize(frames * stream.SampleBytes * stream.Channels);
        std::mt19937 random(1);
        for (uint8_t& byte : played) byte = static_cast<uint8_t>(random());
    }
    WriteBytes(FFolder / "played.raw", played);
    TProcess player = Aplay("slavefile", stream.Format, stream.Rate, stream.Channels, FFolder / "played.raw");
    ASSERT_EQ(player.Wait(kPlayTimeout), 0) << player.Errors();
    EXPECT_EQ(player.Errors(), "");

    const std::vector<uint8_t> got = ReadBytes(FFolder / "slave.raw");
    ASSERT_GE(got.size(), played.size());
    EXPECT_TRUE(std::equal(played.begin(), played.end(), got.begin())) << "the slave got other bytes";
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(played.size()), got.end(), [](uint8_t byte) {
        return byte == 0;
    })) << "more than aplay's silence after them";
    EXPECT_TRUE(Rings(FRings).empty()) << "a ring left behind";
}

INSTANTIATE_TEST_SUITE_P(Tap, TapBytes,
                         testing::Values(TStream{"S16_LE_44100_2", "S16_LE", 2, 44100, 2, false},
                                         TStream{"S24_3LE_96000_1", "S24_3LE", 3, 96000, 1, false},
                                         TStream{"S24_LE_192000_6", "S24_LE", 4, 192000, 6, false},
                                         TStream{"S32_LE_384000_2", "S32_LE", 4, 384000, 2, false},
                                         TStream{"FLOAT_LE_44100_6", "FLOAT_LE", 4, 44100, 6, false},
                                         TStream{"DoP_S32_LE_176400_2", "S32_LE", 4, 176400, 2, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TAlsaFree {
    void operator()(snd_config_t* config) const { snd_config_delete(config); }
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using TPcm = std::unique_ptr<snd_pcm_t, TAlsaFree>;

size_t Threads() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count += entry.exists();
    return count;
}

// A sample's bytes of a level, in each format the meter shows.
struct TSamples {
    const char* Name;
    snd_pcm_format_t Format;
    std::vector<uint8_t> Sample;  // one channel of one frame; DoP: none, made by Dop()
    bool IsDop;
    uint32_t Rate;  // the ring's: 0 when it shows nothing
    float Level;
};
void PrintTo(const TSamples& samples, std::ostream* out) { *out << samples.Name; }

class TapInProcess : public Tap, public testing::WithParamInterface<TSamples> {
protected:
    // Two PCMs of this process through the tap to ALSA's null PCM, from a
    // configuration of the test's own.
    TPcm Open() {
        if (!FConfig) {
            const std::string text = "pcm_type.brisvaldomatics { lib \"" + std::string(BVM_TAP_PLUGIN) +
                                     "\" }\npcm.sink { type null }\npcm.tapped { type brisvaldomatics slave.pcm "
                                     "\"sink\" }\n";
            snd_config_t* top = nullptr;
            snd_input_t* input = nullptr;
            EXPECT_EQ(snd_config_top(&top), 0);
            FConfig.reset(top);
            EXPECT_EQ(snd_input_buffer_open(&input, text.c_str(), static_cast<ssize_t>(text.size())), 0);
            EXPECT_EQ(snd_config_load(top, input), 0);
            snd_input_close(input);
        }
        snd_pcm_t* pcm = nullptr;
        EXPECT_EQ(snd_pcm_open_lconf(&pcm, "tapped", SND_PCM_STREAM_PLAYBACK, 0, FConfig.get()), 0);
        return TPcm(pcm);
    }

    std::unique_ptr<snd_config_t, TAlsaFree> FConfig;
};

// One process, two tapped PCMs: a ring each, for the group audio alone,
// each with what its own PCM played, as a level or nothing; no thread, no
// ring and no word on standard error left once they close.
TEST_P(TapInProcess, GivesEachPcmARingOfItsOwn) {
    const TSamples& samples = GetParam();
    constexpr int kChannels = 2;
    ASSERT_EQ(setenv(tap::kFolderVariable, FRings.c_str(), 1), 0);
    const size_t threads = Threads();
    testing::internal::CaptureStderr();
    {
        TPcm played = Open(), silent = Open();
        for (snd_pcm_t* pcm : {played.get(), silent.get()})
            ASSERT_EQ(
                snd_pcm_set_params(pcm, samples.Format, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels, kRate, 0, 100000), 0);
        const std::vector<std::filesystem::path> rings = Rings(FRings);
        ASSERT_EQ(rings.size(), 2u);
        const group* audio = getgrnam(tap::kRingGroup);
        for (const auto& ring : rings) {
            struct stat status {};
            ASSERT_EQ(stat(ring.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, geteuid());
            // The user gives the ring to the group audio where it may: root always.
            const bool toAudio = audio && status.st_gid == audio->gr_gid;
            EXPECT_TRUE(toAudio || geteuid() != 0) << "root did not give the ring to the group audio";
            EXPECT_EQ(status.st_mode & 07777, toAudio ? 0660u : 0600u) << ring;
        }

        std::vector<live::TRingFile> files;
        std::vector<live::TTapReader> readers(rings.size());
        std::vector<float> read;
        for (size_t i = 0; i < rings.size(); ++i) {
            files.emplace_back(host::TDescriptor(open(rings[i].c_str(), O_RDONLY | O_CLOEXEC)));
            EXPECT_EQ(readers[i].Read(files[i], read).Rate, samples.Rate);
        }
        const size_t frames = samples.IsDop ? kDopFrames : kRate / 10;
        std::vector<uint8_t> bytes = samples.IsDop ? Dop(frames, kChannels) : std::vector<uint8_t>{};
        for (size_t i = 0; !samples.IsDop && i < frames * kChannels; ++i)
            bytes.insert(bytes.end(), samples.Sample.begin(), samples.Sample.end());
        std::vector<uint8_t> silence(bytes.size());
        snd_pcm_format_set_silence(samples.Format, silence.data(), static_cast<unsigned>(frames * kChannels));
        ASSERT_EQ(snd_pcm_writei(played.get(), bytes.data(), frames), static_cast<snd_pcm_sframes_t>(frames));
        ASSERT_EQ(snd_pcm_writei(silent.get(), silence.data(), frames), static_cast<snd_pcm_sframes_t>(frames));

        std::vector<float> peaks;
        for (size_t i = 0; i < rings.size(); ++i) {
            read.clear();
            const auto got = readers[i].Read(files[i], read);
            EXPECT_EQ(got.Frames, samples.Rate ? frames : 0);
            float peak = 0;
            for (const float sample : read) peak = std::max(peak, std::abs(sample));
            peaks.push_back(peak);
        }
        // Which ring is which PCM's the test does not know: one level, one silence.
        std::ranges::sort(peaks);
        EXPECT_EQ(peaks, (std::vector<float>{0, samples.Level}));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(Rings(FRings).empty());
    EXPECT_EQ(Threads(), threads);
    unsetenv(tap::kFolderVariable);
}

INSTANTIATE_TEST_SUITE_P(
    Tap, TapInProcess,
    testing::Values(TSamples{"S16_LE", SND_PCM_FORMAT_S16_LE, {0x00, 0x40}, false, kRate, kHalf},
                    TSamples{"S24_3LE", SND_PCM_FORMAT_S24_3LE, {0x00, 0x00, 0xe0}, false, kRate, kQuarter},
                    TSamples{"S24_LE", SND_PCM_FORMAT_S24_LE, {0x00, 0x00, 0x40, 0x00}, false, kRate, kHalf},
                    TSamples{"S32_LE", SND_PCM_FORMAT_S32_LE, {0x00, 0x00, 0x00, 0xe0}, false, kRate, kQuarter},
                    TSamples{"FLOAT_LE", SND_PCM_FORMAT_FLOAT_LE, {0x00, 0x00, 0x00, 0x3f}, false, kRate, kHalf},
                    TSamples{"DoP", SND_PCM_FORMAT_S32_LE, {}, true, kRate, 0},
                    TSamples{"DSD_U32_LE", SND_PCM_FORMAT_DSD_U32_LE, {0x69, 0x96, 0x69, 0x96}, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// The live meter hearing players that play through the tap to the test's
// own sound server, which plays at the pace of real time as a DAC does.
class TapLive : public Tap {
protected:
    static constexpr double kToneSeconds = 30;

    // The meter for `seconds`, its last frame kept as `snapshot`.
    TProcess Meter(const std::string& snapshot, int seconds) const {
        return test::StartLive(
            {"--gain", "0", "--source", "tap", "--duration", std::to_string(seconds), "--snapshot", FFolder / snapshot},
            Alsa(), nullptr, FFolder.Path());
    }
    // Floats in two channels, or DoP at 176.4 kHz, through the tap to the server.
    TProcess Play(const std::string& name, const std::vector<float>& samples) const {
        WriteBytes(FFolder / name, {reinterpret_cast<const uint8_t*>(samples.data()),
                                    reinterpret_cast<const uint8_t*>(samples.data() + samples.size())});
        return Aplay(kServerPcm, "FLOAT_LE", kRate, 2, FFolder / name, FServer.Environment());
    }
    TProcess PlayDop(double seconds) const {
        WriteBytes(FFolder / "dop.raw", Dop(static_cast<size_t>(seconds * kDopRate), 2));
        return Aplay(kServerPcm, "S32_LE", kDopRate, 2, FFolder / "dop.raw", FServer.Environment());
    }
    bool Shows(const std::string& snapshot, float left, float right) const {
        return test::SameColours(test::ReadSnapshot(FFolder / snapshot), test::PluginFrame(left, right));
    }
    bool RingOpen() const {
        return test::WaitFor([&] { return !Rings(FRings).empty(); }, kRingTimeout);
    }
    static bool SaysMetering(TProcess& live) {
        return test::WaitFor([&] { return live.Errors().find("metering ALSA tap") != std::string::npos; },
                             kRingTimeout);
    }

    static constexpr int kDopRate = 176400;
    // The server's PCM behind the plug layer, which passes frames on as they
    // are and lets the tap reach them through a map, as a sound card's own
    // PCM does.
    static constexpr char kServerPcm[] = "\"plug:pulse\"";
    test::TSoundServer FServer;
};

struct TOrder {
    const char* Name;
    bool MeterFirst;
    bool IsDop;
    float Left, Right;
};
void PrintTo(const TOrder& order, std::ostream* out) { *out << order.Name; }

class TapShows : public TapLive, public testing::WithParamInterface<TOrder> {};

// A player already playing when the meter starts, or one that starts while
// it runs: the meter shows its tone; of DoP, nothing.
TEST_P(TapShows, WhatPlaysThroughIt) {
    const TOrder& order = GetParam();
    constexpr int kMeterSeconds = 4;
    std::optional<TProcess> live;
    if (order.MeterFirst) {
        live.emplace(Meter("meter.png", kMeterSeconds));
        ASSERT_TRUE(SaysMetering(*live)) << live->Errors();
    }
    TProcess player =
        order.IsDop ? PlayDop(kToneSeconds) : Play("tone.raw", test::Tones({kHalfDb, kQuarterDb}, kRate, kToneSeconds));
    ASSERT_TRUE(RingOpen()) << player.Errors();
    if (!order.MeterFirst) live.emplace(Meter("meter.png", kMeterSeconds));
    ASSERT_EQ(live->Wait(kPlayTimeout), 0) << live->Errors();
    EXPECT_TRUE(Shows("meter.png", order.Left, order.Right));
    EXPECT_TRUE(player.Running()) << player.Errors();
}

INSTANTIATE_TEST_SUITE_P(Tap, TapShows,
                         testing::Values(TOrder{"PlayerFirst", false, false, kHalf, kQuarter},
                                         TOrder{"MeterFirst", true, false, kHalf, kQuarter},
                                         TOrder{"DoP", false, true, 0, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Two players at once, one on the left, one on the right, as through dmix:
// the meter shows both.
TEST_F(TapLive, ShowsTwoPlayersTogether) {
    std::vector<float> left = test::Tones({kHalfDb, kQuarterDb}, kRate, kToneSeconds), right = left;
    for (size_t i = 0; i < left.size(); i += 2) {
        left[i + 1] = 0;
        right[i] = 0;
    }
    TProcess first = Play("left.raw", left), second = Play("right.raw", right);
    ASSERT_TRUE(test::WaitFor([&] { return Rings(FRings).size() == 2; }, kRingTimeout)) << first.Errors();
    TProcess live = Meter("meter.png", 3);
    ASSERT_EQ(live.Wait(kPlayTimeout), 0) << live.Errors();
    EXPECT_TRUE(Shows("meter.png", kHalf, kQuarter));
}

// Rings left behind by players killed, which gather until the machine
// restarts, far more than the meter opens: the player that plays now is
// found among them. The newest of them, first by name, is whole and tells
// another rate.
TEST_F(TapLive, FindsThePlayerAmongRingsLeftBehind) {
    constexpr int kLeft = 1000;
    const auto now = std::filesystem::file_time_type::clock::now();
    const auto anHourAgo = now - std::chrono::hours(1), aMinuteAgo = now - std::chrono::minutes(1);
    for (int i = 0; i < kLeft; ++i) {
        const std::filesystem::path left = FRings / (tap::kRingPrefix + std::to_string(i));
        std::vector<uint8_t> bytes;
        if (i == 0) {
            bytes.resize(tap::kRingBytes);
            const uint32_t header[] = {
                tap::kRingMagic, tap::kRingVersion, sizeof(tap::TRingHeader), tap::kRingFrames, 2, 44100, 1000};
            std::memcpy(bytes.data(), header, sizeof header);
        }
        WriteBytes(left, bytes);
        std::filesystem::last_write_time(left, i == 0 ? aMinuteAgo : anHourAgo);
    }
    TProcess player = Play("tone.raw", test::Tones({kHalfDb, kQuarterDb}, kRate, kToneSeconds));
    // The player's own ring; it removes those left behind as it opens it.
    const std::string own = tap::kRingPrefix + std::to_string(player.Pid()) + ".";
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return std::ranges::any_of(Rings(FRings),
                                       [&](const auto& ring) { return ring.filename().string().starts_with(own); });
        },
        kRingTimeout))
        << player.Errors();
    TProcess live = Meter("meter.png", 3);
    ASSERT_EQ(live.Wait(kPlayTimeout), 0) << live.Errors();
    EXPECT_TRUE(Shows("meter.png", kHalf, kQuarter));
}

// The meter killed, or stopped as a meter stuck is, while a player plays:
// the player plays to its end.
class TapMeterGone : public TapLive, public testing::WithParamInterface<int> {};

TEST_P(TapMeterGone, LeavesThePlayerPlaying) {
    constexpr double kSeconds = 3;
    TProcess player = Play("tone.raw", test::Tones({kHalfDb, kQuarterDb}, kRate, kSeconds));
    ASSERT_TRUE(RingOpen()) << player.Errors();
    TProcess live = Meter("meter.png", 60);
    ASSERT_TRUE(SaysMetering(live)) << live.Errors();
    live.Signal(GetParam());
    EXPECT_EQ(player.Wait(kPlayTimeout), 0) << player.Errors();
    EXPECT_EQ(player.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Tap, TapMeterGone, testing::Values(SIGKILL, SIGSTOP),
                         [](const auto& info) { return info.param == SIGKILL ? "Killed" : "Stopped"; });

// Rings that players killed (SIGKILL) left, which no process holds, and a
// player that plays on: in a folder such as /dev/shm, where only a ring's
// owner may remove it.
class TapAbandoned : public TapLive {
protected:
    // More than the meter follows at once.
    static constexpr int kAbandoned = 100;
    // Another rate than the killed player's, whose tone's peaks are samples.
    static constexpr int kOtherRate = 96000;

    TapAbandoned() {
        std::filesystem::permissions(FFolder.Path(), std::filesystem::perms(0755));
        std::filesystem::permissions(FRings, std::filesystem::perms(01777));
        std::filesystem::create_directory(FFolder / "meter");
        std::filesystem::permissions(FFolder / "meter", std::filesystem::perms(0777));
    }

    // A player playing the tone at the other rate, whose ring is held.
    TProcess PlayOn() {
        WriteBytes(FFolder / "on.raw", Bytes(test::Tones({kHalfDb, kQuarterDb}, kOtherRate, kToneSeconds)));
        TProcess player = Aplay(kServerPcm, "FLOAT_LE", kOtherRate, 2, FFolder / "on.raw", FServer.Environment());
        EXPECT_TRUE(RingOpen()) << player.Errors();
        FHeld = Rings(FRings);
        return player;
    }
    // A player killed mid-play, its ring left, and that ring again under
    // more names, some of them telling of a process that lives (init's id).
    void KillAPlayer() {
        TProcess killed = Play("killed.raw", test::Tones({kHalfDb, kHalfDb}, kRate, kToneSeconds));
        ASSERT_TRUE(test::WaitFor([&] { return Rings(FRings).size() == FHeld.size() + 1; }, kRingTimeout));
        killed.Signal(SIGKILL);
        ASSERT_EQ(killed.Wait(kPlayTimeout), 128 + SIGKILL);
        for (const auto& ring : Rings(FRings))
            if (std::ranges::find(FHeld, ring) == FHeld.end())
                for (int i = 0; i < kAbandoned; ++i)
                    std::filesystem::create_hard_link(
                        ring, FRings / (std::string(tap::kRingPrefix) + "1." + std::to_string(i)));
        ASSERT_EQ(Rings(FRings).size(), FHeld.size() + 1 + kAbandoned);
    }
    // The meter as the user nobody, in these groups alone.
    TProcess MeterAsNobody(const std::string& groups, int seconds) const {
        return test::StartLive(
            {"--gain", "0", "--source", "tap", "--duration", std::to_string(seconds), "--snapshot",
             (FFolder.Path() / "meter" / "meter.png").string()},
            Alsa(), nullptr, FFolder.Path() / "meter",
            {"setpriv", "--reuid=nobody", "--regid=nogroup", groups.empty() ? "--clear-groups" : "--groups=" + groups});
    }
    static std::vector<uint8_t> Bytes(const std::vector<float>& samples) {
        return {reinterpret_cast<const uint8_t*>(samples.data()),
                reinterpret_cast<const uint8_t*>(samples.data() + samples.size())};
    }

    std::vector<std::filesystem::path> FHeld;
};

// A meter that may not remove them (another user's, in the group audio)
// follows the player that plays, at its own rate, past them all, and leaves
// them be.
TEST_F(TapAbandoned, AreNotFollowed) {
    TProcess player = PlayOn();
    KillAPlayer();
    TProcess live = MeterAsNobody("audio", 4);
    ASSERT_EQ(live.Wait(kPlayTimeout), 0) << live.Errors();
    EXPECT_TRUE(test::SameColours(test::ReadSnapshot((FFolder.Path() / "meter" / "meter.png").string()),
                                  test::PluginFrame(kHalf, kQuarter)))
        << live.Errors();
    EXPECT_EQ(Rings(FRings).size(), FHeld.size() + 1 + kAbandoned);
    EXPECT_TRUE(player.Running()) << player.Errors();
}

struct TTidier {
    const char* Name;
    bool IsMeter;
};
void PrintTo(const TTidier& tidier, std::ostream* out) { *out << tidier.Name; }

class TapAbandonedRemoved : public TapAbandoned, public testing::WithParamInterface<TTidier> {};

// A meter, or a player that opens the tap later, that may remove them
// (their owner's) does, and never the ring of a player that plays.
TEST_P(TapAbandonedRemoved, ByWhoMay) {
    TProcess player = PlayOn();
    KillAPlayer();
    if (GetParam().IsMeter) {
        TProcess live = Meter("meter.png", 2);
        ASSERT_EQ(live.Wait(kPlayTimeout), 0) << live.Errors();
    } else {
        WriteBytes(FFolder / "short.raw", Bytes(test::Tones({kHalfDb, kHalfDb}, kRate, 0.1)));
        TProcess later = Aplay("slavefile", "FLOAT_LE", kRate, 2, FFolder / "short.raw");
        ASSERT_EQ(later.Wait(kPlayTimeout), 0) << later.Errors();
    }
    EXPECT_EQ(Rings(FRings), FHeld);
    EXPECT_TRUE(player.Running()) << player.Errors();
}

INSTANTIATE_TEST_SUITE_P(Tap, TapAbandonedRemoved,
                         testing::Values(TTidier{"Meter", true}, TTidier{"LaterPlayer", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A meter whose user is not in the group audio cannot read the players'
// rings: it says so once, and what helps, rather than showing silence
// without a word.
TEST_F(TapAbandoned, MeterOutsideTheGroupAudioSaysWhyOnce) {
    TProcess player = PlayOn();
    TProcess live = MeterAsNobody("", 3);
    ASSERT_EQ(live.Wait(kPlayTimeout), 0) << live.Errors();
    const std::string errors = live.Errors();
    size_t told = 0;
    for (size_t at = errors.find("group audio"); at != std::string::npos; at = errors.find("group audio", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << errors;
    EXPECT_NE(errors.find(std::strerror(EACCES)), std::string::npos) << errors;
    EXPECT_TRUE(player.Running()) << player.Errors();
}

}  // namespace
}  // namespace bvm
