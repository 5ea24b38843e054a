// brisvaldomatics-live hearing each sound system a Linux machine runs, each
// started by the test as its own: PulseAudio and PipeWire (through the
// PulseAudio protocol), JACK, MPD's pipe and ALSA without a server. What it
// meters, what it says it meters, and how it follows the devices coming,
// changing and going.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "artwork/geometry.h"
#include "tests/support/jack_server.h"
#include "tests/support/live_program.h"
#include "tests/support/mpd_server.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_display.h"
#include "tools/live/sound/sound_source.h"

namespace bvm {
namespace {

using namespace std::chrono_literals;
using test::kHalf;
using test::kHalfDb;
using test::kQuarter;
using test::kQuarterDb;
using test::PluginFrame;
using test::TEnvironment;
using test::TImage;
using test::TProcess;
using test::TSoundServer;
using test::TXDisplay;
using test::WaitFor;
using TClock = std::chrono::steady_clock;

constexpr int kRate = 48000;
// A null sink may finish a block of up to two seconds before it plays a new
// stream; the meter then settles within a few frames.
constexpr auto kSoundTimeout = 8s;
constexpr auto kWindowTimeout = 10s;
constexpr auto kExitTimeout = 10s;
constexpr double kToneSeconds = 60;
// How long a steady tone is watched standing still, and the rectangles it
// may draw meanwhile. The meter holds captured sound back by as much as it
// lately came late, yet a stall longer than any before still shows once:
// beside two processor hogs on two cores a spell drew up to 43 (six a dip),
// where a source heard in bursts, each all at once, draws over a hundred.
constexpr auto kStillSpell = 3s;
// How late the test's own listener may note what it hears, woken late on a
// busy machine: what an output heard shows no sooner than this before it.
constexpr double kHeardJitter = 0.010;
constexpr int kMostDrawnWhileStill = 60;
// A stall passes; a meter that hears its sound in bursts flickers in every
// spell. So the stillest of a few spells is what the meter does.
constexpr int kStillSpells = 3;
// A sound played through the tap is heard when the test's server plays it:
// on a busy machine the server's null output plays late, and its monitor
// later still, by 0.2 s measured. A meter that ignored the tap's word shows
// the sound most of the player's buffer early: 0.73 s of one second.
constexpr double kTapHeardJitter = 0.400;
// How long the program's waits are counted, and how many it may make in
// each of the device's periods: one for the period, the frame loop's one or
// two, a few more for the window; a wait that never sleeps makes thousands.
constexpr auto kWaitSpell = 5s;
constexpr double kMostWaitsAPeriod = 8;
// With nothing to meter: the frame loop's waits, and a look for a player or a
// server a few times a second; a wait that never sleeps makes thousands.
constexpr double kMostWaitsASecond = 40;

// The rectangles drawn over the stillest of a few spells of a steady tone.
int StillestSpell(TXDisplay& display, Window window) {
    int stillest = display.CountDrawing(window, kStillSpell);
    for (int spell = 1; spell < kStillSpells && stillest > kMostDrawnWhileStill; ++spell)
        stillest = std::min(stillest, display.CountDrawing(window, kStillSpell));
    return stillest;
}

// Samples in 16 bits, as a line input or MPD delivers them.
std::vector<int16_t> Sixteen(const std::vector<float>& samples) {
    std::vector<int16_t> converted(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) converted[i] = static_cast<int16_t>(std::lround(samples[i] * 32768));
    return converted;
}

// A player writing the same block into a named pipe at the pace of real
// time, each block when it is due, as MPD's fifo output writes. It opens the
// pipe once a reader has it, as MPD's output does.
class TPipeWriter {
public:
    template <typename TSample>
    TPipeWriter(const std::string& path, const std::vector<TSample>& block, std::chrono::nanoseconds every)
        : FBlock(reinterpret_cast<const uint8_t*>(block.data()),
                 reinterpret_cast<const uint8_t*>(block.data() + block.size())) {
        // A reader that closes its end must not end the test.
        signal(SIGPIPE, SIG_IGN);
        FThread = std::thread([this, path, every] { Write(path, every); });
    }
    ~TPipeWriter() {
        FStop = true;
        FThread.join();
    }
    TPipeWriter(const TPipeWriter&) = delete;
    TPipeWriter& operator=(const TPipeWriter&) = delete;

private:
    void Write(const std::string& path, std::chrono::nanoseconds every) {
        int out = -1;
        for (auto due = TClock::now(); !FStop; due += every) {
            std::this_thread::sleep_until(due);
            if (out < 0) out = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (out >= 0) [[maybe_unused]]
                const ssize_t written = write(out, FBlock.data(), FBlock.size());
        }
        if (out >= 0) close(out);
    }

    std::vector<uint8_t> FBlock;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// What the tests share: folders, tone files, the program in a window.
class Sources : public ::testing::Test {
protected:
    // A sine tone of these levels, left and right, in a file of the folder.
    std::string Tone(const std::string& name, double left, double right, int rate = kRate,
                     int format = test::kWavFloat) {
        const std::string path = FFolder / name;
        test::WriteSound(path, format, rate, 2, test::Tones({left, right}, rate, kToneSeconds));
        return path;
    }

    TProcess Start(const std::vector<std::string>& arguments, const TEnvironment& environment,
                   const TXDisplay* display = nullptr) {
        return test::StartLive(arguments, environment, display, FLogs.Path());
    }

    // The window of the program, once it shows; fails the test if it never does.
    Window FindWindow(TProcess& live) {
        const Window window = FDisplay.FindWindow("Brisvaldomatics", kWindowTimeout);
        EXPECT_NE(window, 0u) << live.Errors();
        return window;
    }

    // Whether the window comes to show the plug-in's frame for these peaks.
    ::testing::AssertionResult Shows(Window window, float left, float right,
                                     std::chrono::milliseconds timeout = kSoundTimeout) {
        const TImage expected = PluginFrame(left, right);
        if (WaitFor([&] { return test::SameColours(FDisplay.Image(window), expected); }, timeout))
            return ::testing::AssertionSuccess();
        const TImage shown = FDisplay.Image(window);
        if (shown.Bgra.empty()) return ::testing::AssertionFailure() << "the window cannot be read";
        return ::testing::AssertionFailure() << "the bars show " << test::LitRange(shown, 0).second << " and "
                                             << test::LitRange(shown, 1).second << " segments";
    }

    ::testing::AssertionResult Titled(Window window, const std::string& title) {
        if (WaitFor([&] { return FDisplay.Title(window) == title; }, kSoundTimeout))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the title is " << FDisplay.Title(window);
    }

