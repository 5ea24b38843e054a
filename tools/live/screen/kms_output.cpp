/*
 * Shows the meter's picture on one connector by setting a mode directly. TKmsOutput finds a CRTC,
 * saves its state, makes its dumb buffers, clears any rotation of the primary plane, and sets the
 * mode on the front buffer. Frames are drawn into Back and shown by Flip, which queues a page
 * flip; TakeEvents reads the completion from the card's descriptor and frees Back again. The
 * destructor waits briefly for a pending flip, turns the panel on and puts back the saved CRTC and
 * rotation. Each output's serial rides on its flips, so events meant for another output sharing
 * the descriptor are ignored.
 */
#include "tools/live/screen/kms_output.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bvm::live {
namespace {

// 32 bits a pixel at depth 24 is XRGB8888: 8 bits of each colour and 8 unused.
constexpr uint32_t kBitsPerPixel = 32;
constexpr uint32_t kColourDepth = 24;
// How long the way out waits for a flip still pending before it puts the
// console back: a few frames of the slowest display.
constexpr int kFlipWaitMs = 200;

std::string Reason(int error) { return std::strerror(error); }

// The number of the output made last; outputs are made on one thread.
uint64_t NextSerial = 0;

constexpr char kTypeProperty[] = "type";
constexpr char kRotationProperty[] = "rotation";
constexpr size_t kEventBytes = 1024;

// The CRTC the connector is on, if any.
uint32_t CurrentCrtc(int card, uint32_t connector) {
    const TDrmPtr<drmModeConnector> current(drmModeGetConnectorCurrent(card, connector));
    if (!current || current->encoder_id == 0) return 0;
    const TDrmPtr<drmModeEncoder> encoder(drmModeGetEncoder(card, current->encoder_id));
    return encoder ? encoder->crtc_id : 0;
}

// Collects the connector's current CRTC, all CRTCs in the card's order, each encoder's mask of
// reachable CRTCs, and the CRTCs other connectors are on, for ChooseCrtc.
uint32_t FindCrtc(int card, const drmModeConnector& connector) {
    const TDrmPtr<drmModeRes> resources(drmModeGetResources(card));
    if (!resources) return 0;
    TCrtcs crtcs;
    crtcs.Current = CurrentCrtc(card, connector.connector_id);
    crtcs.All.assign(resources->crtcs, resources->crtcs + resources->count_crtcs);
    for (int e = 0; e < connector.count_encoders; ++e)
        if (const TDrmPtr<drmModeEncoder> encoder(drmModeGetEncoder(card, connector.encoders[e])); encoder)
            crtcs.Reachable.push_back(encoder->possible_crtcs);
    for (int c = 0; c < resources->count_connectors; ++c)
        if (resources->connectors[c] != connector.connector_id)
            if (const uint32_t busy = CurrentCrtc(card, resources->connectors[c]); busy != 0)
                crtcs.Busy.push_back(busy);
    return ChooseCrtc(crtcs);
}

// The value of an object's property of that name.
std::optional<std::pair<uint32_t, uint64_t>> Property(int card, uint32_t object, uint32_t type, const char* name) {
    const TDrmPtr<drmModeObjectProperties> properties(drmModeObjectGetProperties(card, object, type));
    if (!properties) return std::nullopt;
    for (uint32_t i = 0; i < properties->count_props; ++i) {
        const TDrmPtr<drmModePropertyRes> property(drmModeGetProperty(card, properties->props[i]));
        if (property && std::strcmp(property->name, name) == 0)
            return std::pair(property->prop_id, properties->prop_values[i]);
    }
    return std::nullopt;
}

}  // namespace

// The current CRTC is kept. Otherwise, for each encoder's mask in turn, the first CRTC whose bit
// is set and that no other connector uses; bit c stands for All[c], so only the first 32 can be
// chosen. With All {41, 42} and a mask of 0b10, 42 is chosen; with 42 busy, 0.
uint32_t ChooseCrtc(const TCrtcs& crtcs) {
    if (crtcs.Current != 0) return crtcs.Current;
    for (const uint32_t reachable : crtcs.Reachable)
        for (size_t c = 0; c < crtcs.All.size() && c < 32; ++c)
            if ((reachable & (1u << c)) != 0 && std::ranges::find(crtcs.Busy, crtcs.All[c]) == crtcs.Busy.end())
                return crtcs.All[c];
    return 0;
}

