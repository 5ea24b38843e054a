#pragma once
// What MPD plays, through its protocol (libmpdclient): the current song's
// tags and where it stands, read again whenever MPD says in answer to
// `idle` that the player or the queue changed; never polled.

#include <memory>
#include <optional>
#include <string>

#include "tools/live/titles/title_follower.h"

namespace bvm::live {

// Where MPD is, as --mpd gives it: HOST, HOST:PORT, [IPv6]:PORT, or the
// path of its socket (an abstract one after @). Nothing: MPD_HOST and
// MPD_PORT, else libmpdclient's default (MPD's socket, then localhost:6600).
struct TMpdAddress {
    std::string Host;   // empty: as libmpdclient finds it
    unsigned Port = 0;  // 0: MPD_PORT or 6600
};

// Raises host::TUsageError naming --mpd.
TMpdAddress ParseMpdAddress(const std::string& text);

// `named`: the user asked for MPD (--mpd or MPD_HOST), so that it is said
// when it is not there, not only when it goes away.
std::unique_ptr<TTitleFollower> FollowMpd(const TMpdAddress& address, bool named, TTitleSay say);

// For --list-sources: whether MPD is there and what it plays, or why not.
std::string DescribeMpd(const TMpdAddress& address);

}  // namespace bvm::live
