#pragma once
// What is playing, as the player last told it, and the one place where it
// crosses from the thread that follows the player to the frame loop, which
// draws it and serves it. Safe to use from two threads.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace bvm::live {

struct TNowPlaying {
    using TClock = std::chrono::steady_clock;

    std::string Artist;  // UTF-8; empty where the track names none
    std::string Title;   // UTF-8; the file's name where the track has no tags
    // Where the track stood at `Since`; while `Playing`, it moves on in real
    // time from there, so that the elapsed time needs no word from the
    // player each second.
    std::chrono::duration<double> Elapsed{0};
    TClock::time_point Since;
    bool Playing = false;
    std::string Player;  // which player told it, for the user: "MPD", ...

    std::chrono::duration<double> ElapsedAt(TClock::time_point now) const {
        return Playing && now > Since ? Elapsed + std::chrono::duration<double>(now - Since) : Elapsed;
    }
    friend bool operator==(const TNowPlaying&, const TNowPlaying&) = default;
};

class TNowPlayingBoard {
public:
    // Nothing: no player is there, or it plays nothing.
    void Publish(std::optional<TNowPlaying> playing) {
        const std::lock_guard lock(FMutex);
        if (playing == FPlaying) return;
        FPlaying = std::move(playing);
        ++FChanges;
    }
    struct TRead {
        std::optional<TNowPlaying> Playing;
        uint64_t Changes = 0;  // how many changes so far: a reader keeps it to tell new from old
    };
    TRead Read() const {
        const std::lock_guard lock(FMutex);
        return {FPlaying, FChanges};
    }

private:
    mutable std::mutex FMutex;
    std::optional<TNowPlaying> FPlaying;
    uint64_t FChanges = 0;
};

}  // namespace bvm::live
