/*
 * Keeps one record per player name in the order the names are first updated. Update stamps when
 * each player began to play and when it last said something new, and Chosen picks among them.
 */
#include "tools/live/titles/title_follower.h"

#include <algorithm>

namespace bvm::live {

void TPlayerChoice::Update(const std::string& player, const std::optional<TNowPlaying>& playing,
                           TTitleClock::time_point now) {
    auto found = std::ranges::find(FPlayers, player, &TPlayer::Name);
    // A new name starts with nothing played and both times at the clock's zero.
    if (found == FPlayers.end()) found = FPlayers.insert(FPlayers.end(), TPlayer{player, std::nullopt, {}, {}});
    const std::optional<TNowPlaying>& was = found->Playing;
    // An identical report changes nothing, not even Told.
    if (playing == was) return;
    const bool playingNow = playing && playing->Playing;
    const bool began =
        playingNow && (!was || !was->Playing || was->Title != playing->Title || was->Artist != playing->Artist);
    if (began) found->Began = now;
    // The elapsed time alone moving on (a seek) is no news of another track.
    if (!was || !playing || was->Title != playing->Title || was->Artist != playing->Artist ||
        was->Playing != playing->Playing)
        found->Told = now;
    found->Playing = playing;
}

void TPlayerChoice::Forget(const std::string& player) {
    std::erase_if(FPlayers, [&](const TPlayer& p) { return p.Name == player; });
}

// A playing player beats a paused one; among playing players the latest Began wins, among paused
// ones the latest Told. The comparison is strict, so a tie keeps the one first in the list.
std::optional<TNowPlaying> TPlayerChoice::Chosen() const {
    const TPlayer* chosen = nullptr;
    for (const TPlayer& player : FPlayers) {
        if (!player.Playing) continue;
        if (!chosen) {
            chosen = &player;
        } else if (player.Playing->Playing != chosen->Playing->Playing) {
            if (player.Playing->Playing) chosen = &player;
        } else if (player.Playing->Playing ? player.Began > chosen->Began : player.Told > chosen->Told) {
            chosen = &player;
        }
    }
    return chosen ? chosen->Playing : std::nullopt;
}

}  // namespace bvm::live
