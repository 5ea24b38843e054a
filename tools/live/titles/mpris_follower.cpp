/*
 * Follows the MPRIS media players on the session bus through sd-bus. Opening the bus first adds
 * matches for PropertiesChanged, Seeked and NameOwnerChanged, then lists the names under kPrefix
 * and reads each player with GetAll. From then on the callbacks only queue a player's well-known
 * name in FToRead, and Step reads the queued ones once sd_bus_process has nothing left. FOwners
 * maps the unique name that signals come from to the well-known name that is read, and FChoice
 * keeps what each player said for Playing. Trouble on the bus drops all of this and tries again
 * kTitleRetry later.
 */
#include "tools/live/titles/mpris_follower.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace bvm::live {
namespace {

// The start of every player's well-known name; ListPlayers keeps only names that begin with it,
// and PlayerName cuts exactly its length off.
constexpr char kPrefix[] = "org.mpris.MediaPlayer2.";
constexpr char kPath[] = "/org/mpris/MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
// A player that does not answer in this long is as good as gone; the bus
// waits no longer on its behalf.
constexpr uint64_t kCallTimeoutUs = 1'000'000;

struct TUnrefBus {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using TBus = std::unique_ptr<sd_bus, TUnrefBus>;
struct TUnrefMessage {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using TMessage = std::unique_ptr<sd_bus_message, TUnrefMessage>;
struct TUnrefSlot {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using TSlot = std::unique_ptr<sd_bus_slot, TUnrefSlot>;

// sd-bus gives errors as negative errno values, so -ENOENT becomes strerror(ENOENT).
std::string Error(int negativeErrno) { return std::strerror(-negativeErrno); }

// The session bus, or why there is none.
TBus OpenBus(std::string& trouble) {
    sd_bus* bus = nullptr;
    // No session bus, told in words of its own, apart from any other failure to reach one.
    if (const int r = sd_bus_open_user(&bus); r < 0) {
        trouble =
            r == -ENOMEDIUM ? "no session bus (DBUS_SESSION_BUS_ADDRESS names none)" : "no session bus: " + Error(r);
        return nullptr;
    }
    return TBus(bus);
}

// Reads a variant holding a string or an array of strings, joined.
int ReadText(sd_bus_message* message, const char* contents, std::string& text) {
    // An object path ("o") is read like a string, with its type letter passed on. The value stays
    // the message's and is copied; on failure `text` keeps what it held.
    if (std::strcmp(contents, "s") == 0 || std::strcmp(contents, "o") == 0) {
        const char* value = nullptr;
        const int r = sd_bus_message_read_basic(message, contents[0], &value);
        if (r >= 0 && value) text = value;
        return r;
    }
    // An artist list such as ["A", "B"] becomes "A, B". Each string and the array come from malloc
    // and are freed here.
    if (std::strcmp(contents, "as") == 0) {
        char** values = nullptr;
        const int r = sd_bus_message_read_strv(message, &values);
        if (r < 0) return r;
        text.clear();
        for (char** value = values; value && *value; ++value) {
            text += (text.empty() ? "" : ", ") + std::string(*value);
            free(*value);
        }
        free(values);
        return r;
    }
    // Any other type is skipped, not read, so the caller's walk through the message stays in step,
    // and `text` stays as it was.
    return sd_bus_message_skip(message, contents);
}

// What a player said of itself.
struct TPlayerState {
    std::string Title, Artist, Url;
    std::string Status;  // Playing, Paused or Stopped
    int64_t PositionUs = 0;
    TTitleClock::time_point Since;

