#pragma once
// The kernel's word that a display came or went: its device events (the
// uevents that udev also hears), read straight from the kernel so that the
// meter needs no udev and works from the first moment of boot.

#include "tools/host/descriptor.h"

namespace bvm::live {

class THotplugWatch {
public:
    // Raises TDisplayError if the kernel's events cannot be heard.
    THotplugWatch();

    // Readable when an event has come.
    int Descriptor() const { return FSocket.Get(); }
    // Takes every event that has come; true if one was of a display card
    // (a connector's state changed, or a card came or went).
    bool TakeEvents();

private:
    host::TDescriptor FSocket;
};

}  // namespace bvm::live
