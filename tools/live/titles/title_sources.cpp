/*
 * Turns the command line's options into a TTitleChoice, builds one follower per kind of player
 * from it, and describes them for --list-sources. The title thread names each follower by its
 * index in the returned vector, so this order (MPD, MPRIS, shairport-sync) is also the order in
 * which TPlayerChoice breaks ties.
 */
#include "tools/live/titles/title_sources.h"

#include <cstdlib>

#include "tools/host/command_line.h"
#include "tools/live/titles/mpris_follower.h"
#include "tools/live/titles/shairport_follower.h"

namespace bvm::live {

TTitleChoice ParseTitleChoice(const std::optional<std::string>& mpd, const std::optional<std::string>& shairportPipe) {
    TTitleChoice choice;
    if (mpd) choice.Mpd = ParseMpdAddress(*mpd);
    const char* environment = std::getenv("MPD_HOST");
    // An empty MPD_HOST counts as not given.
    choice.MpdNamed = mpd || (environment && *environment);
    if (shairportPipe) {
        // An empty path is refused because an empty ShairportPipe already means the default pipe.
        if (shairportPipe->empty()) throw host::TUsageError("--shairport-pipe wants the path of a named pipe");
        choice.ShairportPipe = *shairportPipe;
    }
    return choice;
}

std::vector<std::unique_ptr<TTitleFollower>> FollowPlayers(const TTitleChoice& choice, TTitleSay say) {
    std::vector<std::unique_ptr<TTitleFollower>> followers;
    followers.push_back(FollowMpd(choice.Mpd, choice.MpdNamed, say));
    followers.push_back(FollowMpris(say));
    // The pipe counts as named only when a path was given, so a missing default pipe is never
    // said.
    followers.push_back(FollowShairport(choice.ShairportPipe.empty() ? kDefaultShairportPipe : choice.ShairportPipe,
                                        !choice.ShairportPipe.empty(), say));
    return followers;
}

std::string TitleSourceList(const TTitleChoice& choice) {
    return "What is playing, from every player that is there, the one that began to play last "
           "followed:\n  " +
           DescribeMpd(choice.Mpd) + " (--mpd HOST[:PORT], or MPD_HOST and MPD_PORT)\n  " + DescribeMpris() + "\n  " +
           DescribeShairport(choice.ShairportPipe.empty() ? kDefaultShairportPipe : choice.ShairportPipe) +
           " (--shairport-pipe PATH)\n";
}

}  // namespace bvm::live