    // 1.5 s of silence, half a second at -2 dBFS, read at +6 dB as +4 dB
    // (segment 30), and two seconds of silence.
    static std::vector<float> Burst() {
        std::vector<float> samples(static_cast<size_t>(kRate * 1.5) * 2, 0.0f);
        const std::vector<float> burst = test::Tones({-2, -2}, kRate, 0.5);
        samples.insert(samples.end(), burst.begin(), burst.end());
        samples.resize(samples.size() + kRate * 4, 0.0f);
        return samples;
    }

    // That the burst lit the peak-hold display soon after its one onset, as
    // `heard` tells it, and no more than `early` before it.
    void ExpectShownWhenHeard(Window window, const std::function<std::vector<TClock::time_point>()>& heard,
                              double early = kHeardJitter) {
        const auto [x, y] = test::SegmentCentre(kBackgroundWidth, kBackgroundHeight, 0, kBarTopSegment + 1);
        const std::optional<TClock::time_point> lit = test::WhenBright(FDisplay, window, x, y, kSoundTimeout);
        ASSERT_TRUE(lit) << "the burst never showed";
        // Shown too early, the burst is heard only after it showed.
        WaitFor([&] { return !heard().empty(); }, 1000ms);
        const std::vector<TClock::time_point> onsets = heard();
        ASSERT_EQ(onsets.size(), 1u) << "the burst was not heard once";
        const double latency = std::chrono::duration<double>(*lit - onsets.front()).count();
        EXPECT_GT(latency, -early) << "shown before it was heard";
        EXPECT_LT(latency, test::kMostShownLate) << "shown late";
    }

    // --list-sources's output, each run of spaces as one, so that a line is
    // found whatever the width of its list's first column.
    static std::string Squeezed(const std::string& text) {
        std::string squeezed;
        for (const char c : text)
            if (c != ' ' || !squeezed.ends_with(' ')) squeezed += c;
        return squeezed;
    }

    // --list-sources with these changes to the environment; what it printed.
    // A JACK client, if only one that finds no server, takes the JACK tests' turn.
    std::string ListSources(TEnvironment environment) {
        std::optional<test::TJackTurn> turn;
        if (!FJackTurn) turn.emplace();
        environment.try_emplace("JACK_DEFAULT_SERVER", kNoJackServer);
        TProcess live = Start({"--list-sources"}, environment);
        EXPECT_EQ(live.Wait(kExitTimeout), 0) << live.Errors();
        EXPECT_EQ(live.Errors(), "");
        return Squeezed(live.Output());
    }

    static constexpr char kNoJackServer[] = "brisvaldomatics-test-none";
    test::TTempFolder FFolder{"sources-test"};
    test::TTempFolder FLogs{"sources-logs"};
    TXDisplay FDisplay;
    bool FJackTurn = false;  // held by the test's JACK server
};

// PulseAudio and PipeWire's PulseAudio service alike: two outputs and a
// silent microphone, the default input.
class PulseProtocol : public Sources, public ::testing::WithParamInterface<TSoundServer::TKind> {
protected:
    PulseProtocol() : FServer(GetParam()) {
        FServer.AddOutput("speakers", "Speakers");
        FServer.AddOutput("headphones", "Headphones");
        FServer.AddMicrophone("mic", "Microphone");
        FServer.Control({"set-default-sink", "speakers"});
        FServer.Control({"set-default-source", "mic"});
    }

    TSoundServer FServer;
};

// By default the meter hears what the default output plays, never the
// microphone, names it, and follows the user's choice of another output.
// (The servers move what plays to the new default output too, so each
// output has its own player in turn.)
TEST_P(PulseProtocol, MetersTheDefaultOutputAndFollowsIt) {
    std::optional<TProcess> speakers(FServer.Play(Tone("a.wav", kHalfDb, kQuarterDb), FLogs.Path(), "speakers"));
    TProcess live = Start({"--gain", "0"}, FServer.Environment(), &FDisplay);
    const Window window = FindWindow(live);
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - Speakers"));
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));

    speakers.reset();
    FServer.Control({"set-default-sink", "headphones"});
    const TProcess headphones = FServer.Play(Tone("b.wav", kQuarterDb, kHalfDb), FLogs.Path(), "headphones");
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - Headphones"));
    EXPECT_TRUE(Shows(window, kQuarter, kHalf));
    EXPECT_EQ(live.Errors(),
              "brisvaldomatics-live: metering Speakers (speakers.monitor)\n"
              "brisvaldomatics-live: metering Headphones (headphones.monitor)\n");
}

// A source named by the user is that source or none: gone, the meter shows
// silence and says so; back, it meters it again.
TEST_P(PulseProtocol, WaitsForANamedSourceThatWent) {
    const std::string module = FServer.AddOutput("usb", "USB headset");
    std::optional<TProcess> player(FServer.Play(Tone("a.wav", kHalfDb, kQuarterDb), FLogs.Path(), "usb"));
    TProcess live = Start({"--gain", "0", "--source", "usb.monitor"}, FServer.Environment(), &FDisplay);
    const Window window = FindWindow(live);
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - Monitor of USB headset"));
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));

    player.reset();
    FServer.Control({"unload-module", module});
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - no sound source or output named usb.monitor (see --list-sources)"));
    EXPECT_TRUE(Shows(window, 0, 0));

    FServer.AddOutput("usb", "USB headset");
    player.emplace(FServer.Play(Tone("a.wav", kHalfDb, kQuarterDb), FLogs.Path(), "usb"));
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - Monitor of USB headset"));
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));
    EXPECT_TRUE(live.Running());
}

// --source input meters the default input and follows it too.
TEST_P(PulseProtocol, MetersTheDefaultInputAndFollowsIt) {
    const TProcess speakers = FServer.Play(Tone("a.wav", kHalfDb, kQuarterDb), FLogs.Path(), "speakers");
    TProcess live = Start({"--gain", "0", "--source", "input"}, FServer.Environment(), &FDisplay);
    const Window window = FindWindow(live);
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - Microphone"));
    EXPECT_TRUE(Shows(window, 0, 0));

    FServer.Control({"set-default-source", "speakers.monitor"});
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - Monitor of Speakers"));
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));
}

