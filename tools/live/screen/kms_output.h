#pragma once
// The meter's own picture on one connector of a card: the mode set, and two
// buffers of the display's memory (dumb buffers, which any KMS driver gives
// without a graphics stack) shown in turn, each by a page flip at vertical
// blank, so that the screen never shows a frame half written. On the way
// out the console's picture is put back.

#include <cstdint>
#include <optional>

#include "platform/rect.h"
#include "tools/live/screen/drm_card.h"

namespace bvm::live {

// One buffer of the display's memory, mapped, with its framebuffer.
class TDumbBuffer {
public:
    // Raises TDisplayError when the card cannot give one of that size.
    TDumbBuffer(int card, TSize size);
    ~TDumbBuffer();
    TDumbBuffer(const TDumbBuffer&) = delete;
    TDumbBuffer& operator=(const TDumbBuffer&) = delete;

    uint8_t* Pixels() const { return FPixels; }
    // Bytes from one row to the next, as the kernel gives it: never assumed
    // to be the width times four.
    int32_t Stride() const { return static_cast<int32_t>(FPitch); }
    uint32_t Framebuffer() const { return FFramebuffer; }

private:
    int FCard;
    uint32_t FHandle = 0;
    uint32_t FPitch = 0;
    uint64_t FBytes = 0;
    uint8_t* FPixels = nullptr;
    uint32_t FFramebuffer = 0;
};

class TKmsOutput {
public:
    static constexpr int kBuffers = 2;

    // Shows a black screen in `mode` on the connector. Raises TDisplayError
    // when the card refuses: another program holds the display, or no CRTC
    // can drive the connector.
    TKmsOutput(const TDrmCard& card, const TConnector& connector, const drmModeModeInfo& mode);
    ~TKmsOutput();
    TKmsOutput(const TKmsOutput&) = delete;
    TKmsOutput& operator=(const TKmsOutput&) = delete;

    TSize Size() const { return FSize; }
    // The buffer not on screen, to draw the next frame into; none while the
    // last flip waits for its vertical blank.
    TDumbBuffer* Back();
    int BackIndex() const { return 1 - FFront; }
    // The buffer on screen.
    const TDumbBuffer& Front() const { return *FBuffers[FFront]; }
    // Shows the back buffer from the next vertical blank on; false when the
    // card no longer takes it (the connector gone).
    bool Flip();
    // Takes what the card says (a flip done); when its descriptor is readable.
    void TakeEvents();
    // Switches the screen off (the connector's DPMS) or on again.
    void Power(bool on);

private:
    void WaitForFlip();

    int FCard;
    uint32_t FConnector;
    uint32_t FDpms;
    TSize FSize;
    uint32_t FCrtc = 0;
    TDrmPtr<drmModeCrtc> FSaved;  // the console's, put back at the end
    std::optional<TDumbBuffer> FBuffers[kBuffers];
    int FFront = 0;
    bool FFlipPending = false;
};

}  // namespace bvm::live