TDumbBuffer::TDumbBuffer(int card, TSize size) : FCard(card) {
    const auto width = static_cast<uint32_t>(size.Width), height = static_cast<uint32_t>(size.Height);
    // Gives the buffer's handle, its row pitch and its size in bytes; the pitch may exceed width
    // times 4, so rows are FPitch bytes apart.
    if (drmModeCreateDumbBuffer(card, width, height, kBitsPerPixel, 0, &FHandle, &FPitch, &FBytes) != 0)
        throw TDisplayError("the display cannot give a picture of " + std::to_string(width) + "x" +
                            std::to_string(height) + " (" + Reason(errno) + ")");
    uint64_t offset = 0;
    void* mapped = MAP_FAILED;
    if (drmModeMapDumbBuffer(card, FHandle, &offset) == 0)
        mapped = mmap(nullptr, FBytes, PROT_READ | PROT_WRITE, MAP_SHARED, card, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED ||
        drmModeAddFB(card, width, height, kColourDepth, kBitsPerPixel, FPitch, FHandle, &FFramebuffer) != 0) {
        // Saved before the cleanup calls below can change errno.
        const int error = errno;
        if (mapped != MAP_FAILED) munmap(mapped, FBytes);
        drmModeDestroyDumbBuffer(card, FHandle);
        throw TDisplayError("the display cannot show a picture of its memory (" + Reason(error) + ")");
    }
    FPixels = static_cast<uint8_t*>(mapped);
    // Black until the first frame is written.
    std::memset(FPixels, 0, FBytes);
}

// Undone in the reverse order of the making: framebuffer, mapping, buffer.
TDumbBuffer::~TDumbBuffer() {
    drmModeRmFB(FCard, FFramebuffer);
    munmap(FPixels, FBytes);
    drmModeDestroyDumbBuffer(FCard, FHandle);
}

TKmsOutput::TKmsOutput(const TDrmCard& card, const TConnector& connector, const drmModeModeInfo& mode)
    : FCard(card.Descriptor()),
      FSerial(++NextSerial),
      FConnector(connector.Id),
      FDpms(connector.DpmsProperty),
      FSize{mode.hdisplay, mode.vdisplay} {
    // Reads the connector's current state without probing it again.
    const TDrmPtr<drmModeConnector> current(drmModeGetConnectorCurrent(FCard, FConnector));
    if (current) FCrtc = FindCrtc(FCard, *current);
    if (FCrtc == 0) throw TDisplayError("no display controller of " + card.Path() + " can drive " + connector.Name);
    // The CRTC as it was, for the destructor to put back.
    FSaved.reset(drmModeGetCrtc(FCard, FCrtc));
    // The buffers exist before the mode set, which shows the front one at once.
    for (auto& buffer : FBuffers) buffer.emplace(FCard, FSize);
    // The console may have turned the plane (a panel upside down, or
    // video=...,rotate=), and a mode set keeps that: the meter turns its
    // picture itself, at any angle, the same on every card.
    if (const auto rotation = PlaneRotation(); rotation && rotation->Value != DRM_MODE_ROTATE_0 &&
                                               drmModeObjectSetProperty(FCard, rotation->Plane, DRM_MODE_OBJECT_PLANE,
                                                                        rotation->Property, DRM_MODE_ROTATE_0) == 0)
        FSavedRotation = rotation;
    // Copied because drmModeSetCrtc takes a pointer it may write through.
    drmModeModeInfo shown = mode;
    if (drmModeSetCrtc(FCard, FCrtc, FBuffers[FFront]->Framebuffer(), 0, 0, &FConnector, 1, &shown) != 0) {
        const int error = errno;
        // Refused while another program holds the card's mode setting.
        if (error == EACCES || error == EPERM)
            throw TDisplayError("the display " + card.Path() + " is in use by another program");
        throw TDisplayError("cannot show " + ModeText(mode) + " on " + connector.Name + " (" + Reason(error) + ")");
    }
}

