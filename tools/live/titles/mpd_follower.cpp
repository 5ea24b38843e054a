#include "tools/live/titles/mpd_follower.h"

#include <mpd/client.h>

#include "tools/host/command_line.h"

namespace bvm::live {
namespace {

constexpr char kPlayer[] = "MPD";
// How long an answer of MPD may take, and a connection to it: a network's
// MPD that does not answer in this long is as good as gone.
constexpr unsigned kTimeoutMs = 3000;
constexpr unsigned kMaxPort = 65535;

struct TFreeConnection {
    void operator()(mpd_connection* connection) const { mpd_connection_free(connection); }
};
using TConnection = std::unique_ptr<mpd_connection, TFreeConnection>;
struct TFreeStatus {
    void operator()(mpd_status* status) const { mpd_status_free(status); }
};
struct TFreeSong {
    void operator()(mpd_song* song) const { mpd_song_free(song); }
};

TConnection Connect(const TMpdAddress& address) {
    return TConnection(
        mpd_connection_new(address.Host.empty() ? nullptr : address.Host.c_str(), address.Port, kTimeoutMs));
}

// The connection's trouble in MPD's words; empty if there is none.
std::string Trouble(mpd_connection* connection) {
    if (!connection) return "out of memory";
    if (mpd_connection_get_error(connection) == MPD_ERROR_SUCCESS) return "";
    const char* message = mpd_connection_get_error_message(connection);
    return message ? message : "no answer";
}

// Where it reached MPD, or tried to, for the user.
std::string Where(mpd_connection* connection, const TMpdAddress& address) {
    const mpd_settings* settings = connection ? mpd_connection_get_settings(connection) : nullptr;
    const char* host = settings ? mpd_settings_get_host(settings) : nullptr;
    std::string where = host ? host : address.Host;
    if (settings && !where.starts_with('/') && !where.starts_with('@'))
        where += ":" + std::to_string(mpd_settings_get_port(settings));
    return where;
}

std::string Tag(const mpd_song* song, mpd_tag_type type) {
    const char* value = mpd_song_get_tag(song, type, 0);
    return value ? value : "";
}

// What MPD plays, read as one answer; nothing where it is stopped.
// Raises nothing: trouble stays on the connection for the caller.
std::optional<TNowPlaying> Read(mpd_connection* connection) {
    // libmpdclient wants no call on a connection in trouble: each stops at the first.
    if (!mpd_command_list_begin(connection, true) || !mpd_send_status(connection) ||
        !mpd_send_current_song(connection) || !mpd_command_list_end(connection))
        return std::nullopt;
    const std::unique_ptr<mpd_status, TFreeStatus> status(mpd_recv_status(connection));
    if (!status || !mpd_response_next(connection)) return std::nullopt;
    const TTitleClock::time_point now = TTitleClock::now();
    // None where the queue is empty.
    const std::unique_ptr<mpd_song, TFreeSong> song(mpd_recv_song(connection));
    if (!Trouble(connection).empty() || !mpd_response_finish(connection)) return std::nullopt;
    const mpd_state state = mpd_status_get_state(status.get());
    if (!song || (state != MPD_STATE_PLAY && state != MPD_STATE_PAUSE)) return std::nullopt;
    TNowPlaying playing;
    playing.Artist = Tag(song.get(), MPD_TAG_ARTIST);
    playing.Title = Tag(song.get(), MPD_TAG_TITLE);
    // A radio's name, else the file's own name, without its folder.
    if (playing.Title.empty()) playing.Title = Tag(song.get(), MPD_TAG_NAME);
    if (playing.Title.empty()) {
        const std::string uri = mpd_song_get_uri(song.get());
        playing.Title = uri.find("://") != std::string::npos ? uri : uri.substr(uri.find_last_of('/') + 1);
    }
    playing.Elapsed = std::chrono::milliseconds(mpd_status_get_elapsed_ms(status.get()));
    playing.Since = now;
    playing.Playing = state == MPD_STATE_PLAY;
    playing.Player = kPlayer;
    return playing;
}

class TMpdFollower final : public TTitleFollower {
public:
    TMpdFollower(const TMpdAddress& address, bool named, TTitleSay say)
        : FAddress(address), FNamed(named), FSay(std::move(say)) {}

