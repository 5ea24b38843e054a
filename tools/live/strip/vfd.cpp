#include "tools/live/strip/vfd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bvm::live {
namespace {

constexpr int32_t kPixel = 4;
// A line of text: 16 rows of dots, set 13 dots high, its baseline on the
// 13th row, so that capitals, accents and descenders all fit.
constexpr int32_t kLineRows = 16;
constexpr int32_t kTextSize = 13;
constexpr int32_t kBaseline = 12;
// A strip is its line and a row of dark dots above and below.
constexpr int32_t kStripRows = kLineRows + 2;
// The fewest columns a strip is laid out for, so that a few words show.
constexpr int32_t kFewestColumns = 64;
// A column takes lines of at least this many dots, so that on a
// television's side the text is large enough to read across a room.
constexpr int32_t kColumnColumns = 48;
// A band less than this many times as wide as high takes its three lines stacked.
constexpr int32_t kWideBand = 6;
constexpr int32_t kTallLines = 3;
// Dark columns between the end of a scrolling line and its start again,
// and between the text and the time.
constexpr int32_t kScrollGap = 24;
constexpr int32_t kTimeGap = 8;
constexpr char kBetween[] = " \u2014 ";  // an em dash between artist and title

// The clock: at least this many dots across and down, the date 13 dots
// high, three dark rows under the time.
constexpr int32_t kClockColumns = 120;
constexpr int32_t kClockRows = 40;
constexpr int32_t kDateGap = 3;
constexpr char kTimeFormat[] = "%H:%M";
constexpr char kDateFormat[] = "%a %-d %b %Y";

// The glass and the phosphor, red, green and blue: dark glass with a hint
// of the phosphor's colour, an unlit dot barely there, a lit one
// cyan-green, whiter at its heart, and the glow it throws around it.
struct TColour {
    double R, G, B;
};
constexpr TColour kGlass{5, 12, 12};
constexpr TColour kUnlit{12, 34, 32};
constexpr TColour kLitEdge{30, 215, 180};
constexpr TColour kLitCore{150, 255, 230};
constexpr TColour kGlow{20, 190, 160};
// The dot's radius and how far its glow reaches, in parts of the pitch.
constexpr double kDotRadius = 0.36;
constexpr double kGlowReach = 0.30;
constexpr double kGlowStrength = 0.28;

// Which of a dot's four neighbours are lit, as bits, and whether it is.
constexpr int32_t kNeighbours = 4;
constexpr int32_t kLooks = 2 << kNeighbours;

// A grid of dots, lit or not, with a border of unlit ones all round, so
// that a dot's neighbours are looked up without asking where it lies.
struct TDots {
    int32_t Columns = 0, Rows = 0;
    std::vector<uint8_t> Lit;
    TDots(int32_t columns, int32_t rows)
        : Columns(std::max(columns, 0)), Rows(std::max(rows, 0)), Lit(size_t(Columns + 2) * size_t(Rows + 2)) {}
    // Column -1 to Columns, row -1 to Rows.
    size_t Index(int32_t c, int32_t r) const { return size_t(r + 1) * size_t(Columns + 2) + size_t(c + 1); }
    // `line` put with its left at `left`, its top at `top`, shown only
    // between columns `from` and `to`.
    void Put(const TDotLine& line, int32_t left, int32_t top, int32_t from, int32_t to) {
        for (int32_t r = 0; r < line.Rows; ++r) {
            if (top + r < 0 || top + r >= Rows) continue;
            for (int32_t c = std::max({from, left, 0}); c < std::min({to, Columns, left + line.Columns}); ++c)
                if (line.At(c - left, r)) Lit[Index(c, top + r)] = 1;
        }
    }
};

uint8_t Channel(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// The rows of `line` that hold lit dots, as [first, last).
std::pair<int32_t, int32_t> LitRows(const TDotLine& line) {
    int32_t first = line.Rows, last = 0;
    for (int32_t r = 0; r < line.Rows; ++r)
        for (int32_t c = 0; c < line.Columns; ++c)
            if (line.At(c, r)) {
                first = std::min(first, r);
                last = r + 1;
                break;
            }
    return first < last ? std::pair{first, last} : std::pair{0, 0};
}

// A line shown in `room` columns from `left`: as it is where it fits,
// otherwise `scroll` columns on, followed round by its own start.
void PutLine(TDots& dots, const TDotLine& line, int32_t left, int32_t room, int32_t top, int64_t scroll, bool centred) {
    if (line.Columns <= room) {
        dots.Put(line, left + (centred ? (room - line.Columns) / 2 : 0), top, left, left + room);
        return;
    }
    const int64_t period = line.Columns + kScrollGap;
    const auto offset = static_cast<int32_t>(((scroll % period) + period) % period);
    dots.Put(line, left - offset, top, left, left + room);
    dots.Put(line, left - offset + static_cast<int32_t>(period), top, left, left + room);
}

}  // namespace

void TVfdImage::Resize(TSize size) {
    ++Generation;
    Size = size;
    Pixels.resize(size_t(std::max(size.Width, 0)) * size_t(std::max(size.Height, 0)) * kPixel);
}

std::string ElapsedText(std::chrono::seconds elapsed) {
    const int64_t total = std::max<int64_t>(elapsed.count(), 0);
    const int64_t hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(seconds));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes),
                      static_cast<long long>(seconds));
    return text;
}

