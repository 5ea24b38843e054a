#pragma once
// A graphic vacuum fluorescent display, drawn: a dot matrix behind dark
// glass, each dot glowing cyan-green when lit and faintly visible when not.
// What it shows beside the meter (the artist, the title and the time into
// the track) and over the whole screen in silence (the time and the date).
// Pure: the same text, time, scroll and size always give the same picture,
// so that what a screen shows can be compared with it.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rect.h"
#include "tools/live/strip/dot_font.h"

namespace bvm::live {

// A picture of the display: blue, green, red and an opaque alpha, top row first.
struct TVfdImage {
    TSize Size;
    std::vector<uint8_t> Pixels;
    // Counts the sizes it took: one who draws over what it drew before
    // knows by it that the image no longer holds that.
    uint64_t Generation = 0;
    int32_t Stride() const { return Size.Width * 4; }
    void Resize(TSize size);
};

// What the strip shows.
struct TStripText {
    std::string Artist;  // UTF-8; may be empty
    std::string Title;   // UTF-8: the title, or the file's name
    std::chrono::seconds Elapsed{0};
    friend bool operator==(const TStripText&, const TStripText&) = default;
};

// The time into a track as a player shows it: 0:07, 3:42, 1:02:03.
std::string ElapsedText(std::chrono::seconds elapsed);

class TVfd {
public:
    explicit TVfd(const std::vector<std::string>& fontPaths = DefaultFontPaths());
    ~TVfd();

    // The strip in an image of its size: one line, artist and title, then
    // the time, in a band wider than high; in one higher than wide, the
    // artist, the title and the time each on a line of its own. A line
    // longer than its room is shown `scroll` dot columns on, round and
    // round with a gap.
    void DrawStrip(const TStripText& text, int64_t scroll, TVfdImage& image) const;
    // The same picture, drawn over the one `shown` says the image holds
    // (drawn by this renderer; an empty `shown` says nothing), writing only
    // the dots that differ: a title moving by a column costs its changed
    // dots alone. Returns the part of the image that changed.
    TRect UpdateStrip(const TStripText& text, int64_t scroll, TVfdImage& image, std::vector<uint8_t>& shown) const;
    // Whether some line of `text` is longer than its room at that size,
    // and so moves as `scroll` goes on.
    bool Scrolls(const TStripText& text, TSize size) const;
    // The time, hours and minutes, large across the image, and the date
    // under it where there is room.
    void DrawClock(const std::tm& time, TVfdImage& image) const;
    TRect UpdateClock(const std::tm& time, TVfdImage& image, std::vector<uint8_t>& shown) const;

    const TDotFont& Font() const { return FFont; }

private:
    struct TLines;
    // The lines set for `text` at `size`; the last ones kept, as a strip
    // shows the same text frame after frame.
    const TLines& Layout(const TStripText& text, TSize size) const;
    const std::vector<uint8_t>& Cells(int32_t pitch) const;

    TDotFont FFont;
    // The look of one dot at each pitch: lit or not, and the glow of its
    // lit neighbours, drawn once.
    mutable std::map<int32_t, std::vector<uint8_t>> FCells;
    mutable std::unique_ptr<TLines> FLines;
};

}  // namespace bvm::live