// At 60 frames a second a steady tone stands still: each fragment the
// server hands over is heard over its own duration, also where the server
// tells no output's latency (PipeWire) and would otherwise be heard all at
// once, leaving the frames between fragments without sound.
TEST_P(PulseProtocol, ShowsASteadyToneStillAtSixtyFrames) {
    const TProcess speakers = FServer.Play(Tone("a.wav", kHalfDb, kQuarterDb), FLogs.Path(), "speakers");
    TProcess live = Start({"--gain", "0", "--fps", "60"}, FServer.Environment(), &FDisplay);
    const Window window = FindWindow(live);
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));
    EXPECT_LE(StillestSpell(FDisplay, window), kMostDrawnWhileStill) << "the bars flickered in every spell";
}

// The server's sources, as --source names them, the defaults marked; and
// JACK, not there, named with why.
TEST_P(PulseProtocol, ListsTheSourcesAndMarksTheDefaults) {
    const std::string listed = ListSources(FServer.Environment());
    for (const char* lines :
         {"\n speakers.monitor Monitor of Speakers [default output]\n", "\n headphones.monitor Monitor of Headphones\n",
          "\n mic Microphone [default input]\n", "[speakers]:\n not there: no JACK server\n"})
        EXPECT_NE(listed.find(lines), std::string::npos) << listed;
}

