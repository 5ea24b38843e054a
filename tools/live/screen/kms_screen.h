#pragma once
// The meter on the display itself, full screen, on a machine without a
// desktop: a connector of the kernel's mode setting (KMS), drawn into the
// display's own memory, with no X, Wayland, GL, mouse or keyboard. A display
// not yet there (a television still off), unplugged or switched off is
// waited for and taken again when the kernel says it is back; a card that
// has just come is taken once this user may open it. On the way out the
// console comes back.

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
    // one named missing or no display card, a connector named that no card
    // has, another program holding the display.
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
    void ShowClock(bool on) override;
    TSize Size() const override;
    std::vector<uint8_t> Picture() const override;

private:
    // Looks again for the display the choice takes, after the word that
    // displays changed, and takes it if it is another. Put off while the
    // display is switched off: a monitor that drops its hot-plug in standby
    // must not be woken by the meter letting it go.
    void Reconnect();
    // Shows on what `search` found, or, with none, waits for a display.
    void Connect(const TKmsSearch& search);
    // Whether a card that refused this user may be opened later.
    bool MayOpenLater(const std::string& card) const;
    // Without udev, when to look again after a card refused this user.
    void ScheduleRetry(bool refused);
    // Tells the user a line, once.
    void Say(const std::string& line);
    // The panel placed where it goes on the display shown on.
    void PlacePanel();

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
    // A look put off while the display is switched off.
    bool FLookAgain = false;
    // Without udev: the next try of the schedule after the kernel's word
    // that displays changed (none heard yet: the schedule has run out), and
    // when it is due.
    size_t FRetry;
    std::optional<TClock::time_point> FRetryAt;
    std::string FSaid;
};

}  // namespace bvm::live