// Where each line of the strip goes at a size, and the pitch of its dots.
struct TVfd::TLines {
    // What they were set for.
    std::string Artist, Title;
    std::chrono::seconds Elapsed;
    TSize Size;
    int32_t Pitch = 1;
    int32_t Columns = 0, Rows = 0;
    bool Tall = false;
    TDotLine Text, ArtistLine, TitleLine, Time;
    int32_t TextRoom = 0;  // one line: the columns the text may take before the time
};

TVfd::TVfd(const std::vector<std::string>& fontPaths) : FFont(fontPaths) {}

TVfd::~TVfd() = default;

const TVfd::TLines& TVfd::Layout(const TStripText& text, TSize size) const {
    if (FLines && FLines->Artist == text.Artist && FLines->Title == text.Title && FLines->Size == size) {
        // The time alone moves on, once a second.
        if (FLines->Elapsed != text.Elapsed) {
            FLines->Elapsed = text.Elapsed;
            FLines->Time = FFont.Set(ElapsedText(text.Elapsed), kTextSize, kLineRows, kBaseline);
            if (!FLines->Tall) FLines->TextRoom = FLines->Columns - 2 - FLines->Time.Columns - kTimeGap;
        }
        return *FLines;
    }
    FLines = std::make_unique<TLines>();
    TLines& lines = *FLines;
    lines.Artist = text.Artist;
    lines.Title = text.Title;
    lines.Size = size;
    lines.Tall = size.Width < kWideBand * size.Height;
    lines.Pitch = lines.Tall ? std::min(size.Width / kColumnColumns, size.Height / (kTallLines * kStripRows))
                             : std::min(size.Height / kStripRows, size.Width / kFewestColumns);
    lines.Pitch = std::max(lines.Pitch, 1);
    lines.Columns = size.Width / lines.Pitch;
    lines.Rows = size.Height / lines.Pitch;
    const auto set = [&](const std::string& s) { return FFont.Set(s, kTextSize, kLineRows, kBaseline); };
    lines.Elapsed = text.Elapsed;
    lines.Time = set(ElapsedText(text.Elapsed));
    if (lines.Tall) {
        lines.ArtistLine = set(text.Artist);
        lines.TitleLine = set(text.Title);
    } else {
        lines.Text = set(text.Artist.empty() ? text.Title : text.Artist + kBetween + text.Title);
        lines.TextRoom = lines.Columns - 2 - lines.Time.Columns - kTimeGap;
    }
    return lines;
}

bool TVfd::Scrolls(const TStripText& text, TSize size) const {
    const TLines& lines = Layout(text, size);
    const int32_t room = lines.Columns - 2;
    return lines.Tall ? lines.ArtistLine.Columns > room || lines.TitleLine.Columns > room
                      : lines.Text.Columns > lines.TextRoom;
}