// An output named as the user reads it, by its name or its description
// (what the window's title shows, a slash in it too), meters its monitor,
// also where an input shares the description, as a headset's microphone
// does; a source by its description is that source. The player plays to
// the output that is not the default.
TEST_P(PulseProtocol, MetersAnOutputOrASourceByTheNameUsersRead) {
    FServer.AddMicrophone("headset_mic", "Headphones");
    FServer.AddOutput("hdmi", "HDMI / DisplayPort");
    const TProcess player = FServer.Play(Tone("a.wav", kHalfDb, kQuarterDb), FLogs.Path(), "headphones");
    const struct {
        const char* Given;
        float Left, Right;
        const char* Subject;  // in the title
        const char* Note;     // on standard error
    } cases[] = {
        {"Headphones", kHalf, kQuarter, "Headphones", "metering Headphones (headphones.monitor)"},
        {"headphones", kHalf, kQuarter, "Headphones", "metering Headphones (headphones.monitor)"},
        {"Microphone", 0, 0, "Microphone", "metering Microphone (mic)"},
        {"HDMI / DisplayPort", 0, 0, "HDMI / DisplayPort", "metering HDMI / DisplayPort (hdmi.monitor)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given);
        TProcess live = Start({"--gain", "0", "--source", c.Given}, FServer.Environment(), &FDisplay);
        const Window window = FindWindow(live);
        EXPECT_TRUE(Titled(window, std::string("Brisvaldomatics - ") + c.Subject));
        EXPECT_TRUE(Shows(window, c.Left, c.Right));
        live.Signal(SIGTERM);
        EXPECT_EQ(live.Wait(kExitTimeout), 143);
        EXPECT_EQ(live.Errors(), std::string("brisvaldomatics-live: ") + c.Note + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Live, PulseProtocol,
                         ::testing::Values(TSoundServer::TKind::PulseAudio, TSoundServer::TKind::PipeWire),
                         [](const ::testing::TestParamInfo<TSoundServer::TKind>& info) {
                             return info.param == TSoundServer::TKind::PulseAudio ? "PulseAudio" : "PipeWire";
                         });

// PulseAudio moves what it plays to another output when the default one is
// unloaded (a headset unplugged); the meter follows, and says so.
TEST_F(Sources, FollowsTheOutputThatTakesOverFromOneUnplugged) {
    const TSoundServer server;
    const std::string headset = server.AddOutput("headset", "Headset");
    server.Control({"set-default-sink", "headset"});
    const TProcess player = server.Play(Tone("a.wav", kHalfDb, kQuarterDb), FLogs.Path(), TSoundServer::kSink);
    TProcess live = Start({"--gain", "0"}, server.Environment(), &FDisplay);
    const Window window = FindWindow(live);
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - Headset"));
    EXPECT_TRUE(Shows(window, 0, 0));

    server.Control({"unload-module", headset});
    EXPECT_TRUE(Titled(window, std::string("Brisvaldomatics - ") + TSoundServer::kSinkDescription));
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));
    EXPECT_NE(live.Errors().find("metering Test output (bvm_test.monitor)\n"), std::string::npos) << live.Errors();
}

// Outputs whose sound is heard long after the server hands it on: a
// Bluetooth headset's, some 170 ms later, or a network output's, seconds
// later. A burst lights the peak-hold display when it is heard, within a
// frame and 30 ms, not when the monitor delivers it; the tone after it is
// shown, and stays.
struct TSlowCase {
    const char* Name;
    std::chrono::milliseconds PipeHolds;  // none: the system's size
    std::chrono::milliseconds AtLeast;    // the output's latency
};

class SlowOutput : public Sources, public ::testing::WithParamInterface<TSlowCase> {};

TEST_P(SlowOutput, ShowsTheSoundWhenItIsHeard) {
    constexpr double kGainDb = 6;
    constexpr auto kSteadyFor = 15s;
    const TSoundServer server;
    test::TSlowSpeaker speaker(server, "slow", "Slow speaker", 0.5f, GetParam().PipeHolds);
    server.Control({"set-default-sink", "slow"});
    // The burst, then a tone shown at half of full scale, heard below the speaker's threshold.
    std::vector<float> samples = Burst();
    const std::vector<float> tone = test::Tones({kHalfDb - kGainDb, kHalfDb - kGainDb}, kRate, kToneSeconds);
    samples.insert(samples.end(), tone.begin(), tone.end());
    test::WriteSound(FFolder / "burst.wav", test::kWavFloat, kRate, 2, samples);

    TProcess live = Start({"--gain", std::to_string(kGainDb)}, server.Environment(), &FDisplay);
    const Window window = FindWindow(live);
    ASSERT_TRUE(Titled(window, "Brisvaldomatics - Slow speaker"));
    const TProcess player = server.Play(FFolder / "burst.wav", FLogs.Path());
    ExpectShownWhenHeard(window, [&] { return speaker.Onsets(); });
    for (const auto end = TClock::now() + kSteadyFor; TClock::now() < end; std::this_thread::sleep_for(250ms))
        ASSERT_TRUE(Shows(window, kHalf, kHalf)) << "the tone went dark";
    EXPECT_GE(speaker.Latency(), GetParam().AtLeast);
}

// A player that keeps two seconds ahead, as players that spare the
// processor do: PulseAudio hands a monitor's sound on only once the output
// can no longer take it back, so the meter asks the output for short
// fragments; the burst shows when it is heard.
TEST_F(Sources, ShowsASoundInTimeWhenItsPlayerKeepsSecondsAhead) {
    const TSoundServer server;
    TProcess live = Start({"--gain", "6"}, server.Environment(), &FDisplay);
    const Window window = FindWindow(live);
    ASSERT_TRUE(Titled(window, std::string("Brisvaldomatics - ") + TSoundServer::kSinkDescription));
    test::TTimedPlayer player(server, Burst(), 2s, 0.5f);
    ExpectShownWhenHeard(window, [&] { return player.Onsets(); });
}

// A player that writes straight to ALSA through the tap, a second ahead of
// what is heard: the tap says when each block will be heard, from its
// slave's delay, and the burst shows then, not as it is written. The slave
// is the server's PCM behind the plug layer, as in tap_test.
TEST_F(Sources, ShowsWhatPlaysThroughTheTapWhenItIsHeard) {
    const TSoundServer server;
    test::TOnsetWatch heard(server, 0.5f);
    const std::filesystem::path rings = FFolder.Path() / "rings";
    std::filesystem::create_directory(rings);
    std::ofstream(FFolder / "asoundrc") << "pcm_type.brisvaldomatics { lib \"" << BVM_TAP_PLUGIN << "\" }\n"
                                        << "</" << BVM_TAP_CONFIG << ">\n";
    TEnvironment environment = server.Environment();
    environment["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf:" + FFolder / "asoundrc";
    environment["BRISVALDOMATICS_TAP_DIR"] = rings.string();
    TProcess live = Start({"--gain", "6", "--source", "tap"}, environment, &FDisplay);
    const Window window = FindWindow(live);
    ASSERT_TRUE(Titled(window, "Brisvaldomatics - ALSA tap"));

    const std::vector<float> burst = Burst();
    std::ofstream(FFolder / "burst.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(burst.data()), static_cast<std::streamsize>(burst.size() * sizeof(float)));
    const TProcess player({"aplay", "-q", "-D", "brisvaldomatics:SLAVE=\"plug:pulse\"", "--buffer-time=1000000", "-t",
                           "raw", "-f", "FLOAT_LE", "-r", std::to_string(kRate), "-c", "2", FFolder / "burst.raw"},
                          environment, FLogs.Path());
    ExpectShownWhenHeard(
        window, [&] { return heard.Onsets(); }, kTapHeardJitter);
}

// --source auto, the default, on a box or a desktop: a player through the
// tap while one plays, the desktop's default output otherwise, following
// one to the other both ways. The tapped player plays to another output of
// the test's server, which the default output's monitor does not hear, at
// other levels: each shows what it meters.
class AutoSource : public Sources {
protected:
    AutoSource() {
        FServer.AddOutput("elsewhere", "Elsewhere");
        std::filesystem::create_directory(FRings);
        std::ofstream(FFolder / "asoundrc")
            << "pcm_type.brisvaldomatics { lib \"" << BVM_TAP_PLUGIN << "\" }\n"
            << "</" << BVM_TAP_CONFIG << ">\n"
            << "pcm.elsewhere { type pulse server \"" << FServer.Address() << "\" device \"elsewhere\" }\n";
    }

    TEnvironment Environment() const {
        TEnvironment environment = FServer.Environment();
        environment["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf:" + FFolder / "asoundrc";
        environment["BRISVALDOMATICS_TAP_DIR"] = FRings.string();
        return environment;
    }

    // aplay playing a tone through the tap, as a box's player plays to its DAC.
    TProcess PlayThroughTheTap(const std::string& tone) {
        return TProcess({"aplay", "-q", "-D", "brisvaldomatics:SLAVE=\"plug:elsewhere\"", tone}, Environment(),
                        FLogs.Path());
    }

    // The meter run with its defaults for a few seconds, once a player plays
    // through the tap: it meters the tap and shows the tapped tone.
    void ExpectShownByDefault() {
        ASSERT_TRUE(WaitFor([&] { return !std::filesystem::is_empty(FRings); }, kSoundTimeout)) << "no ring";
        TProcess live =
            Start({"--gain", "0", "--display", "none", "--duration", "5", "--snapshot", FFolder / "shown.png"},
                  Environment());
        ASSERT_EQ(live.Wait(kExitTimeout), 0) << live.Errors();
        EXPECT_NE(live.Errors().find("metering ALSA tap (brisvaldomatics)\n"), std::string::npos) << live.Errors();
        EXPECT_TRUE(test::SameColours(test::ReadSnapshot(FFolder / "shown.png"), PluginFrame(kQuarter, kHalf)));
    }

    bool Says(TProcess& live, const std::string& line, size_t times) {
        const auto count = [&] {
            const std::string errors = live.Errors();
            size_t found = 0;
            for (size_t at = 0; (at = errors.find(line, at)) != std::string::npos; at += line.size()) ++found;
            return found;
        };
        return WaitFor([&] { return count() == times; }, kSoundTimeout);
    }

    TSoundServer FServer;
    const std::filesystem::path FRings = FFolder.Path() / "rings";
};

TEST_F(AutoSource, MetersTheTapWhileAPlayerPlaysThroughItAndTheDesktopOtherwise) {
    const std::string desktopLine = std::string("metering ") + TSoundServer::kSinkDescription + " (" +
                                    TSoundServer::kMonitor + ")\n",
                      tapLine = "metering ALSA tap (brisvaldomatics)\n";
    const TProcess desktop = FServer.Play(Tone("desktop.wav", kHalfDb, kQuarterDb), FLogs.Path(), TSoundServer::kSink);
    const std::string tapped = Tone("tapped.wav", kQuarterDb, kHalfDb, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    TProcess live = Start({"--gain", "0"}, Environment(), &FDisplay);
    const Window window = FindWindow(live);
    EXPECT_TRUE(Titled(window, std::string("Brisvaldomatics - ") + TSoundServer::kSinkDescription));
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));

    for (int round = 1; round <= 2; ++round) {
        std::optional<TProcess> player(PlayThroughTheTap(tapped));
        EXPECT_TRUE(Titled(window, "Brisvaldomatics - ALSA tap")) << player->Errors();
        EXPECT_TRUE(Shows(window, kQuarter, kHalf));
        EXPECT_TRUE(Says(live, tapLine, round)) << live.Errors();
        // The ring the player killed in the round before left no process
        // holds: it is not counted, and gone.
        const std::string listed = ListSources(Environment());
        EXPECT_NE(listed.find("\n the ALSA tap: 1 of 1 PCMs open through it playing\n"), std::string::npos) << listed;

        player.reset();
        EXPECT_TRUE(Titled(window, std::string("Brisvaldomatics - ") + TSoundServer::kSinkDescription));
        EXPECT_TRUE(Shows(window, kHalf, kQuarter));
        EXPECT_TRUE(Says(live, desktopLine, round + 1)) << live.Errors();
    }
    const std::string listed = ListSources(Environment());
    EXPECT_NE(listed.find("--source auto, the default, meters the first of these that is there:\n the ALSA tap: 0 of 0 "
                          "PCMs open through it playing\n the sound server's default output: Test output "
                          "(bvm_test.monitor)\n nothing: it waits for either\n now: Test output (bvm_test.monitor)\n"),
              std::string::npos)
        << listed;
}

// Players sent through the tap by the one line each needs, as the README
// and the service's options give it, the DAC (here another output of the
// test's server) as SLAVE: the meter, by default, shows what they play.
// First ALSA's default through the tap, for every player that plays to it:
// in the user's .asoundrc, read as /etc/asound.conf is. As on a box, the
// player finds no sound server, which would take ALSA's default for itself.
TEST_F(AutoSource, MetersEverythingThroughTheTapAsAlsasDefault) {
    std::ofstream(FFolder / ".asoundrc")
        << "pcm.!default {\n    type brisvaldomatics\n    slave.pcm \"plug:elsewhere\"\n}\n";
    const test::TTempFolder nowhere("no-server");
    TEnvironment environment = Environment();
    environment["HOME"] = FFolder.Path().string();
    environment["XDG_RUNTIME_DIR"] = nowhere.Path().string();
    const TProcess player(
        {"aplay", "-q", Tone("tapped.wav", kQuarterDb, kHalfDb, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16)}, environment,
        FLogs.Path());
    ExpectShownByDefault();
}

TEST_F(AutoSource, MetersMpdThroughTheTapByItsDeviceLine) {
    const std::filesystem::path music = FFolder.Path() / "music";
    std::filesystem::create_directory(music);
    test::WriteSound(music / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
                     test::Tones({kQuarterDb, kHalfDb}, kRate, kToneSeconds));
    test::TMpdServer mpd(music, {"audio_output {\n    type    \"alsa\"\n    name    \"DAC\"\n    device  "
                                 "\"brisvaldomatics:SLAVE=\\\"plug:elsewhere\\\"\"\n}\n",
                                 Environment()});
    mpd.Play("tone.wav");
    ExpectShownByDefault();
}

// With no player and no sound server it says once that it waits, however
// long, and waits without spinning. The service's user has no home and no
// runtime folder: libpulse, which would look for the user's server there,
// says nothing of it. (The test runs as root, who may make any folder: the
// home lies under a file, where no one can.)
TEST_F(AutoSource, SaysOnceThatItWaitsWithNothingThere) {
    std::ofstream(FFolder / "file") << "";
    const TEnvironment environment{{"HOME", FFolder / "file/home"},
                                   {"XDG_RUNTIME_DIR", std::nullopt},
                                   {"PULSE_SERVER", std::nullopt},
                                   {"BRISVALDOMATICS_TAP_DIR", FRings.string()}};
    TProcess live = Start({"--display", "none", "--duration", "6", "--snapshot", FFolder / "waiting.png"}, environment);
    ASSERT_TRUE(WaitFor([&] { return !live.Errors().empty(); }, kSoundTimeout));
    const std::map<std::string, long> waits =
        test::CountSystemCalls(live.Pid(), {"poll", "ppoll", "clock_nanosleep"}, kWaitSpell, FLogs.Path());
    ASSERT_EQ(live.Wait(kExitTimeout), 0) << live.Errors();
    EXPECT_EQ(live.Errors(),
              "brisvaldomatics-live: no player plays through the tap, and no sound server (Connection refused); "
              "waiting for either\nbrisvaldomatics-live: wrote the last frame shown to " +
                  FFolder / "waiting.png" + "\n");
    const double seconds = std::chrono::duration<double>(kWaitSpell).count();
    EXPECT_LE((waits.at("poll") + waits.at("ppoll") + waits.at("clock_nanosleep")) / seconds, kMostWaitsASecond)
        << waits.at("poll") << " polls, " << waits.at("ppoll") << " ppolls and " << waits.at("clock_nanosleep")
        << " sleeps in " << seconds << " s";
}

// Metering keeps no output from resting: with nothing to play, the output
// whose sound is metered suspends as it would unmetered, and a player that
// comes is metered again. An input metered is what the user listens to,
// and keeps running.
TEST_F(Sources, LetsAnIdleOutputSuspendAndKeepsAMeteredInputRunning) {
    const TSoundServer server;
    server.AddMicrophone("mic", "Microphone");
    server.Control({"set-default-source", "mic"});
    server.LoadModule({"module-suspend-on-idle", "timeout=1"});
    const std::string tone = Tone("a.wav", kHalfDb, kQuarterDb);
    std::optional<TProcess> player(server.Play(tone, FLogs.Path()));
    TProcess output = Start({"--gain", "0"}, server.Environment(), &FDisplay);
    const TProcess input = Start({"--source", "input"}, server.Environment());
    const Window window = FindWindow(output);
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));

    player.reset();
    EXPECT_TRUE(WaitFor([&] { return server.OutputState(TSoundServer::kSink) == "SUSPENDED"; }, 5s))
        << server.OutputState(TSoundServer::kSink);
    EXPECT_EQ(server.InputState("mic"), "RUNNING");
    EXPECT_TRUE(Shows(window, 0, 0));

    player.emplace(server.Play(tone, FLogs.Path()));
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));
}

