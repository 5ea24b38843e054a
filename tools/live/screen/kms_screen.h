#pragma once
// The meter on the display itself, full screen, on a machine without a
// desktop: a connector of the kernel's mode setting (KMS), drawn into the
// display's own memory, with no X, Wayland, GL, mouse or keyboard. A display
// not yet there (a television still off), unplugged or switched off is
// waited for and taken again when the kernel says it is back; on the way
// out the console comes back.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/host/descriptor.h"
#include "tools/live/screen/hotplug.h"
#include "tools/live/screen/kms_choice.h"
#include "tools/live/screen/kms_output.h"
#include "tools/live/screen/screen.h"

namespace bvm::live {

class TKmsScreen final : public TScreen {
public:
    using TSay = std::function<void(const std::string&)>;

    // Takes the display `choice` names, or waits for one; `say` tells the
    // user, once each time, what it shows on or waits for. Raises
    // TDisplayError when no display can ever be shown: no display card, the
    // one named missing, another program holding the display.
    TKmsScreen(const TKmsChoice& choice, const TViewOptions& options, TSay say);
    ~TKmsScreen() override;
    TKmsScreen(const TKmsScreen&) = delete;
    TKmsScreen& operator=(const TKmsScreen&) = delete;

    bool Prepare() override;
    bool Present() override;
    bool Whole() const override;
    TEvent Wait(TClock::time_point until) override;
    std::function<void()> Waker() const override;
    // No title is shown without a desktop.
    void SetTitle(const std::string&) override {}
    void Power(bool on) override;
    TSize Size() const override;
    std::vector<uint8_t> Picture() const override;

private:
    // Looks again for the display the choice takes, after the kernel's word
    // that displays changed, and takes it if it is another.
    void Reconnect();
    // Shows on `found`, or, with none, waits for a display for `waiting`.
    void Connect(const std::optional<TKmsDisplay>& found, const std::string& waiting);
    // Tells the user a line, once.
    void Say(const std::string& line);

    TKmsChoice FChoice;
    TViewOptions FOptions;
    TSay FSay;
    THotplugWatch FHotplug;
    host::TDescriptor FWake;
    // The display shown on: its card, kept open while it is shown, the
    // connector and mode, and one view for each of its buffers.
    std::optional<TDrmCard> FCard;
    std::optional<TKmsDisplay> FDisplay;
    std::unique_ptr<TKmsOutput> FOutput;
    std::optional<host::TScaledView> FViews[TKmsOutput::kBuffers];
    bool FAreaChanged = false;
    bool FPowered = true;
    std::string FSaid;
};

}  // namespace bvm::live
