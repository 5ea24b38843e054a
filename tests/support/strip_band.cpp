/*
 * Reads the meter's band back from a screen that shows it turned, so it can be compared with what
 * the display's renderer draws. UprightBand walks the band in upright coordinates and fetches each
 * pixel from where the rotation put it on the screen. SameColours then compares two such pictures,
 * and ClockPicture draws the reference clock to compare against.
 */
#include "tests/support/strip_band.h"

#include <algorithm>

#include "tools/live/strip/info_show.h"

namespace bvm::test {

live::TVfdImage UprightBand(const uint8_t* screen, TSize target, host::TRotation rotation, const TRect& where) {
    using host::TRotation;
    const bool quarter = rotation == TRotation::Quarter || rotation == TRotation::ThreeQuarters;
    // Under a quarter turn the upright meter's width is the screen's height, so the mapping below
    // uses the upright size, not the target's.
    const TSize upright = quarter ? TSize{target.Height, target.Width} : target;
    live::TVfdImage band;
    band.Resize({where.Width(), where.Height()});
    for (int32_t y = 0; y < band.Size.Height; ++y)
        for (int32_t x = 0; x < band.Size.Width; ++x) {
            const int32_t ux = where.Left + x, uy = where.Top + y;
            int32_t px = ux, py = uy;
            // A quarter turn maps upright (ux, uy) to screen (uy, W-1-ux) with W the upright
            // width; on a 480x800 target, upright (0, 0) is read from screen (0, 799).
            if (rotation == TRotation::Quarter) px = uy, py = upright.Width - 1 - ux;
            if (rotation == TRotation::Half) px = upright.Width - 1 - ux, py = upright.Height - 1 - uy;
            if (rotation == TRotation::ThreeQuarters) px = upright.Height - 1 - uy, py = ux;
            // Four bytes a pixel and rows of target.Width pixels, so a pixel starts at (py * width
            // + px) * 4 on the screen and likewise in the band.
            std::copy_n(&screen[(size_t(py) * size_t(target.Width) + size_t(px)) * 4], 4,
                        &band.Pixels[(size_t(y) * size_t(band.Size.Width) + size_t(x)) * 4]);
        }
    return band;
}

bool SameColours(const live::TVfdImage& a, const live::TVfdImage& b) {
    if (a.Size != b.Size) return false;
    for (size_t i = 0; i < a.Pixels.size(); i += 4)
        if (!std::equal(&a.Pixels[i], &a.Pixels[i + 3], &b.Pixels[i])) return false;
    return true;
}

live::TVfdImage ClockPicture(TSize size, std::time_t time) {
    live::TVfdImage picture;
    picture.Resize(size);
    live::TVfd().DrawClock(live::LocalTime(time), picture);
    return picture;
}

}  // namespace bvm::test