INSTANTIATE_TEST_SUITE_P(Live, SlowOutput,
                         ::testing::Values(TSlowCase{"Headset", 0ms, 100ms}, TSlowCase{"Network", 2500ms, 2000ms}),
                         [](const ::testing::TestParamInfo<TSlowCase>& info) { return info.param.Name; });

// A file at 768 kHz, more than the server takes: played at the server's
// rate, its own samples metered.
TEST_F(Sources, PlaysAFileOfARateTheServerRefuses) {
    const TSoundServer server;
    const std::string file = FFolder / "fast.wav";
    test::WriteSound(file, test::kWavFloat, 768000, 2, test::Tones({kHalfDb, kQuarterDb}, 768000, 5));
    TProcess live =
        Start({file, "--gain", "0", "--duration", "3", "--snapshot", FFolder / "fast.png"}, server.Environment());
    ASSERT_EQ(live.Wait(kExitTimeout), 0) << live.Errors();
    EXPECT_EQ(live.Errors(),
              "brisvaldomatics-live: playing fast.wav\nbrisvaldomatics-live: wrote the last frame shown to " +
                  FFolder / "fast.png" + "\n");
    EXPECT_TRUE(test::SameColours(test::ReadSnapshot(FFolder / "fast.png"), PluginFrame(kHalf, kQuarter)));
}

