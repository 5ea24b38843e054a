/*
 * Prepares blended sprites for every frame of the peak and bar strips on each of the two faces,
 * and paints a meter frame by picking one frame per channel from the levels. TPreparedSprites is
 * built once from the artwork: peaks are prepared against the bare background, bars against the
 * area the peak sprite on that face may already cover. PaintFrame paints the background, then both
 * peaks, then both bars, each placed at the origin that ArtworkOrigin gives for centring the
 * background in the area. A missing strip, or a frame outside a strip, paints nothing.
 */
#include "meter/frame_composer.h"

#include <algorithm>
#include <cstdint>

#include "artwork/geometry.h"

namespace bvm {
namespace {

// Left is face 0 and every other channel is face 1; the result indexes FPeaks, FBars and the strip
// geometry's destinations.
int32_t Face(TChannel channel) { return channel == TChannel::Left ? 0 : 1; }

// The frames of a strip at one face. `drawnBefore` is the destination of the
// sprite painted earlier on that face, which the frames may land on.
std::vector<TBlendedSprite> PrepareStrip(const TACLDib* strip, const TStripGeometry& geometry, int32_t face,
                                         const TACLDib& background, const TRect& drawnBefore) {
    std::vector<TBlendedSprite> frames;
    // With no strip the vector stays empty, so every later Frame lookup on it returns null and
    // that strip paints nothing.
    if (!strip) return frames;
    const TRect destination = geometry.Destination(face);
    // The overlap with the earlier sprite, shifted so that it is relative to the destination's
    // top-left corner. For example, a destination of {100,50,200,80} and drawnBefore of
    // {150,60,300,70} overlap in {150,60,200,70}, which becomes {50,10,100,20}. The all-zero rect
    // passed for peaks gives {100,50,0,0} there, which is empty.
    const TRect uncertain = Intersect(destination, drawnBefore).Offset(-destination.Left, -destination.Top);
    // One sprite per frame from 0 up, so a frame number is its own index in the vector; a
    // FrameCount of zero or less leaves it empty.
    for (int32_t f = 0; f < geometry.FrameCount; ++f)
        frames.emplace_back(*strip, geometry.Frame(f), background, TPoint{destination.Left, destination.Top},
                            uncertain);
    return frames;
}

// A negative frame, or one at or past the vector's size, gives null rather than reading outside
// the vector.
const TBlendedSprite* Frame(const std::vector<TBlendedSprite>& frames, int32_t frame) {
    // Only frames inside the strip are ever read.
    return frame >= 0 && frame < static_cast<int32_t>(frames.size()) ? &frames[frame] : nullptr;
}

void PaintSprite(TCanvas& canvas, const TBlendedSprite* sprite, const TStripGeometry& geometry, TPoint origin,
                 TChannel channel) {
    if (!sprite) return;
    const TRect destination = geometry.Destination(Face(channel));
    // Destinations are relative to the artwork, so the origin's centring offset is added to them.
    sprite->Draw(canvas.Handle(), {origin.X + destination.Left, origin.Y + destination.Top});
}

}  // namespace

TPreparedSprites::TPreparedSprites(const TArtwork& art) {
    // Without a background every vector stays empty, and every Peak and Bar lookup returns null.
    if (!art.Background) return;
    for (int32_t face = 0; face < kFaceCount; ++face) {
        // Peaks go first, onto the bare background; bars may land on them.
        FPeaks[face] = PrepareStrip(art.PeakStrip, kPeakStrip, face, *art.Background, {});
        FBars[face] = PrepareStrip(art.BarStrip, kBarStrip, face, *art.Background, kPeakStrip.Destination(face));
    }
}

const TBlendedSprite* TPreparedSprites::Peak(TChannel channel, int32_t frame) const {
    return Frame(FPeaks[Face(channel)], frame);
}

const TBlendedSprite* TPreparedSprites::Bar(TChannel channel, int32_t frame) const {
    return Frame(FBars[Face(channel)], frame);
}

TPoint ArtworkOrigin(int32_t areaWidth, int32_t areaHeight, const TACLDib* background) {
    // In 64 bits, where no area size can overflow the margin; halved, it fits 32 bits again.
    const auto margin = [](int32_t area, int32_t artwork) {
        // The integer division truncates toward zero. An area of 501 and artwork of 300 give 100;
        // an area of 100 and artwork of 300 give -100, raised to 0. With no background the artwork
        // counts as 0, so the margin is half the area.
        return static_cast<int32_t>(std::max<int64_t>(0, (int64_t{area} - artwork) / 2));
    };
    return {margin(areaWidth, background ? background->Width() : 0),
            margin(areaHeight, background ? background->Height() : 0)};
}

void PaintBackground(TCanvas& canvas, const TACLDib* background, int32_t width, int32_t height, TPoint origin) {
    canvas.SetBrushColor(kBlack);
    canvas.FillRectAndCopy({0, 0, width, height}, background, origin);
}

void PaintPeakSprite(TCanvas& canvas, const TPreparedSprites& sprites, TPoint origin, TChannel channel,
                     int32_t peakLevel) {
    PaintSprite(canvas, sprites.Peak(channel, PeakFrame(peakLevel)), kPeakStrip, origin, channel);
}

void PaintBarSprite(TCanvas& canvas, const TPreparedSprites& sprites, TPoint origin, TChannel channel,
                    int32_t barLevel) {
    PaintSprite(canvas, sprites.Bar(channel, BarFrame(barLevel)), kBarStrip, origin, channel);
}

void PaintFrame(TCanvas& canvas, const TACLDib* background, const TPreparedSprites& sprites, int32_t width,
                int32_t height, TPoint origin, const TLevels& levels) {
    // The background goes first so that it covers the previous frame. Peaks are painted before
    // bars, in the order the sprites were prepared, because bar sprites were blended on the
    // assumption that a peak may already lie beneath them.
    PaintBackground(canvas, background, width, height, origin);
    PaintPeakSprite(canvas, sprites, origin, TChannel::Left, levels.PL);
    PaintPeakSprite(canvas, sprites, origin, TChannel::Right, levels.PR);
    PaintBarSprite(canvas, sprites, origin, TChannel::Left, levels.VUL);
    PaintBarSprite(canvas, sprites, origin, TChannel::Right, levels.VUR);
}

}  // namespace bvm