const std::vector<uint8_t>& TVfd::Cells(int32_t pitch) const {
    std::vector<uint8_t>& cells = FCells[pitch];
    if (!cells.empty()) return cells;
    const size_t cellBytes = size_t(pitch) * size_t(pitch) * kPixel;
    cells.resize(cellBytes * kLooks);
    const double centre = (pitch - 1) / 2.0, radius = std::max(kDotRadius * pitch, 0.6),
                 reach = std::max(kGlowReach * pitch, 0.5);
    const int32_t offsets[kNeighbours][2] = {{0, -1}, {0, 1}, {1, 0}, {-1, 0}};
    for (int32_t look = 0; look < kLooks; ++look) {
        const bool lit = (look & (1 << kNeighbours)) != 0;
        uint8_t* cell = cells.data() + size_t(look) * cellBytes;
        for (int32_t y = 0; y < pitch; ++y)
            for (int32_t x = 0; x < pitch; ++x) {
                const double d = std::hypot(x - centre, y - centre);
                const double inside = std::clamp(radius + 0.5 - d, 0.0, 1.0);
                double glow = 0;
                const auto glowFrom = [&](double distance) {
                    if (distance > radius) glow += kGlowStrength * std::exp(-(distance - radius) / reach);
                };
                if (lit) glowFrom(d);
                for (int32_t n = 0; n < kNeighbours; ++n)
                    if (look & (1 << n))
                        glowFrom(std::hypot(x - centre - offsets[n][0] * pitch, y - centre - offsets[n][1] * pitch));
                const double heart = lit ? std::clamp(1 - d / radius, 0.0, 1.0) : 0;
                TColour c = kGlass;
                const TColour dot = lit ? TColour{kLitEdge.R + (kLitCore.R - kLitEdge.R) * heart,
                                                  kLitEdge.G + (kLitCore.G - kLitEdge.G) * heart,
                                                  kLitEdge.B + (kLitCore.B - kLitEdge.B) * heart}
                                        : kUnlit;
                c = {c.R + (dot.R - c.R) * inside + kGlow.R * glow, c.G + (dot.G - c.G) * inside + kGlow.G * glow,
                     c.B + (dot.B - c.B) * inside + kGlow.B * glow};
                uint8_t* p = cell + (size_t(y) * size_t(pitch) + size_t(x)) * kPixel;
                p[0] = Channel(c.B);
                p[1] = Channel(c.G);
                p[2] = Channel(c.R);
                p[3] = 255;
            }
    }
    return cells;
}

namespace {

// The dots drawn into the image, the grid centred, the rest dark glass;
// over the looks `shown` says it holds, only the dots whose look differs.
// Returns the part of the image written.
TRect Paint(const TDots& dots, int32_t pitch, const std::vector<uint8_t>& cells, TVfdImage& image,
            std::vector<uint8_t>& shown) {
    const size_t count = size_t(dots.Columns) * size_t(dots.Rows);
    // The looks are kept after the grid's size and pitch, so that another
    // grid is never taken for this one.
    const size_t kept = count + 3;
    const bool whole = shown.size() != kept || shown[count] != uint8_t(pitch) ||
                       shown[count + 1] != uint8_t(dots.Columns) || shown[count + 2] != uint8_t(dots.Rows);
    TRect changed;
    if (whole) {
        const uint8_t glass[kPixel] = {Channel(kGlass.B), Channel(kGlass.G), Channel(kGlass.R), 255};
        for (size_t i = 0; i < image.Pixels.size(); i += kPixel) std::memcpy(&image.Pixels[i], glass, kPixel);
        shown.assign(kept, 0);
        shown[count] = uint8_t(pitch);
        shown[count + 1] = uint8_t(dots.Columns);
        shown[count + 2] = uint8_t(dots.Rows);
        changed = {0, 0, image.Size.Width, image.Size.Height};
    }
    const int32_t left = (image.Size.Width - dots.Columns * pitch) / 2;
    const int32_t top = (image.Size.Height - dots.Rows * pitch) / 2;
    const size_t cellBytes = size_t(pitch) * size_t(pitch) * kPixel, rowBytes = size_t(pitch) * kPixel;
    const size_t across = size_t(dots.Columns) + 2;
    for (int32_t r = 0; r < dots.Rows; ++r)
        for (int32_t c = 0; c < dots.Columns; ++c) {
            const uint8_t* at = &dots.Lit[dots.Index(c, r)];
            const auto look = static_cast<uint8_t>((at[0] << kNeighbours) | at[-ptrdiff_t(across)] | (at[across] << 1) |
                                                   (at[1] << 2) | (at[-1] << 3));
            uint8_t& was = shown[size_t(r) * size_t(dots.Columns) + size_t(c)];
            if (!whole && was == look) continue;
            was = look;
            const uint8_t* cell = cells.data() + size_t(look) * cellBytes;
            const int32_t x = left + c * pitch, y = top + r * pitch;
            uint8_t* to = image.Pixels.data() + (size_t(y) * size_t(image.Size.Width) + size_t(x)) * kPixel;
            // A few pixels a row: copied a pixel at a time, which the
            // compiler keeps inline, where a call to memcpy would cost more.
            for (int32_t row = 0; row < pitch; ++row)
                for (size_t at = 0; at < rowBytes; at += kPixel)
                    std::memcpy(to + size_t(row) * size_t(image.Stride()) + at, cell + size_t(row) * rowBytes + at,
                                kPixel);
            if (!whole)
                changed = changed.IsEmpty()
                              ? TRect{x, y, x + pitch, y + pitch}
                              : TRect{std::min(changed.Left, x), std::min(changed.Top, y),
                                      std::max(changed.Right, x + pitch), std::max(changed.Bottom, y + pitch)};
        }
    return changed;
}

}  // namespace