// The JACK server's two pairs of speakers.
using TSpeakers = std::array<const char*, 2>;
constexpr TSpeakers kSpeakers = {"system:playback_1", "system:playback_2"};
constexpr TSpeakers kOtherSpeakers = {"system:playback_3", "system:playback_4"};

// JACK: a server of the test's own, players as jack-play.
class Jack : public Sources {
protected:
    // A player of a tone, connected to the speakers, as a JACK-aware player connects itself.
    TProcess Player(double left, double right, const TSpeakers& speakers = kSpeakers) {
        TProcess player = FJack.Play(Tone("tone" + std::to_string(++FPlayers) + ".wav", left, right), FLogs.Path());
        const std::vector<std::string> ports = FJack.PlayerPorts(player);
        FJack.Connect(ports[0], speakers[0]);
        FJack.Connect(ports[1], speakers[1]);
        return player;
    }

    // The program at `fps` capturing the player through ALSA's jack plug-in,
    // which the server paces as a sound card paces its device.
    TProcess CaptureThroughAlsa(const TProcess& player, int fps) {
        const std::vector<std::string> ports = FJack.PlayerPorts(player);
        std::ofstream(FFolder / "asoundrc")
            << "pcm.jackin { type jack capture_ports { 0 \"" << ports[0] << "\" 1 \"" << ports[1] << "\" } }\n";
        TEnvironment environment = FJack.Environment();
        environment["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf:" + FFolder / "asoundrc";
        return Start({"--gain", "0", "--fps", std::to_string(fps), "--source", "alsa:jackin"}, environment, &FDisplay);
    }

    test::TJackServer FJack;
    int FPlayers = 0;
};

// What goes to a pair of speakers, whichever player plays it, a player
// started after the meter too: by default the first pair, or a pair named.
struct TSpeakersCase {
    const char* Name;
    const char* Source;
    TSpeakers Speakers;
    const char* Subject;  // in the title
    const char* Note;     // on standard error
};

class JackSpeakers : public Jack, public ::testing::WithParamInterface<TSpeakersCase> {};

TEST_P(JackSpeakers, MetersWhatGoesToThem) {
    const TSpeakersCase& c = GetParam();
    std::optional<TProcess> first(Player(kHalfDb, kQuarterDb, c.Speakers));
    TProcess live = Start({"--gain", "0", "--source", c.Source}, FJack.Environment(), &FDisplay);
    const Window window = FindWindow(live);
    EXPECT_TRUE(Titled(window, std::string("Brisvaldomatics - ") + c.Subject));
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));

    first.reset();
    EXPECT_TRUE(Shows(window, 0, 0));
    const TProcess second = Player(kQuarterDb, kHalfDb, c.Speakers);
    EXPECT_TRUE(Shows(window, kQuarter, kHalf));
    EXPECT_EQ(live.Errors(), std::string("brisvaldomatics-live: ") + c.Note + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Live, JackSpeakers,
    ::testing::Values(TSpeakersCase{"ByDefault", "jack", kSpeakers, "JACK playback",
                                    "metering JACK playback (system:playback_1, system:playback_2)"},
                      TSpeakersCase{"Named", "jack:system:playback_3,system:playback_4", kOtherSpeakers,
                                    "system:playback_3, system:playback_4",
                                    "metering system:playback_3, system:playback_4 (JACK)"}),
    [](const ::testing::TestParamInfo<TSpeakersCase>& info) { return info.param.Name; });

// Ports named by the user, the meter connected to nothing else: two for
// the two faces, or one on both; an output port's sound, or what feeds an
// input port; a port that carries no sound is trouble. A player plays to
// the second pair of speakers, a sequencer plays MIDI. "{player}" stands
// for the player's client.
struct TPortsCase {
    const char* Name;
    const char* Ports;  // after "jack:"
    float Left, Right;
    const char* Subject;  // in the title
    const char* Note;     // on standard error
};

class JackPorts : public Jack, public ::testing::WithParamInterface<TPortsCase> {};

TEST_P(JackPorts, MetersThePortsNamed) {
    const TPortsCase& c = GetParam();
    const TProcess player = Player(kHalfDb, kQuarterDb, kOtherSpeakers);
    const std::string port = FJack.PlayerPorts(player)[0];
    const std::string client = port.substr(0, port.find(':'));
    const TProcess sequencer = FJack.Sequencer("sequencer", FLogs.Path());
    const auto named = [&](std::string text) {
        constexpr std::string_view placeholder = "{player}";
        for (size_t at; (at = text.find(placeholder)) != std::string::npos;)
            text.replace(at, placeholder.size(), client);
        return text;
    };
    TProcess live = Start({"--gain", "0", "--source", "jack:" + named(c.Ports)}, FJack.Environment(), &FDisplay);
    const Window window = FindWindow(live);
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - " + named(c.Subject)));
    EXPECT_TRUE(Shows(window, c.Left, c.Right));
    EXPECT_EQ(live.Errors(), "brisvaldomatics-live: " + named(c.Note) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Live, JackPorts,
    ::testing::Values(
        TPortsCase{"OutputPorts", "{player}:out_2,{player}:out_1", kQuarter, kHalf, "{player}:out_2, {player}:out_1",
                   "metering {player}:out_2, {player}:out_1 (JACK)"},
        TPortsCase{"OnePort", "{player}:out_2", kQuarter, kQuarter, "{player}:out_2", "metering {player}:out_2 (JACK)"},
        TPortsCase{"InputPorts", "system:playback_4,system:playback_3", kQuarter, kHalf,
                   "system:playback_4, system:playback_3", "metering system:playback_4, system:playback_3 (JACK)"},
        TPortsCase{"MidiPort", "sequencer:out", 0, 0, "the JACK port sequencer:out carries 8 bit raw midi, not sound",
                   "the JACK port sequencer:out carries 8 bit raw midi, not sound; "
                   "waiting for a port of sound by that name"}),
    [](const ::testing::TestParamInfo<TPortsCase>& info) { return info.param.Name; });

// The server killed: silence and a note; started again: metered again.
TEST_F(Jack, PicksUpTheServerAgainAfterItDied) {
    std::optional<TProcess> player(Player(kHalfDb, kQuarterDb));
    TProcess live = Start({"--gain", "0", "--source", "jack"}, FJack.Environment(), &FDisplay);
    const Window window = FindWindow(live);
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));

    player.reset();
    FJack.Kill();
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - no JACK server"));
    EXPECT_TRUE(Shows(window, 0, 0));
    EXPECT_NE(live.Errors().find("lost the JACK server; trying again every second\n"), std::string::npos)
        << live.Errors();

    FJack.Start();
    player.emplace(Player(kHalfDb, kQuarterDb));
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - JACK playback"));
    EXPECT_TRUE(Shows(window, kHalf, kQuarter)) << live.Errors() << "The server's ports:\n"
                                                << FJack.Ports() << "jackd:\n"
                                                << FJack.Log();
}

