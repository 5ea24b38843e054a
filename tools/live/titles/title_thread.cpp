#include "tools/live/titles/title_thread.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <system_error>

namespace bvm::live {
namespace {

// Players say where a track stands whenever anything changes (MPD after
// each of its events, an MPRIS player after each signal): what they say
// within this of where it stands by the clock is no news, and the board,
// which the screen redraws its text for and the stream sends on, is left as
// it is.
constexpr std::chrono::duration<double> kElapsedNews{0.5};
// Between tracks a player may say for a moment that nothing plays, as MPD
// does while a client replaces its queue (cleared, filled, played): that
// is published only once it has lasted this long, so that neither the
// strip nor the served page blanks between one track and the next, while a
// player that quit still empties both within a second.
constexpr auto kHoldBetweenTracks = std::chrono::milliseconds(500);

bool SameNews(const std::optional<TNowPlaying>& shown, const std::optional<TNowPlaying>& told,
              TTitleClock::time_point now) {
    if (!shown || !told) return !shown && !told;
    return shown->Artist == told->Artist && shown->Title == told->Title && shown->Playing == told->Playing &&
           shown->Player == told->Player &&
           std::chrono::abs(shown->ElapsedAt(now) - told->ElapsedAt(now)) < kElapsedNews;
}

}  // namespace

TTitleThread::TTitleThread(const TTitleChoice& choice, TNowPlayingBoard& board, TTitleSay say)
    : FBoard(board), FSay(say), FFollowers(FollowPlayers(choice, say)), FStop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!FStop) throw std::system_error(errno, std::generic_category(), "cannot make an event descriptor");
    FThread = std::thread([this] { Run(); });
}

TTitleThread::~TTitleThread() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(FStop.Get(), &one, sizeof one);
    FThread.join();
}

void TTitleThread::Run() {
    try {
        TPlayerChoice choice;
        std::optional<TNowPlaying> shown;
        // When a "nothing plays" still held back is due to be published.
        std::optional<TTitleClock::time_point> gone;
        std::vector<pollfd> waits;
        for (;;) {
            waits.assign(1, pollfd{FStop.Get(), POLLIN, 0});
            TTitleClock::time_point due = TTitleClock::time_point::max();
            for (const auto& follower : FFollowers) {
                waits.push_back(follower->Wait());
                due = std::min(due, follower->Due());
            }
            if (gone) due = std::min(due, *gone);
            const TTitleClock::time_point before = TTitleClock::now();
            const int timeout = due == TTitleClock::time_point::max()
                                    ? -1
                                    : static_cast<int>(std::max<int64_t>(
                                          0, std::chrono::ceil<std::chrono::milliseconds>(due - before).count()));
            if (poll(waits.data(), waits.size(), timeout) < 0 && errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "cannot wait for the players");
            if (waits[0].revents != 0) return;
            const TTitleClock::time_point now = TTitleClock::now();
            for (size_t i = 0; i < FFollowers.size(); ++i) {
                TTitleFollower& follower = *FFollowers[i];
                if (waits[i + 1].revents == 0 && now < follower.Due()) continue;
                follower.Step(now);
                choice.Update(std::to_string(i), follower.Playing(), now);
            }
            std::optional<TNowPlaying> chosen = choice.Chosen();
            if (chosen || !shown)
                gone.reset();
            else if (!gone)
                gone = now + kHoldBetweenTracks;
            if (gone && now < *gone) continue;
            gone.reset();
            if (!SameNews(shown, chosen, now)) {
                shown = std::move(chosen);
                FBoard.Publish(shown);
            }
        }
    } catch (const std::exception& e) {
        // The meter goes on without titles.
        FBoard.Publish(std::nullopt);
        if (FSay) FSay(std::string("stopped following the players: ") + e.what());
    }
}

}  // namespace bvm::live