// The flip is waited for first, so the restore below is not queued behind it; the panel is turned
// on in case Power(false) left it off.
TKmsOutput::~TKmsOutput() {
    WaitForFlip();
    Power(true);
    // Without a valid saved mode the CRTC is switched off instead.
    if (FSaved && FSaved->mode_valid)
        drmModeSetCrtc(FCard, FSaved->crtc_id, FSaved->buffer_id, FSaved->x, FSaved->y, &FConnector, 1, &FSaved->mode);
    else
        drmModeSetCrtc(FCard, FCrtc, 0, 0, 0, nullptr, 0, nullptr);
    if (FSavedRotation)
        drmModeObjectSetProperty(FCard, FSavedRotation->Plane, DRM_MODE_OBJECT_PLANE, FSavedRotation->Property,
                                 FSavedRotation->Value);
}

// None while a flip is pending: drawing waits until TakeEvents has seen it complete.
TDumbBuffer* TKmsOutput::Back() { return FFlipPending ? nullptr : &*FBuffers[BackIndex()]; }

// On failure nothing changes and false is returned. On success the back buffer is front from now
// on, and Back gives none until the flip's event arrives.
bool TKmsOutput::Flip() {
    const int back = BackIndex();
    if (drmModePageFlip(FCard, FCrtc, FBuffers[back]->Framebuffer(), DRM_MODE_PAGE_FLIP_EVENT,
                        reinterpret_cast<void*>(static_cast<uintptr_t>(FSerial))) != 0)
        return false;
    FFlipPending = true;
    FFront = back;
    return true;
}

void TKmsOutput::TakeEvents() {
    // Read as the kernel lays them out (drm.h): drmHandleEvent would give a
    // handler no more than the flip's own number.
    uint8_t events[kEventBytes];
    // A single read may hold several events packed end to end, each starting with a drm_event
    // header that gives its length.
    const ssize_t got = read(FCard, events, sizeof events);
    drm_event event{};
    for (size_t at = 0; got > 0 && at + sizeof event <= static_cast<size_t>(got); at += event.length) {
        std::memcpy(&event, events + at, sizeof event);
        // A length shorter than the header would stop the loop from advancing, so the rest is
        // dropped.
        if (event.length < sizeof event) break;
        drm_event_vblank flip{};
        // Other event types, and a flip event cut off by the end of the read, are stepped over by
        // their length.
        if (event.type != DRM_EVENT_FLIP_COMPLETE || at + sizeof flip > static_cast<size_t>(got)) continue;
        std::memcpy(&flip, events + at, sizeof flip);
        // A flip queued by another output on this descriptor carries another serial and leaves
        // this one pending.
        if (flip.user_data == FSerial) FFlipPending = false;
    }
}

void TKmsOutput::Power(bool on) {
    // A DpmsProperty of 0 means the connector has none, and nothing is set.
    if (FDpms != 0) drmModeConnectorSetProperty(FCard, FConnector, FDpms, on ? DRM_MODE_DPMS_ON : DRM_MODE_DPMS_OFF);
}

std::optional<TKmsOutput::TPlaneRotation> TKmsOutput::PlaneRotation() const {
    const TDrmPtr<drmModeRes> resources(drmModeGetResources(FCard));
    const TDrmPtr<drmModePlaneRes> planes(drmModeGetPlaneResources(FCard));
    if (!resources || !planes) return std::nullopt;
    // The CRTC's place in the card's list is its bit in each plane's possible_crtcs.
    const auto crtc = std::ranges::find(resources->crtcs, resources->crtcs + resources->count_crtcs, FCrtc);
    const auto index = static_cast<uint32_t>(crtc - resources->crtcs);
    for (uint32_t p = 0; p < planes->count_planes && index < 32; ++p) {
        const TDrmPtr<drmModePlane> plane(drmModeGetPlane(FCard, planes->planes[p]));
        if (!plane || (plane->possible_crtcs & (1u << index)) == 0) continue;
        const auto type = Property(FCard, plane->plane_id, DRM_MODE_OBJECT_PLANE, kTypeProperty);
        // Only primary planes are considered, and the first one for this CRTC decides; one without
        // a rotation property gives none.
        if (!type || type->second != DRM_PLANE_TYPE_PRIMARY) continue;
        const auto rotation = Property(FCard, plane->plane_id, DRM_MODE_OBJECT_PLANE, kRotationProperty);
        if (!rotation) return std::nullopt;
        return TPlaneRotation{plane->plane_id, rotation->first, rotation->second};
    }
    return std::nullopt;
}

void TKmsOutput::WaitForFlip() {
    pollfd card{FCard, POLLIN, 0};
    while (FFlipPending && poll(&card, 1, kFlipWaitMs) > 0) TakeEvents();
}

}  // namespace bvm::live