// The JACK server's ports of sound, as --source names them, the speakers
// that --source jack meters marked, a player's too; and the sound server,
// not there, named with why.
TEST_F(Jack, ListsItsPortsAndMarksTheSpeakers) {
    FJackTurn = true;
    const TProcess player = Player(kHalfDb, kQuarterDb);
    const std::string port = FJack.PlayerPorts(player)[0];
    const std::string client = port.substr(0, port.find(':'));
    const test::TTempFolder nowhere("no-server");
    TEnvironment environment = FJack.Environment();
    environment["XDG_RUNTIME_DIR"] = nowhere.Path().string();
    const std::string listed = ListSources(environment);
    for (const std::string& lines : {std::string("monitor:\n not there: no sound server (Connection refused)\n"),
                                     std::string("\n jack:system:capture_1 a sound card's input\n"),
                                     std::string("\n jack:system:playback_1 a sound card's output [speakers]\n"
                                                 " jack:system:playback_2 a sound card's output [speakers]\n"
                                                 " jack:system:playback_3 a sound card's output\n"),
                                     "\n jack:" + client + ":out_1 what " + client + " plays\n"})
        EXPECT_NE(listed.find(lines), std::string::npos) << listed;
}

// PipeWire's JACK service: the program, given PipeWire's libjack as
// pw-jack gives it, meters what the default output plays, and goes on when
// PipeWire moves its graph to another rate (as when a program asks for
// 44.1 kHz), a player started afterwards too.
TEST_F(Sources, MetersThroughPipeWiresJackService) {
    const TSoundServer server(TSoundServer::TKind::PipeWire);
    std::optional<TProcess> player(server.Play(Tone("a.wav", kHalfDb, kQuarterDb), FLogs.Path()));
    TProcess live = Start({"--gain", "0", "--source", "jack"}, server.JackEnvironment(), &FDisplay);
    const Window window = FindWindow(live);
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - JACK playback"));
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));

    server.ForceRate(44100);
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));
    player.reset();
    EXPECT_TRUE(Shows(window, 0, 0));
    player.emplace(server.Play(Tone("b.wav", kQuarterDb, kHalfDb), FLogs.Path()));
    EXPECT_TRUE(Shows(window, kQuarter, kHalf));
    // Metered all along, no trouble on the way.
    const std::string errors = live.Errors();
    EXPECT_TRUE(errors.starts_with("brisvaldomatics-live: metering JACK playback (") &&
                std::ranges::count(errors, '\n') == 1)
        << errors;
}

// MPD playing into its fifo output, in 16-bit samples: stopped and started
// again, the meter goes on.
TEST_F(Sources, MetersWhatMpdPlaysIntoItsPipe) {
    const std::filesystem::path music = FFolder.Path() / "music";
    std::filesystem::create_directory(music);
    test::WriteSound(music / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
                     test::Tones({kHalfDb, kQuarterDb}, kRate, kToneSeconds));
    test::TMpdServer mpd(music, "48000:16:2");
    mpd.Play("tone.wav");
    TProcess live =
        Start({"--gain", "0", "--source", "fifo:" + mpd.Pipe(), "--fifo-format", "48000:16:2"}, {}, &FDisplay);
    const Window window = FindWindow(live);
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - mpd.fifo"));
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));

    mpd.Stop();
    EXPECT_TRUE(Shows(window, 0, 0));
    mpd.Start();
    mpd.Play("tone.wav");
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));
    EXPECT_TRUE(live.Running());
}

// A writer that removes its pipe as it ends and makes a new one as it
// starts, as MPD does: the meter opened the pipe that was, and hears the
// one that is.
TEST_F(Sources, HearsAPipeMadeAnew) {
    const std::string pipe = FFolder / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    TProcess live = Start({"--gain", "0", "--source", "fifo:" + pipe, "--fifo-format", "48000:f:2"}, {}, &FDisplay);
    const Window window = FindWindow(live);
    ASSERT_TRUE(Titled(window, "Brisvaldomatics - pipe"));

    std::filesystem::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const TPipeWriter writer(pipe, test::Tones({kHalfDb, kQuarterDb}, kRate, 0.020), 20ms);
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));
}

// MPD writes its pipe in blocks of 1024 frames, 21 ms at 48 kHz: at 60
// frames a second a steady tone stands still, each block heard over its own
// duration rather than all at once in the frame after it came.
TEST_F(Sources, ShowsAPipesSteadyToneStill) {
    constexpr int kBlockFrames = 1024;
    const std::string pipe = FFolder / "mpd.fifo";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    TProcess live = Start(
        {"--gain", "0", "--fps", "60", "--source", "fifo:" + pipe, "--fifo-format", std::to_string(kRate) + ":16:2"},
        {}, &FDisplay);
    const Window window = FindWindow(live);
    const std::vector<float> block = test::Tones({kHalfDb, kQuarterDb}, kRate, double(kBlockFrames) / kRate);
    const TPipeWriter writer(pipe, Sixteen(block), std::chrono::nanoseconds(1s) * kBlockFrames / kRate);
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));
    EXPECT_LE(StillestSpell(FDisplay, window), kMostDrawnWhileStill) << "the bars flickered in every spell";
}

