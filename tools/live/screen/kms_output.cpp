#include "tools/live/screen/kms_output.h"

#include <poll.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace bvm::live {
namespace {

constexpr uint32_t kBitsPerPixel = 32;
constexpr uint32_t kColourDepth = 24;
// How long the way out waits for a flip still pending before it puts the
// console back: a few frames of the slowest display.
constexpr int kFlipWaitMs = 200;

std::string Reason(int error) { return std::strerror(error); }

// A CRTC that can drive the connector: the one it is on, else the first free
// one that one of its encoders reaches.
uint32_t FindCrtc(int card, const drmModeConnector& connector) {
    if (connector.encoder_id != 0) {
        const TDrmPtr<drmModeEncoder> encoder(drmModeGetEncoder(card, connector.encoder_id));
        if (encoder && encoder->crtc_id != 0) return encoder->crtc_id;
    }
    const TDrmPtr<drmModeRes> resources(drmModeGetResources(card));
    if (!resources) return 0;
    for (int e = 0; e < connector.count_encoders; ++e) {
        const TDrmPtr<drmModeEncoder> encoder(drmModeGetEncoder(card, connector.encoders[e]));
        if (!encoder) continue;
        for (int c = 0; c < resources->count_crtcs; ++c)
            if ((encoder->possible_crtcs & (1u << c)) != 0) return resources->crtcs[c];
    }
    return 0;
}

}  // namespace

TDumbBuffer::TDumbBuffer(int card, TSize size) : FCard(card) {
    const auto width = static_cast<uint32_t>(size.Width), height = static_cast<uint32_t>(size.Height);
    if (drmModeCreateDumbBuffer(card, width, height, kBitsPerPixel, 0, &FHandle, &FPitch, &FBytes) != 0)
        throw TDisplayError("the display cannot give a picture of " + std::to_string(width) + "x" +
                            std::to_string(height) + " (" + Reason(errno) + ")");
    uint64_t offset = 0;
    void* mapped = MAP_FAILED;
    if (drmModeMapDumbBuffer(card, FHandle, &offset) == 0)
        mapped = mmap(nullptr, FBytes, PROT_READ | PROT_WRITE, MAP_SHARED, card, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED ||
        drmModeAddFB(card, width, height, kColourDepth, kBitsPerPixel, FPitch, FHandle, &FFramebuffer) != 0) {
        const int error = errno;
        if (mapped != MAP_FAILED) munmap(mapped, FBytes);
        drmModeDestroyDumbBuffer(card, FHandle);
        throw TDisplayError("the display cannot show a picture of its memory (" + Reason(error) + ")");
    }
    FPixels = static_cast<uint8_t*>(mapped);
    // Black until the first frame is written.
    std::memset(FPixels, 0, FBytes);
}

TDumbBuffer::~TDumbBuffer() {
    drmModeRmFB(FCard, FFramebuffer);
    munmap(FPixels, FBytes);
    drmModeDestroyDumbBuffer(FCard, FHandle);
}

TKmsOutput::TKmsOutput(const TDrmCard& card, const TConnector& connector, const drmModeModeInfo& mode)
    : FCard(card.Descriptor()),
      FConnector(connector.Id),
      FDpms(connector.DpmsProperty),
      FSize{mode.hdisplay, mode.vdisplay} {
    const TDrmPtr<drmModeConnector> current(drmModeGetConnectorCurrent(FCard, FConnector));
    if (current) FCrtc = FindCrtc(FCard, *current);
    if (FCrtc == 0) throw TDisplayError("no display controller of " + card.Path() + " can drive " + connector.Name);
    FSaved.reset(drmModeGetCrtc(FCard, FCrtc));
    for (auto& buffer : FBuffers) buffer.emplace(FCard, FSize);
    drmModeModeInfo shown = mode;
    if (drmModeSetCrtc(FCard, FCrtc, FBuffers[FFront]->Framebuffer(), 0, 0, &FConnector, 1, &shown) != 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            throw TDisplayError("the display " + card.Path() + " is in use by another program");
        throw TDisplayError("cannot show " + ModeText(mode) + " on " + connector.Name + " (" + Reason(error) + ")");
    }
}

TKmsOutput::~TKmsOutput() {
    WaitForFlip();
    Power(true);
    if (FSaved && FSaved->mode_valid)
        drmModeSetCrtc(FCard, FSaved->crtc_id, FSaved->buffer_id, FSaved->x, FSaved->y, &FConnector, 1,
                       &FSaved->mode);
    else
        drmModeSetCrtc(FCard, FCrtc, 0, 0, 0, nullptr, 0, nullptr);
}

TDumbBuffer* TKmsOutput::Back() { return FFlipPending ? nullptr : &*FBuffers[BackIndex()]; }

bool TKmsOutput::Flip() {
    const int back = BackIndex();
    if (drmModePageFlip(FCard, FCrtc, FBuffers[back]->Framebuffer(), DRM_MODE_PAGE_FLIP_EVENT, this) != 0)
        return false;
    FFlipPending = true;
    FFront = back;
    return true;
}

void TKmsOutput::TakeEvents() {
    drmEventContext context{};
    context.version = 2;
    context.page_flip_handler = [](int, unsigned, unsigned, unsigned, void* self) {
        static_cast<TKmsOutput*>(self)->FFlipPending = false;
    };
    drmHandleEvent(FCard, &context);
}

void TKmsOutput::Power(bool on) {
    if (FDpms != 0)
        drmModeConnectorSetProperty(FCard, FConnector, FDpms, on ? DRM_MODE_DPMS_ON : DRM_MODE_DPMS_OFF);
}

void TKmsOutput::WaitForFlip() {
    pollfd card{FCard, POLLIN, 0};
    while (FFlipPending && poll(&card, 1, kFlipWaitMs) > 0) TakeEvents();
}

}  // namespace bvm::live
