#pragma once
// The meter shown nowhere, for a box without a screen that serves its
// meter to browsers (--display none): the plug-in draws as for any screen,
// what changed is followed as on a screen, so that the meter rests in
// silence, and the picture is kept for --snapshot; the frame loop sleeps
// until its time or a waker's call.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/host/descriptor.h"
#include "tools/host/scaled_view.h"
#include "tools/live/screen/screen.h"

namespace bvm::live {

class TNoScreen final : public TScreen {
public:
    // Raises std::system_error without a descriptor to wake it.
    TNoScreen();

    bool Prepare() override { return false; }
    bool Present() override;
    bool Whole() const override { return FView.Whole(); }
    TEvent Wait(TClock::time_point until) override;
    std::function<void()> Waker() const override;
    void SetTitle(const std::string&) override {}
    void Power(bool) override {}
    // Nothing shown, nothing to show the time on: the meter goes on for the browsers.
    void ShowClock(bool) override {}
    TSize Size() const override { return FImage.Area(); }
    std::vector<uint8_t> Picture() const override;

private:
    host::TDescriptor FWake;
    host::TScaledView FView;
    std::vector<uint8_t> FShown;
};

}  // namespace bvm::live
