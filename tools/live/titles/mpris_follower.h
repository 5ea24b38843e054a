#pragma once
// What desktop players play, through MPRIS on the session bus (sd-bus):
// every player that names itself org.mpris.MediaPlayer2.*, its Metadata
// (xesam:title, xesam:artist), PlaybackStatus and Position, read when it
// comes and again whenever it says a property changed or that it sought;
// the one that began to play last is followed. A player that quits is
// forgotten; a bus that goes away is looked for again.

#include <memory>
#include <string>

#include "tools/live/titles/title_follower.h"

namespace bvm::live {

std::unique_ptr<TTitleFollower> FollowMpris(TTitleSay say);

// For --list-sources: the players on the session bus, or why there is none.
std::string DescribeMpris();

}  // namespace bvm::live
