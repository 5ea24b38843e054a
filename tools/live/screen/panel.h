#pragma once
// What the live meter draws itself beside the plug-in's picture (the strip
// of what is playing), or over the whole screen (the clock in silence): an
// upright picture that a screen writes, turned as the panel is mounted,
// into its pixels where it belongs, and only when it has changed.

#include <cstdint>

#include "platform/rect.h"
#include "tools/host/scaled_view.h"
#include "tools/live/strip/vfd.h"

namespace bvm::live {

class TPanel {
public:
    // The most buffers of a screen that each hold a picture of their own.
    static constexpr size_t kBuffers = 2;

    // Shown at `where`, a part of a target of `target` pixels turned
    // upright, in that target turned by `rotation`. A picture of another
    // size starts black.
    void Place(TSize target, host::TRotation rotation, const TRect& where);
    // What is drawn: the host draws here and then says it changed.
    TVfdImage& Image() { return FImage; }
    // `part` of the picture (upright, in its own pixels) changed.
    void Changed(const TRect& part);

    // Writes into `pixels` (the physical target, blue, green, red and a
    // fourth byte) what changed of the picture since buffer `buffer` was
    // last written, or all of it (`whole`); returns the rectangle of the
    // target written, empty where nothing was.
    TRect Write(uint8_t* pixels, int32_t stride, size_t buffer, bool whole);

private:
    TSize FTarget;
    host::TRotation FRotation = host::TRotation::Upright;
    TRect FWhere;
    TVfdImage FImage;
    // What each buffer has yet to be written, in the picture's pixels.
    TRect FStale[kBuffers];
};

}  // namespace bvm::live