void TVfd::DrawStrip(const TStripText& text, int64_t scroll, TVfdImage& image) const {
    std::vector<uint8_t> shown;
    UpdateStrip(text, scroll, image, shown);
}

TRect TVfd::UpdateStrip(const TStripText& text, int64_t scroll, TVfdImage& image, std::vector<uint8_t>& shown) const {
    if (image.Size.Width <= 0 || image.Size.Height <= 0) return {};
    const TLines& lines = Layout(text, image.Size);
    TDots dots(lines.Columns, lines.Rows);
    if (lines.Tall) {
        const int32_t room = lines.Columns - 2;
        int32_t top = (lines.Rows - kTallLines * kStripRows) / 2 + 1;
        for (const TDotLine* line : {&lines.ArtistLine, &lines.TitleLine, &lines.Time}) {
            PutLine(dots, *line, 1, room, top, scroll, true);
            top += kStripRows;
        }
    } else {
        const int32_t top = (lines.Rows - kLineRows) / 2;
        PutLine(dots, lines.Text, 1, lines.TextRoom, top, scroll, false);
        dots.Put(lines.Time, lines.Columns - 1 - lines.Time.Columns, top, 0, lines.Columns);
    }
    return Paint(dots, lines.Pitch, Cells(lines.Pitch), image, shown);
}

void TVfd::DrawClock(const std::tm& time, TVfdImage& image) const {
    std::vector<uint8_t> shown;
    UpdateClock(time, image, shown);
}

TRect TVfd::UpdateClock(const std::tm& time, TVfdImage& image, std::vector<uint8_t>& shown) const {
    if (image.Size.Width <= 0 || image.Size.Height <= 0) return {};
    const int32_t pitch = std::max(1, std::min(image.Size.Width / kClockColumns, image.Size.Height / kClockRows));
    TDots dots(image.Size.Width / pitch, image.Size.Height / pitch);
    char clock[16], date[64];
    std::strftime(clock, sizeof clock, kTimeFormat, &time);
    std::strftime(date, sizeof date, kDateFormat, &time);
    const TDotLine dateLine = FFont.Set(date, kTextSize, kLineRows, kBaseline);
    const auto [dateFirst, dateLast] = LitRows(dateLine);
    // The largest time that fits, with the date under it if that fits too.
    for (const bool withDate : {true, false}) {
        const int32_t dateRows = withDate ? dateLast - dateFirst + kDateGap : 0;
        if (withDate && dateLine.Columns > dots.Columns - 2) continue;
        for (int32_t size = dots.Rows; size >= kTextSize; --size) {
            const TDotLine line = FFont.Set(clock, size, size + size / 4, size);
            const auto [first, last] = LitRows(line);
            if (line.Columns > dots.Columns - 4 || last - first + dateRows > dots.Rows - 2) continue;
            const int32_t top = (dots.Rows - (last - first) - dateRows) / 2;
            dots.Put(line, (dots.Columns - line.Columns) / 2, top - first, 0, dots.Columns);
            if (withDate)
                dots.Put(dateLine, (dots.Columns - dateLine.Columns) / 2, top + last - first + kDateGap - dateFirst, 0,
                         dots.Columns);
            return Paint(dots, pitch, Cells(pitch), image, shown);
        }
    }
    // Too small for the time at a readable size: the glass alone.
    return Paint(dots, pitch, Cells(pitch), image, shown);
}

}  // namespace bvm::live
