#pragma once
// A card of the kernel's mode setting (KMS/DRM), through libdrm: opened, and
// its connectors, their state, modes and panel orientation described. Every
// object libdrm hands out is owned, so that no path leaks one.

#include <xf86drm.h>
#include <xf86drmMode.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/host/descriptor.h"

namespace bvm::live {

// No display can be shown: no card, a card that cannot be opened, one that
// another program holds. Trying again does not help; the program ends.
class TDisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A card that cannot be opened, with the reason the kernel gave.
class TCardNotOpened : public TDisplayError {
public:
    TCardNotOpened(const std::string& path, int error);
    // For want of permission: the card's group may not be given yet, as
    // while udev is still setting up a card that has just come.
    bool Refused() const;

private:
    int FError;
};

struct TDrmFree {
    void operator()(drmModeRes* resources) const { drmModeFreeResources(resources); }
    void operator()(drmModeConnector* connector) const { drmModeFreeConnector(connector); }
    void operator()(drmModeEncoder* encoder) const { drmModeFreeEncoder(encoder); }
    void operator()(drmModeCrtc* crtc) const { drmModeFreeCrtc(crtc); }
    void operator()(drmModeObjectProperties* properties) const { drmModeFreeObjectProperties(properties); }
    void operator()(drmModePropertyRes* property) const { drmModeFreeProperty(property); }
    void operator()(drmVersion* version) const { drmFreeVersion(version); }
    void operator()(drmModePlaneRes* planes) const { drmModeFreePlaneResources(planes); }
    void operator()(drmModePlane* plane) const { drmModeFreePlane(plane); }
};
template <typename T>
using TDrmPtr = std::unique_ptr<T, TDrmFree>;

// A mode asked for on the command line: WxH, and @HZ if given.
struct TModeWish {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Refresh = 0;  // 0: any
};

// A connector of a card, as the user knows it: HDMI-A-1, DSI-1, Virtual-1.
struct TConnector {
    uint32_t Id = 0;
    std::string Name;
    bool Connected = false;
    std::vector<drmModeModeInfo> Modes;  // the card's order, the preferred one marked
    // How the panel is mounted, clockwise, from its "panel orientation"
    // property; none where the connector has none.
    std::optional<int32_t> Rotation;
    uint32_t DpmsProperty = 0;  // 0: none

    // The mode asked for, or the preferred one; none if there is no such mode.
    std::optional<drmModeModeInfo> Mode(const std::optional<TModeWish>& wish) const;
};

// "1920x1080@60" and whether the connector prefers it.
std::string ModeText(const drmModeModeInfo& mode);

class TDrmCard {
public:
    // Raises TCardNotOpened naming the card when it cannot be opened.
    explicit TDrmCard(std::string path);

    int Descriptor() const { return FDescriptor.Get(); }
    const std::string& Path() const { return FPath; }
    // The kernel driver's name: virtio_gpu, vc4, i915.
    std::string Driver() const;
    // Whether the card drives displays: render-only GPUs have no connectors.
    bool Displays() const;
    // Why it drives none, in one line naming it: a render-only GPU, a
    // render node, or no device of the kernel's mode setting at all.
    std::string NoDisplays() const;
    // Its connectors, each asked afresh for its state (a cable plugged in is
    // seen), in the card's order.
    std::vector<TConnector> Connectors() const;

private:
    std::string FPath;
    host::TDescriptor FDescriptor;
};

// The cards of the system's mode setting, /dev/dri/card0 on, in the order of
// their numbers; which card has which number may change between boots.
std::vector<std::string> CardPaths();

}  // namespace bvm::live