// ALSA without a server: a capture device that reads known samples from a
// file, in 16 bits at 48 kHz, as a line input delivers them.
TEST_F(Sources, MetersAnAlsaDevice) {
    const std::vector<int16_t> samples = Sixteen(test::Tones({kHalfDb, kQuarterDb}, kRate, kToneSeconds));
    std::ofstream(FFolder / "line-in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    std::ofstream(FFolder / "asoundrc") << "pcm.linefile { type file slave.pcm \"null\" file \"/dev/null\" infile \""
                                        << FFolder / "line-in.raw"
                                        << "\" format \"raw\" }\n"
                                        << "pcm.linein { type plug slave { pcm \"linefile\" format S16_LE rate "
                                        << kRate << " channels 2 } }\n";
    const TEnvironment alsa{{"ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf:" + FFolder / "asoundrc"}};
    TProcess live = Start(
        {"--gain", "0", "--source", "alsa:linein", "--duration", "2", "--snapshot", FFolder / "line-in.png"}, alsa);
    ASSERT_EQ(live.Wait(kExitTimeout), 0) << live.Errors();
    EXPECT_NE(live.Errors().find("(linein)"), std::string::npos) << live.Errors();
    EXPECT_TRUE(test::SameColours(test::ReadSnapshot(FFolder / "line-in.png"), PluginFrame(kHalf, kQuarter)));
}

// An ALSA device that delivers at the pace of real time and wakes its
// reader through a descriptor of its own, as dsnoop (the default capture
// device without a sound server) does: ALSA's jack plug-in, capturing a
// player on the test's JACK server. Metered, and between its periods the
// program sleeps: it waits a few times a period, not over and over.
TEST_F(Jack, MetersAPacedAlsaDeviceWithoutSpinning) {
    const TProcess player = Player(kHalfDb, kQuarterDb);
    TProcess live = CaptureThroughAlsa(player, 30);
    const Window window = FindWindow(live);
    EXPECT_TRUE(Titled(window, "Brisvaldomatics - jackin"));
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));

    const std::map<std::string, long> waits =
        test::CountSystemCalls(live.Pid(), {"poll", "ppoll"}, kWaitSpell, FLogs.Path());
    const double periods = std::chrono::duration<double>(kWaitSpell) / live::kFragment;
    EXPECT_LE((waits.at("poll") + waits.at("ppoll")) / periods, kMostWaitsAPeriod)
        << waits.at("poll") << " polls and " << waits.at("ppoll") << " ppolls in " << periods << " periods";
}

// The same device at 60 frames a second, a period of 20 ms at a time: the
// steady tone stands still, each period heard over its own duration rather
// than all at once in the frame after it came.
TEST_F(Jack, ShowsAPacedAlsaDevicesSteadyToneStill) {
    const TProcess player = Player(kHalfDb, kQuarterDb);
    TProcess live = CaptureThroughAlsa(player, 60);
    const Window window = FindWindow(live);
    EXPECT_TRUE(Shows(window, kHalf, kQuarter));
    EXPECT_LE(StillestSpell(FDisplay, window), kMostDrawnWhileStill) << "the bars flickered in every spell";
}

// Without any server: ALSA's devices, that of the configuration given
// among them with its description; the servers not there, each with why;
// and how to name a pipe and play a file.
TEST_F(Sources, ListsWhatAlsaHasWithoutAServer) {
    std::ofstream(FFolder / "asoundrc")
        << "pcm.linefile { type file slave.pcm \"null\" file \"/dev/null\" infile \"/dev/zero\" format \"raw\" }\n"
           "pcm.linein { type plug slave.pcm \"linefile\" hint { show on description \"Line input\" } }\n";
    const test::TTempFolder nowhere("no-server");
    const std::string listed = ListSources({{"ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf:" + FFolder / "asoundrc"},
                                            {"XDG_RUNTIME_DIR", nowhere.Path().string()},
                                            {"BRISVALDOMATICS_TAP_DIR", "/nonexistent/rings"}});
    for (const char* lines :
         {"monitor:\n not there: no sound server (Connection refused)\n", "[speakers]:\n not there: no JACK server\n",
          "\n alsa:linein Line input\n", "\nA named pipe, as --source fifo:PATH:", "\nA file, given without --source:",
          "\n the ALSA tap: not there: no folder /nonexistent/rings\n the sound server's default output: not there: no "
          "sound "
          "server (Connection refused)\n nothing: it waits for either\n now: nothing\n"})
        EXPECT_NE(listed.find(lines), std::string::npos) << listed;
}

// Mistakes in naming a source, and a file with nothing to play it through,
// said at once in one line and an exit status, rather than waited on for
// good. "@" stands for the test's folder, which holds a pipe and a file.
struct TSourceMistakeCase {
    const char* Name;
    std::vector<std::string> Arguments;
    int ExitCode;
    const char* Line;
    bool InFolder = false;       // run in the test's folder
    bool WithoutServer = false;  // no sound server
};

class SourceMistakes : public Sources, public ::testing::WithParamInterface<TSourceMistakeCase> {};

TEST_P(SourceMistakes, AreSaidAtOnceInOneLine) {
    const TSourceMistakeCase& c = GetParam();
    ASSERT_EQ(mkfifo((FFolder / "mpd.fifo").c_str(), 0600), 0);
    Tone("song.wav", kHalfDb, kQuarterDb);
    const auto placed = [&](std::string text) {
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, FFolder.Path().string());
        return text;
    };
    std::vector<std::string> arguments;
    for (const std::string& argument : c.Arguments) arguments.push_back(placed(argument));
    const std::filesystem::path before = std::filesystem::current_path();
    if (c.InFolder) std::filesystem::current_path(FFolder.Path());
    const test::TTempFolder nowhere("no-server");
    TProcess live =
        Start(arguments, c.WithoutServer ? TEnvironment{{"XDG_RUNTIME_DIR", nowhere.Path().string()}} : TEnvironment{});
    std::filesystem::current_path(before);
    EXPECT_EQ(live.Wait(kExitTimeout), c.ExitCode) << live.Errors();
    EXPECT_EQ(live.Errors(), "brisvaldomatics-live: " + placed(c.Line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Live, SourceMistakes,
    ::testing::Values(
        TSourceMistakeCase{"PipeWithoutFifo",
                           {"--source", "@/mpd.fifo"},
                           2,
                           "--source @/mpd.fifo is not a source: did you mean fifo:@/mpd.fifo? (see --help)"},
        TSourceMistakeCase{"PipeHereWithoutFifo",
                           {"--source", "mpd.fifo"},
                           2,
                           "--source mpd.fifo is not a source: did you mean fifo:mpd.fifo? (see --help)",
                           true},
        TSourceMistakeCase{"PathOfNoPipeYet",
                           {"--source", "/nonexistent/mpd.fifo", "--fifo-format", "48000:16:2"},
                           2,
                           "--source /nonexistent/mpd.fifo is not a source: did you mean fifo:/nonexistent/mpd.fifo? "
                           "(see --help)"},
        TSourceMistakeCase{"FileAsSource",
                           {"--source", "@/song.wav"},
                           2,
                           "--source @/song.wav is a file: give it without --source to play it and meter it (see "
                           "--help)"},
        TSourceMistakeCase{"FileWithoutServer",
                           {"@/song.wav"},
                           1,
                           "no sound server (Connection refused): a file is played through PulseAudio or PipeWire",
                           false,
                           true}),
    [](const ::testing::TestParamInfo<TSourceMistakeCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace bvm