    pollfd Wait() const override { return {FConnection ? mpd_connection_get_fd(FConnection.get()) : -1, POLLIN, 0}; }
    TTitleClock::time_point Due() const override { return FConnection ? TTitleClock::time_point::max() : FRetry; }
    void Step(TTitleClock::time_point now) override {
        if (!FConnection) {
            Open(now);
            return;
        }
        // MPD ended the wait: something changed, or it went away.
        mpd_recv_idle(FConnection.get(), false);
        if (Trouble(FConnection.get()).empty()) {
            Refresh(now);
        } else {
            Lost(now);
        }
    }
    std::optional<TNowPlaying> Playing() const override { return FPlaying; }

private:
    void Open(TTitleClock::time_point now) {
        FConnection = Connect(FAddress);
        if (const std::string trouble = Trouble(FConnection.get()); !trouble.empty()) {
            // Not there from the start, and not asked for: nothing to say.
            if (FNamed || FWasThere)
                FSay.Say("titles: MPD at " + Where(FConnection.get(), FAddress) + ": " + trouble + "; " +
                         kTitleRetrying);
            Lose(now);
            return;
        }
        Refresh(now);
    }

    // Reads what plays and waits for the next change.
    void Refresh(TTitleClock::time_point now) {
        std::optional<TNowPlaying> playing = Read(FConnection.get());
        if (!Trouble(FConnection.get()).empty() ||
            !mpd_send_idle_mask(FConnection.get(), static_cast<mpd_idle>(MPD_IDLE_PLAYER | MPD_IDLE_QUEUE))) {
            Lost(now);
            return;
        }
        if (!FFollowing) {
            FFollowing = FWasThere = true;
            FSay.Clear();
            FSay.Say("titles: following MPD at " + Where(FConnection.get(), FAddress));
        }
        FPlaying = std::move(playing);
    }

    // Trouble on a connection: one that was followed went away; one that
    // never answered (a password refused) is said once however often it
    // is tried again.
    void Lost(TTitleClock::time_point now) {
        const std::string where = Where(FConnection.get(), FAddress);
        const std::string trouble = Trouble(FConnection.get());
        if (FFollowing) {
            FSay.Clear();
            FSay.Say("titles: MPD at " + where + " went away: " + trouble + "; " + kTitleRetrying);
        } else {
            FSay.Say("titles: MPD at " + where + ": " + trouble + "; " + kTitleRetrying);
        }
        FFollowing = false;
        Lose(now);
    }

    void Lose(TTitleClock::time_point now) {
        FConnection.reset();
        FPlaying.reset();
        FRetry = now + kTitleRetry;
    }

    TMpdAddress FAddress;
    bool FNamed;
    bool FWasThere = false;  // followed once: its going away and its trouble since are said
    bool FFollowing = false;
    TSayOnce FSay;
    TConnection FConnection;
    TTitleClock::time_point FRetry{};
    std::optional<TNowPlaying> FPlaying;
};

}  // namespace

TMpdAddress ParseMpdAddress(const std::string& text) {
    const auto wrong = [&] {
        return host::TUsageError("--mpd wants HOST, HOST:PORT, [ADDRESS]:PORT or the path of MPD's socket, not '" +
                                 text + "'");
    };
    if (text.empty()) throw wrong();
    if (text.starts_with('/') || text.starts_with('@')) return {text, 0};
    std::string host = text, port;
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close == std::string::npos || close == 1) throw wrong();
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') throw wrong();
            port = text.substr(close + 2);
            if (port.empty()) throw wrong();
        }
    } else if (const size_t colon = text.find(':'); colon != std::string::npos) {
        // More than one colon: an IPv6 address without a port.
        if (text.find(':', colon + 1) == std::string::npos) {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
            if (host.empty() || port.empty()) throw wrong();
        }
    }
    return {host, port.empty() ? 0u : static_cast<unsigned>(host::ParseInteger("--mpd", port, 1, kMaxPort))};
}

std::unique_ptr<TTitleFollower> FollowMpd(const TMpdAddress& address, bool named, TTitleSay say) {
    return std::make_unique<TMpdFollower>(address, named, std::move(say));
}

std::string DescribeMpd(const TMpdAddress& address) {
    const TConnection connection = Connect(address);
    const std::string where = Where(connection.get(), address);
    if (const std::string trouble = Trouble(connection.get()); !trouble.empty())
        return "MPD at " + where + ": not there: " + trouble;
    const std::optional<TNowPlaying> playing = Read(connection.get());
    if (const std::string trouble = Trouble(connection.get()); !trouble.empty())
        return "MPD at " + where + ": does not answer: " + trouble;
    if (!playing) return "MPD at " + where + ": there, playing nothing";
    return "MPD at " + where + ": there, " + (playing->Playing ? "playing " : "paused on ") +
           (playing->Artist.empty() ? "" : playing->Artist + " - ") + playing->Title;
}

}  // namespace bvm::live
