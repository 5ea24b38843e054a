#pragma once
// Where the live meter learns what is playing: every kind of player it can
// find, at once, as the command line points it (--mpd, --shairport-pipe)
// or as each is found by default: MPD, desktop players through MPRIS, and
// shairport-sync's metadata pipe.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/live/titles/mpd_follower.h"
#include "tools/live/titles/title_follower.h"

namespace bvm::live {

struct TTitleChoice {
    TMpdAddress Mpd;            // as --mpd gives it; else MPD_HOST and MPD_PORT, else libmpdclient's default
    bool MpdNamed = false;      // --mpd or MPD_HOST given: said when it is not there
    std::string ShairportPipe;  // empty: shairport-sync's default
};

// --mpd's and --shairport-pipe's values, if given; MPD_HOST read from the
// environment. Raises host::TUsageError naming the option.
TTitleChoice ParseTitleChoice(const std::optional<std::string>& mpd, const std::optional<std::string>& shairportPipe);

std::vector<std::unique_ptr<TTitleFollower>> FollowPlayers(const TTitleChoice& choice, TTitleSay say);

// What --list-sources says of titles: each kind of player, and whether it
// is there and what it plays, or why not.
std::string TitleSourceList(const TTitleChoice& choice);

}  // namespace bvm::live
