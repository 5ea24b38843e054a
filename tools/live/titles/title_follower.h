#pragma once
// One kind of player the live meter learns what is playing from (MPD, a
// desktop player through MPRIS, shairport-sync's pipe), behind one
// interface that the title thread waits on beside the others: a descriptor
// to wait for, a time to be called by all the same (to try again), and what
// the player plays. Each keeps to itself: it connects when it can, goes
// quiet when its player goes away, tries again on a calm schedule and says
// each new trouble once.

#include <poll.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "tools/live/titles/now_playing.h"

namespace bvm::live {

using TTitleClock = TNowPlaying::TClock;
using TTitleSay = std::function<void(const std::string&)>;

// A player that went away, or never came, is looked for again this often:
// seldom enough to cost nothing, soon enough that it comes back by itself.
inline constexpr auto kTitleRetry = std::chrono::seconds(2);
inline constexpr char kTitleRetrying[] = "looking again every 2 seconds";

class TTitleFollower {
public:
    virtual ~TTitleFollower() = default;
    // What to wait for: a descriptor and its events; -1 while it waits to try again.
    virtual pollfd Wait() const = 0;
    // When to be stepped even without a word on the descriptor; max: never.
    virtual TTitleClock::time_point Due() const = 0;
    // Its descriptor is ready or it is due: reads what there is, connects
    // again, or gives up for a while. Never raises.
    virtual void Step(TTitleClock::time_point now) = 0;
    // What its player plays; nothing where it plays nothing or is not there.
    virtual std::optional<TNowPlaying> Playing() const = 0;
};

// Says a trouble once, however often it comes back, and that it has passed.
class TSayOnce {
public:
    explicit TSayOnce(TTitleSay say) : FSay(std::move(say)) {}
    void Say(const std::string& line) {
        if (line == FLast) return;
        FLast = line;
        if (FSay) FSay(line);
    }
    // The next trouble is said even if it is the last one again.
    void Clear() { FLast.clear(); }

private:
    TTitleSay FSay;
    std::string FLast;
};

// Of several players, the one whose words are shown: the one that began to
// play last, else, with none playing, the one that told of a track last.
class TPlayerChoice {
public:
    void Update(const std::string& player, const std::optional<TNowPlaying>& playing, TTitleClock::time_point now);
    void Forget(const std::string& player);
    std::optional<TNowPlaying> Chosen() const;

private:
    struct TPlayer {
        std::string Name;
        std::optional<TNowPlaying> Playing;
        TTitleClock::time_point Began;  // when it last began to play, or changed track while playing
        TTitleClock::time_point Told;   // when it last said anything new
    };
    std::vector<TPlayer> FPlayers;
};

}  // namespace bvm::live
