#pragma once
// The word that a display came or went. Where udev runs, its events, which
// come once it has set the device up: a card that has just come is then
// open to the groups it is given, where the kernel's own event comes while
// the card is its owner's alone. Without udev (early in boot, or a box
// without it), the kernel's own uevents, so that the meter needs no udev.

#include <libudev.h>

#include <memory>
#include <string>

#include "tools/host/descriptor.h"

namespace bvm::live {

struct TUdevFree {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
template <typename T>
using TUdevPtr = std::unique_ptr<T, TUdevFree>;

class THotplugWatch {
public:
    // Raises TDisplayError if the events cannot be heard.
    THotplugWatch();

    // Readable when an event has come.
    int Descriptor() const;
    // Whether udev's events are followed.
    bool Udev() const { return FMonitor != nullptr; }
    // Takes every event that has come; true if one was of a display card (a
    // connector's state changed, or a card came or went), or if some were
    // lost, the socket having overflowed, which may have been one.
    bool TakeEvents();
    // Whether udev has set the card up: given its group, or found nothing
    // to give. Where udev does not run, none says.
    bool SetUp(const std::string& card) const;

private:
    bool TakeUdevEvents();
    bool TakeKernelEvents();

    TUdevPtr<udev> FUdev;
    TUdevPtr<udev_monitor> FMonitor;
    host::TDescriptor FSocket;
};

}  // namespace bvm::live