    // Only Playing or Paused gives a title; a player with neither title nor artist nor file name
    // gives none.
    std::optional<TNowPlaying> Playing() const {
        if (Status != "Playing" && Status != "Paused") return std::nullopt;
        TNowPlaying playing;
        playing.Artist = Artist;
        playing.Title = Title;
        // A file's name where it names no title.
        if (playing.Title.empty() && !Url.empty()) playing.Title = Url.substr(Url.find_last_of('/') + 1);
        if (playing.Title.empty() && playing.Artist.empty()) return std::nullopt;
        playing.Elapsed = std::chrono::microseconds(PositionUs);
        playing.Since = Since;
        playing.Playing = Status == "Playing";
        return playing;
    }
};

// An a{sv} of Metadata or of the player's properties, into `state`.
int ReadDictionary(sd_bus_message* message, TPlayerState& state, bool metadata) {
    // `metadata` false reads GetAll's properties; true reads the Metadata map nested in them.
    int r = sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0) return r;
    // Entering returns 0 at the end of the array, which ends the loop with r = 0, and a negative
    // value on error.
    while ((r = sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &key)) < 0) return r;
        const char* contents = nullptr;
        if ((r = sd_bus_message_peek_type(message, nullptr, &contents)) < 0) return r;
        // The value is a variant; its type, peeked first, picks how it is read.
        if ((r = sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents)) < 0) return r;
        const std::string name = key;
        if (metadata && name == "xesam:title") {
            r = ReadText(message, contents, state.Title);
        } else if (metadata && name == "xesam:artist") {
            r = ReadText(message, contents, state.Artist);
        } else if (metadata && name == "xesam:url") {
            r = ReadText(message, contents, state.Url);
        } else if (!metadata && name == "Metadata" && std::strcmp(contents, "a{sv}") == 0) {
            // Fields the new Metadata leaves out must not keep the last track's values.
            state.Title.clear();
            state.Artist.clear();
            state.Url.clear();
            r = ReadDictionary(message, state, true);
        } else if (!metadata && name == "PlaybackStatus") {
            r = ReadText(message, contents, state.Status);
        } else if (!metadata && name == "Position" && std::strcmp(contents, "x") == 0) {
            r = sd_bus_message_read_basic(message, SD_BUS_TYPE_INT64, &state.PositionUs);
        } else {
            r = sd_bus_message_skip(message, contents);
        }
        if (r < 0) return r;
        // Two exits: the variant, then the dict entry.
        if ((r = sd_bus_message_exit_container(message)) < 0) return r;
        if ((r = sd_bus_message_exit_container(message)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(message);
}

// What the user knows a player by.
std::string PlayerName(const std::string& busName) {
    // "org.mpris.MediaPlayer2.mpv.instance1234" gives "mpv".
    const std::string name = busName.substr(std::strlen(kPrefix));
    return name.substr(0, name.find('.'));
}

// The well-known names of the players on the bus.
std::vector<std::string> ListPlayers(sd_bus* bus, std::string& trouble) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::vector<std::string> players;
    const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "ListNames", &error, &reply, "");
    // Owns the reply on either path; on failure it is null.
    const TMessage owned(reply);
    if (r < 0) {
        // The bus's own message if it gave one, else the errno's words.
        trouble = error.message ? error.message : Error(r);
        sd_bus_error_free(&error);
        return players;
    }
    char** names = nullptr;
    // An unreadable answer gives no players and no trouble.
    if (sd_bus_message_read_strv(reply, &names) < 0) return players;
    for (char** name = names; name && *name; ++name) {
        if (std::strncmp(*name, kPrefix, std::strlen(kPrefix)) == 0) players.emplace_back(*name);
        free(*name);
    }
    free(names);
    return players;
}

class TMprisFollower final : public TTitleFollower {
public:
    explicit TMprisFollower(TTitleSay say) : FSay(std::move(say)) {}

    pollfd Wait() const override {
        // No bus: a negative descriptor, which poll ignores, so only Due's retry wakes the
        // follower.
        if (!FBus) return {-1, 0, 0};
        const int events = sd_bus_get_events(FBus.get());
        // The events sd-bus wants; POLLIN where it cannot say.
        return {sd_bus_get_fd(FBus.get()), static_cast<short>(events < 0 ? POLLIN : events), 0};
    }
    TTitleClock::time_point Due() const override {
        if (!FBus) return FRetry;
        uint64_t us = 0;
        // UINT64_MAX: sd-bus waits on nothing, so no deadline.
        if (sd_bus_get_timeout(FBus.get(), &us) < 0 || us == UINT64_MAX) return TTitleClock::time_point::max();
        // sd-bus's times are CLOCK_MONOTONIC's, as the steady clock's here.
        return TTitleClock::time_point(std::chrono::microseconds(us));
    }
    void Step(TTitleClock::time_point now) override {
        if (!FBus) {
            Open(now);
            if (!FBus) return;
        }
        // Players told of by signals are read out of the bus's callbacks;
        // signals that came while they answered are taken then too, so that
        // none waits in sd-bus's queue for the descriptor to wake the thread.
        for (;;) {
            int r = 0;
            // Each call handles one message and returns more than 0 while it did work, 0 when the
            // queue is empty.
            while ((r = sd_bus_process(FBus.get(), nullptr)) > 0) {
            }
            if (r < 0) {
                // Everything is dropped; Open says nothing on its first failures unless the bus
                // was reached before.
                FSay.Clear();
                FSay.Say("titles: the session bus went away: " + Error(r) + "; " + kTitleRetrying);
                Lose(now);
                return;
            }
            if (FToRead.empty()) return;
            // Taken out before reading, so what processing queues next starts a fresh list.
            std::vector<std::string> names = std::exchange(FToRead, {});
            std::ranges::sort(names);
            // A player that sent, say, PropertiesChanged and Seeked together is read once.
            names.erase(std::unique(names.begin(), names.end()), names.end());
            for (const std::string& name : names) Read(name, now);
        }
    }
    std::optional<TNowPlaying> Playing() const override { return FChoice.Chosen(); }

private:
    void Open(TTitleClock::time_point now) {
        std::string trouble;
        FBus = OpenBus(trouble);
        // A player that hangs holds each GetAll up at most this long.
        if (FBus) sd_bus_set_method_call_timeout(FBus.get(), kCallTimeoutUs);
        sd_bus_slot* changed = nullptr;
        sd_bus_slot* seeked = nullptr;
        sd_bus_slot* owners = nullptr;
        // -1 stands only for "no bus": OpenBus has set `trouble`, and the listing below is
        // skipped.
        int r = FBus ? 0 : -1;
        if (FBus) {
            // Signals of any player's properties and seeking, and of players coming and going.
            r = sd_bus_add_match(FBus.get(), &changed,
                                 "type='signal',interface='org.freedesktop.DBus.Properties',"
                                 "member='PropertiesChanged',path='/org/mpris/MediaPlayer2'",
                                 &TMprisFollower::Changed, this);
            if (r >= 0)
                r = sd_bus_add_match(FBus.get(), &seeked,
                                     "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked',"
                                     "path='/org/mpris/MediaPlayer2'",
                                     &TMprisFollower::Changed, this);
            if (r >= 0)
                r = sd_bus_add_match(FBus.get(), &owners,
                                     "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
                                     "arg0namespace='org.mpris.MediaPlayer2'",
                                     &TMprisFollower::OwnerChanged, this);
            if (r < 0) trouble = "cannot follow the session bus: " + Error(r);
        }
        // The slots are kept so that the matches last as long as the bus; a failed one is stored
        // as null.
        FSlots.clear();
        FSlots.emplace_back(changed);
        FSlots.emplace_back(seeked);
        FSlots.emplace_back(owners);
        std::vector<std::string> players;
        if (r >= 0) players = ListPlayers(FBus.get(), trouble);
        if (!trouble.empty()) {
            // Not there from the start: a box without a desktop has no session bus.
            if (FWasThere) FSay.Say("titles: " + trouble + "; " + kTitleRetrying);
            Lose(now);
            return;
        }
        FWasThere = true;
        FSay.Clear();
        for (const std::string& player : players) Read(player, now);
    }

