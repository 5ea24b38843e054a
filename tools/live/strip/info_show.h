#pragma once
// What the fluorescent display shows, frame by frame: what the board says
// is playing, scrolled where it is too long, with the time into it; or the
// time of day. It draws only when what it shows changes, so that a still
// title and the clock between minutes cost the screen nothing.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/live/strip/vfd.h"
#include "tools/live/titles/now_playing.h"

namespace bvm::live {

class TInfoShow {
public:
    using TClock = std::chrono::steady_clock;
    using TSay = std::function<void(const std::string&)>;

    // `say` tells the user once where no font can be found: then the display stays dark.
    explicit TInfoShow(TSay say);
    ~TInfoShow();

    // Draws into `panel` what it shows at `now`: with `clock`, the time of
    // day; otherwise what `playing` says plays, or black where nothing
    // does. Returns the part of the panel it changed.
    TRect Frame(const TNowPlayingBoard::TRead& playing, bool clock, TClock::time_point now, TVfdImage& panel);
    // Whether what it shows moves by itself, frame by frame: a title
    // scrolling.
    bool Moving() const { return FMoving; }

private:
    const TVfd* Vfd();

    TSay FSay;
    std::unique_ptr<TVfd> FVfd;
    bool FNoFont = false;
    // What is shown, to tell a change: the board's count of changes and
    // when the text came, what was drawn, at what size.
    uint64_t FChanges = UINT64_MAX;
    TClock::time_point FSince;
    std::optional<TStripText> FText;
    int64_t FScroll = -1;
    std::optional<int64_t> FMinute;
    TSize FSize;
    uint64_t FGeneration = 0;
    std::vector<uint8_t> FShown;  // the dots the panel holds, as the renderer keeps them
    bool FClock = false;
    bool FMoving = false;
};

// The time of day where the system says the box is, as the clock shows it.
std::tm LocalTime(std::time_t time);

}  // namespace bvm::live
