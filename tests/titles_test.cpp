// What is playing, learnt from real players started by the tests: MPD with
// music of the test's own, its tags written by ffmpeg in every kind of
// script; mpv on a session bus of the test's own (its MPRIS script); and
// shairport-sync's metadata pipe, written by the test as shairport-sync
// writes it. Through the title thread and its board, and through the
// program: its served stream and --list-sources.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/mpd_server.h"
#include "tests/support/players.h"
#include "tests/support/served_meter.h"
#include "tools/live/titles/shairport_items.h"
#include "tools/live/titles/title_thread.h"

namespace bvm::test {
namespace {

using live::TNowPlaying;
using live::TNowPlayingBoard;

// Long enough for anything on a machine however busy; only a guard against hanging.
constexpr auto kPatience = 30s;
constexpr char kMpdFormat[] = "44100:16:2";

// Waits for `wanted` to hold; false if it never did.
bool WaitFor(const std::function<bool()>& wanted) {
    for (const auto end = TClock::now() + kPatience; TClock::now() < end; std::this_thread::sleep_for(10ms))
        if (wanted()) return true;
    return wanted();
}

// The tags of every kind, and what is shown of them.
struct TTagCase {
    const char* File;
    std::optional<std::string> Artist, Title;
    std::string ShownArtist, ShownTitle;  // as JSON escapes them on the stream
};

std::vector<TTagCase> TagCases() {
    const std::string longTitle =
        "A Title Far Too Long For Any Strip Of Any Screen, Which Goes On And On And On Past Where Anyone Would "
        "Stop Reading It, Only To Go On A Little More, Just To Be Sure That Nothing Cuts It Short On The Way";
    return {
        {"ascii.flac", "Miles Davis", "Blue in Green", "Miles Davis", "Blue in Green"},
        {"latin1.mp3", "Françoise Hardy", "Ça plane pour moi, déjà vu à Zürich", "Françoise Hardy",
         "Ça plane pour moi, déjà vu à Zürich"},
        {"cyrillic.flac", "Кино", "Группа крови", "Кино", "Группа крови"},
        {"cjk.flac", "坂本龍一", "戦場のメリークリスマス", "坂本龍一", "戦場のメリークリスマス"},
        {"long.flac", "Artist", longTitle, "Artist", longTitle},
        // MPD makes a tab a blank.
        {"quoted.flac", R"(The "Quoted" \ Band)", "Tab\there", R"(The \"Quoted\" \\ Band)", "Tab here"},
        {"untagged.wav", std::nullopt, std::nullopt, "", "untagged.wav"},
    };
}

// MPD's music: one file of each case, and the database made.
class MpdMusic {
public:
    MpdMusic() {
        for (const TTagCase& c : TagCases()) MakeTrack(FMusic, c.File, c.Artist, c.Title);
    }
    const std::filesystem::path& Path() const { return FMusic.Path(); }

private:
    TTempFolder FMusic{"titles-music"};
};

std::string Expected(const TTagCase& c) {
    return R"({"artist":")" + c.ShownArtist + R"(","title":")" + c.ShownTitle + R"(","elapsed":)";
}

// Through the program: every track MPD plays is on the stream, with its
// artist and title however they are written, as it changes, with nothing
// between one and the next as a client replaces the queue; MPD stopped,
// the stream says nothing plays, and MPD started again, it follows it again.
TEST(NowPlaying, FromMpdOnTheServedStream) {
    const MpdMusic music;
    TMpdServer mpd(music.Path(), kMpdFormat);
    TBox box({{"MPD_HOST", mpd.Socket()}});
    TViewer viewer(box.Port());
    // Nothing plays yet, and the new viewer is told so at once.
    ASSERT_TRUE(WaitFor([&] { return viewer.Watch(10ms) && !viewer.Playing().empty(); }));
    EXPECT_EQ(viewer.Playing().front(), "{}");

    const auto shows = [&](const std::string& start, const std::string& rest = "") {
        return WaitFor([&] {
            viewer.Watch(10ms);
            const std::string& last = viewer.Playing().back();
            return last.starts_with(start) && last.ends_with(rest);
        });
    };
    TClock::duration slowest{};
    for (const TTagCase& c : TagCases()) {
        const auto played = TClock::now();
        const size_t before = viewer.Playing().size();
        mpd.Play(c.File);
        EXPECT_TRUE(shows(Expected(c), R"(,"playing":true,"player":"MPD"})"))
            << c.File << ": " << viewer.Playing().back();
        slowest = std::max(slowest, TClock::now() - played);
        // mpc replaces the queue (clear, add, play), and MPD, stopped with
        // none for that moment, says nothing plays: no blank between titles.
        EXPECT_EQ(std::count(viewer.Playing().begin() + std::ptrdiff_t(before), viewer.Playing().end(), "{}"), 0)
            << c.File;
    }
    std::printf("slowest track change on the stream, from mpc's play: %.0f ms\n",
                std::chrono::duration<double, std::milli>(slowest).count());
    // A viewer that comes later is told at once too.
    TViewer later(box.Port());
    EXPECT_TRUE(WaitFor([&] { return later.Watch(10ms) && !later.Playing().empty(); }));
    EXPECT_TRUE(later.Playing().front().starts_with(Expected(TagCases().back()))) << later.Playing().front();

    // MPD telling where the track stands as the clock says it does is no
    // news: sought to where it is, nothing is sent; sought ahead, once.
    const size_t told = viewer.Playing().size();
    mpd.Control({"seek", "+0"});
    // Time for the program to read it, lest MPD tell of both seeks at once.
    std::this_thread::sleep_for(1s);
    mpd.Control({"seek", "40"});
    EXPECT_TRUE(shows(Expected(TagCases().back()) + "4")) << viewer.Playing().back();
    EXPECT_EQ(viewer.Playing().size(), told + 1);

    mpd.Control({"pause"});
    EXPECT_TRUE(shows(Expected(TagCases().back()), R"(,"playing":false,"player":"MPD"})")) << viewer.Playing().back();
    mpd.Stop();
    EXPECT_TRUE(shows("{}")) << viewer.Playing().back();
    mpd.Start();
    mpd.Play(TagCases().front().File);
    EXPECT_TRUE(shows(Expected(TagCases().front()), R"(,"playing":true,"player":"MPD"})")) << viewer.Playing().back();
    EXPECT_NE(box.Live().Errors().find("went away"), std::string::npos) << box.Live().Errors();
}

// --list-sources says what MPD plays, and that the players that are not
// there are not, and why.
TEST(NowPlaying, ListedWithWhatPlays) {
    const MpdMusic music;
    TMpdServer mpd(music.Path(), kMpdFormat);
    mpd.Play("cyrillic.flac");
    const TTempFolder folder("titles-list");
    TProcess list({BVM_LIVE, "--list-sources", "--shairport-pipe", folder / "missing"},
                  {{"MPD_HOST", mpd.Socket()}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}}, folder.Path());
    ASSERT_EQ(list.Wait(kPatience), 0) << list.Errors();
    const std::string said = list.Output();
    EXPECT_NE(said.find("MPD at " + mpd.Socket() + ": there, playing Кино - Группа крови"), std::string::npos) << said;
    EXPECT_NE(said.find("MPRIS players on the session bus: not there: no session bus"), std::string::npos) << said;
    EXPECT_NE(said.find("shairport-sync's metadata pipe " + folder / "missing" + ": not there"), std::string::npos)
        << said;
}

// Players that are not there, and a pipe whose writer has come and gone,
// cost a look every 2 seconds: the program neither connects nor opens over
// and over while it waits for them.
TEST(NowPlaying, LooksForPlayersCalmly) {
    constexpr auto kSpell = 4s;
    constexpr long kMostLooks = 20;  // a few a spell; a loop that spins makes thousands
    const TTempFolder folder("titles-calm");
    const std::string pipe = folder / "metadata";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    TBox box({{"MPD_HOST", folder / "no-mpd"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder / "no-bus"}},
             {"--shairport-pipe", pipe});
    {
        // shairport-sync, started and stopped.
        host::TDescriptor writer;
        ASSERT_TRUE(WaitFor([&] {
            writer.Reset(open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            return static_cast<bool>(writer);
        }));
    }
    const std::map<std::string, long> calls = CountSystemCalls(box.Pid(), {"connect", "openat"}, kSpell, folder.Path());
    EXPECT_LE(calls.at("connect"), kMostLooks);
    EXPECT_LE(calls.at("openat"), kMostLooks);
    EXPECT_NE(box.Live().Errors().find("titles: MPD at " + folder / "no-mpd" + ": "), std::string::npos)
        << box.Live().Errors();
}

// The title thread of the test's own, reading its board; MPD and
// shairport-sync's pipe pointed at nothing unless a test gives them.
class NowPlayingThread : public testing::Test {
protected:
    void Follow(const live::TTitleChoice& choice) {
        FThread.emplace(choice, FBoard, [this](const std::string& line) {
            const std::lock_guard lock(FSaidMutex);
            FSaid += line + "\n";
        });
    }
    live::TTitleChoice Nowhere() const {
        live::TTitleChoice choice;
        choice.Mpd.Host = FFolder / "no-mpd";
        choice.ShairportPipe = FFolder / "no-pipe";
        return choice;
    }
    // Waits until the board shows `wanted`; false if it never did.
    bool Shows(const std::function<bool(const std::optional<TNowPlaying>&)>& wanted) {
        return WaitFor([&] { return wanted(FBoard.Read().Playing); });
    }
    bool ShowsNothing() {
        return Shows([](const auto& playing) { return !playing; });
    }
    std::string Said() {
        const std::lock_guard lock(FSaidMutex);
        return FSaid;
    }

    TTempFolder FFolder{"titles-thread"};
    TNowPlayingBoard FBoard;
    std::mutex FSaidMutex;
    std::string FSaid;
    std::optional<live::TTitleThread> FThread;
};

// A desktop player through MPRIS: what it plays, from the tags; the one that
// plays followed before one paused; one that quits forgotten, and one that
// comes later found.
TEST_F(NowPlayingThread, FollowsMprisPlayers) {
    MakeTrack(FFolder, "cjk.flac", "坂本龍一", "戦場のメリークリスマス");
    MakeTrack(FFolder, "ascii.flac", "Miles Davis", "Blue in Green");
    const TSessionBus bus(FFolder);
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1), 0);
    Follow(Nowhere());
    EXPECT_TRUE(ShowsNothing());
    std::optional<TProcess> playing(Mpv(bus, FFolder, "cjk.flac"));
    EXPECT_TRUE(Shows([](const auto& p) {
        return p && p->Artist == "坂本龍一" && p->Title == "戦場のメリークリスマス" && p->Playing && p->Player == "mpv";
    })) << Said();
    // Paused, a later one is not followed over the one that plays.
    TProcess paused(Mpv(bus, FFolder, "ascii.flac", true));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(FBoard.Read().Playing->Title, "戦場のメリークリスマス");
    playing->Signal(SIGTERM);
    playing->Wait(kPatience);
    playing.reset();
    EXPECT_TRUE(Shows([](const auto& p) { return p && p->Title == "Blue in Green" && !p->Playing; })) << Said();
    paused.Signal(SIGTERM);
    paused.Wait(kPatience);
    EXPECT_TRUE(ShowsNothing());
    TProcess again(Mpv(bus, FFolder, "ascii.flac"));
    EXPECT_TRUE(Shows([](const auto& p) { return p && p->Title == "Blue in Green" && p->Playing; })) << Said();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A track's items as shairport-sync writes them to its pipe.
std::string Track(const std::string& artist, const std::string& title) {
    return ShairportItem("ssnc", "mdst") + ShairportItem("core", "asar", artist) +
           ShairportItem("core", "minm", title) + ShairportItem("ssnc", "mden");
}

// The items a pipe brings, in any pieces, whatever comes between them.
TEST(ShairportItems, TakesWholeItemsAlone) {
    const std::string title = ShairportItem("core", "minm", "Группа крови");
    const std::string art = ShairportItem("ssnc", "PICT", std::string(live::TShairportItems::kMaxItem, 'x'));
    const struct {
        const char* Name;
        std::string Bytes;
        std::vector<std::string> Taken;  // each item's code and data
    } cases[] = {
        {"an item", title, {"minm Группа крови"}},
        {"one without data", ShairportItem("ssnc", "pbeg"), {"pbeg "}},
        {"junk around items",
         "junk<it" + title + "<item>junk</item>" + ShairportItem("ssnc", "pend") + "<ite",
         {"minm Группа крови", "pend "}},
        {"one cut short by the next", title.substr(0, 40) + title, {"minm Группа крови"}},
        {"data not as long as it says",
         "<item><type>636f7265</type><code>6d696e6d</code><length>3</length>\n<data "
         "encoding=\"base64\">\nYWJjZA==</data></item>" +
             title,
         {"minm Группа крови"}},
        {"data that is not Base64",
         "<item><type>636f7265</type><code>6d696e6d</code><length>3</length>\n<data "
         "encoding=\"base64\">\n#$%</data></item>",
         {}},
        {"a code that is not hexadecimal",
         "<item><type>636f7265</type><code>6d69zz6d</code><length>0</length></item>",
         {}},
        {"cover art longer than any word", art + title, {"minm Группа крови"}},
    };
    for (const auto& c : cases) {
        // Whole, and a byte at a time.
        for (const size_t piece : {c.Bytes.size(), size_t{1}}) {
            std::vector<std::string> taken;
            live::TShairportItems items([&](const live::TShairportItem& item) {
                std::string code(4, ' ');
                for (int i = 0; i < 4; ++i) code[i] = static_cast<char>(item.Code >> (24 - 8 * i));
                taken.push_back(code + " " + item.Data);
            });
            for (size_t at = 0; at < c.Bytes.size(); at += piece)
                items.Feed(std::string_view(c.Bytes).substr(at, piece));
            EXPECT_EQ(taken, c.Taken) << c.Name << " in pieces of " << piece;
        }
    }
}

// shairport-sync's pipe: a track's tags shown as a session plays and pauses;
// the pipe closed (shairport-sync stopped), nothing; written again, it is
// followed again.
TEST_F(NowPlayingThread, FollowsShairportSyncsPipe) {
    const std::string pipe = FFolder / "metadata";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    live::TTitleChoice choice = Nowhere();
    choice.ShairportPipe = pipe;
    ASSERT_EQ(unsetenv("DBUS_SESSION_BUS_ADDRESS"), 0);
    Follow(choice);
    for (int session = 0; session < 2; ++session) {
        // Opened once the thread reads it, as shairport-sync does.
        host::TDescriptor writer;
        ASSERT_TRUE(WaitFor([&] {
            writer.Reset(open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            return static_cast<bool>(writer);
        }));
        const auto write = [&](const std::string& bytes) {
            ASSERT_EQ(::write(writer.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        };
        write(ShairportItem("ssnc", "pbeg") + Track("Кино", "Группа крови") +
              ShairportItem("ssnc", "prgr", "1000/442000/9000000"));
        EXPECT_TRUE(Shows([](const auto& p) {
            return p && p->Artist == "Кино" && p->Title == "Группа крови" && p->Playing && p->Player == "AirPlay" &&
                   p->Elapsed.count() == 10.0;
        })) << Said();
        write(ShairportItem("ssnc", "pfls"));
        EXPECT_TRUE(Shows([](const auto& p) { return p && !p->Playing; }));
        // A line break, and bytes that are not UTF-8 (a lone continuation, a
        // surrogate, an overlong slash, one cut short at the end), shown safely.
        write(ShairportItem("ssnc", "prsm") +
              Track("坂本龍一", "戦場の\nメリー\x80クリ\xed\xa0\x80スマ\xc0\xafス\xe3\x82"));
        EXPECT_TRUE(Shows([](const auto& p) {
            return p && p->Title == "戦場の メリー\uFFFDクリ\uFFFD\uFFFD\uFFFDスマ\uFFFD\uFFFDス\uFFFD\uFFFD" &&
                   p->Playing;
        })) << (FBoard.Read().Playing ? FBoard.Read().Playing->Title : "nothing");
        writer.Reset();
        EXPECT_TRUE(ShowsNothing());
    }
}

}  // namespace
}  // namespace bvm::test