    void Lose(TTitleClock::time_point now) {
        // The slots go before the bus they were made on.
        FSlots.clear();
        FBus.reset();
        FOwners.clear();
        FToRead.clear();
        // No player is shown while there is no bus.
        FChoice = {};
        FRetry = now + kTitleRetry;
    }

    // Reads every property of a player's (by its well-known name) again.
    void Read(const std::string& name, TTitleClock::time_point now) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(FBus.get(), name.c_str(), kPath, kProperties, "GetAll", &error, &reply, "s",
                                   kPlayerInterface);
        // Only r is used; the error's text is freed at once.
        sd_bus_error_free(&error);
        const TMessage owned(reply);
        TPlayerState state;
        // The position in the reply is taken as of now, just after it came.
        state.Since = TTitleClock::now();
        if (r >= 0) r = ReadDictionary(reply, state, false);
        // Its signals come from its unique name, which answered.
        if (const char* owner = r >= 0 ? sd_bus_message_get_sender(reply) : nullptr) FOwners[owner] = name;
        // One that does not answer as a player is not one.
        std::optional<TNowPlaying> playing = r >= 0 ? state.Playing() : std::nullopt;
        // Its name without the instance a second one adds (mpv.instance1234).
        if (playing) playing->Player = PlayerName(name);
        // A player that gave nothing is told as not playing, which keeps it from being chosen.
        FChoice.Update(name, playing, now);
    }

    // Queues a read only for senders already known by their unique name; signals from others are
    // dropped.
    static int Changed(sd_bus_message* message, void* self, sd_bus_error*) {
        auto& follower = *static_cast<TMprisFollower*>(self);
        const char* sender = sd_bus_message_get_sender(message);
        if (const auto found = sender ? follower.FOwners.find(sender) : follower.FOwners.end();
            found != follower.FOwners.end())
            follower.FToRead.push_back(found->second);
        // The message itself is not read: Step reads the whole player again.
        return 0;
    }

    static int OwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
        auto& follower = *static_cast<TMprisFollower*>(self);
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        // The name, its owner before and its owner after; an empty owner means none.
        if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return 0;
        if (before && *before) follower.FOwners.erase(before);
        if (after && *after) {
            // A new owner, or a player that started: signals will now come from `after`.
            follower.FOwners[after] = name;
            follower.FToRead.push_back(name);
        } else {
            // No owner after: the player left the bus.
            follower.FChoice.Forget(name);
        }
        return 0;
    }

    TSayOnce FSay;
    bool FWasThere = false;
    TBus FBus;
    std::vector<TSlot> FSlots;
    TTitleClock::time_point FRetry{};
    std::map<std::string, std::string> FOwners;  // a player's unique name on the bus, to its well-known one
    // Well-known names told of by signals and not yet read; may repeat.
    std::vector<std::string> FToRead;
    TPlayerChoice FChoice;
};

}  // namespace

std::unique_ptr<TTitleFollower> FollowMpris(TTitleSay say) { return std::make_unique<TMprisFollower>(std::move(say)); }

// Opens a bus of its own and lists the players by the names the user knows them by, or says why
// there is no bus.
std::string DescribeMpris() {
    std::string trouble;
    const TBus bus = OpenBus(trouble);
    std::vector<std::string> players;
    if (bus) players = ListPlayers(bus.get(), trouble);
    if (!trouble.empty()) return "MPRIS players on the session bus: not there: " + trouble;
    std::string text = "MPRIS players on the session bus:";
    if (players.empty()) return text + " none now";
    for (const std::string& player : players) text += " " + PlayerName(player);
    return text;
}

}  // namespace bvm::live
