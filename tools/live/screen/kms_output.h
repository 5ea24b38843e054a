#pragma once
// The meter's own picture on one connector of a card: the mode set, and two
// buffers of the display's memory (dumb buffers, which any KMS driver gives
// without a graphics stack) shown in turn, each by a page flip at vertical
// blank, so that the screen never shows a frame half written. On the way
// out the console's picture is put back.

#include <cstdint>
#include <optional>
#include <vector>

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

// What the choice of a display controller (CRTC) for a connector goes by.
struct TCrtcs {
    uint32_t Current = 0;             // the one the connector is on; 0: none
    std::vector<uint32_t> All;        // the card's, in its order
    std::vector<uint32_t> Reachable;  // for each encoder of the connector, a bit for each of All it can drive
    std::vector<uint32_t> Busy;       // those other connectors are on
};

// The CRTC the connector is on, else the first free one that one of its
// encoders reaches: never one that drives another screen, whose state the
// way out would then put on this connector. 0 if there is none.
uint32_t ChooseCrtc(const TCrtcs& crtcs);

class TKmsOutput {
public:
    static constexpr int kBuffers = 2;

    // Shows a black screen in `mode` on the connector, upright whatever the
    // kernel's console turned its plane to. Raises TDisplayError when the
    // card refuses: another program holds the display, or no free CRTC can
    // drive the connector.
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
    // The event of a flip that an output before this one asked for on the
    // same card, come too late for it, is passed over.
    void TakeEvents();
    // Switches the screen off (the connector's DPMS) or on again.
    void Power(bool on);

private:
    // The rotation of the plane under the picture, where the card has one.
    struct TPlaneRotation {
        uint32_t Plane = 0;
        uint32_t Property = 0;
        uint64_t Value = 0;
    };

    void WaitForFlip();
    std::optional<TPlaneRotation> PlaneRotation() const;

    int FCard;
    uint64_t FSerial;  // in each flip's event, which names the output that asked for it
    uint32_t FConnector;
    uint32_t FDpms;
    TSize FSize;
    uint32_t FCrtc = 0;
    TDrmPtr<drmModeCrtc> FSaved;                   // the console's, put back at the end
    std::optional<TPlaneRotation> FSavedRotation;  // the console's, where it was turned
    std::optional<TDumbBuffer> FBuffers[kBuffers];
    int FFront = 0;
    bool FFlipPending = false;
};

}  // namespace bvm::live
