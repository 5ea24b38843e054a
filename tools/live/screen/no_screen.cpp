/*
 * Keeps the meter's frames in a byte vector instead of showing them anywhere. Present runs the
 * scaled view's change tracking from the plug-in's image into FShown, at the meter's own size.
 * Wait sleeps on an eventfd that the waker's closure writes. Picture hands back a copy of what was
 * kept, made opaque.
 */
#include "tools/live/screen/no_screen.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "artwork/geometry.h"

namespace bvm::live {
namespace {

constexpr TSize kMeterSize{kBackgroundWidth, kBackgroundHeight};
constexpr size_t kPixel = 4;
constexpr uint8_t kOpaque = 255;
// With the area and the target both the meter's size, FShown needs exactly Width times Height
// times four bytes.
constexpr host::TScale kOwnSize{1};

}  // namespace

TNoScreen::TNoScreen()
    : TScreen(kMeterSize),
      FWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      FView(kMeterSize, kMeterSize, kOwnSize, host::TPixelOrder::Bgra, host::TChanges::MeterDisplays),
      FShown(size_t(kMeterSize.Width) * size_t(kMeterSize.Height) * kPixel) {
    if (!FWake) throw std::system_error(errno, std::generic_category(), "cannot make an event descriptor");
}

bool TNoScreen::Present() {
    // The stride is the packed row of FShown, width times four bytes. The result is true only when
    // the view found something changed to copy.
    return !FView.Update(FImage.Pixels(), FImage.Stride(), FShown.data(), kMeterSize.Width * int32_t{kPixel}).empty();
}

TScreen::TEvent TNoScreen::Wait(TClock::time_point until) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - TClock::now());
    pollfd wake{FWake.Get(), POLLIN, 0};
    // A signal caught on the way ends the wait as the time passing does.
    if (poll(&wake, 1, static_cast<int>(std::max<int64_t>(wait.count(), 0))) > 0) {
        uint64_t wakes = 0;
        // The read drains the eventfd's count, so the next poll sleeps again until another write.
        [[maybe_unused]] const ssize_t got = read(FWake.Get(), &wakes, sizeof wakes);
    }
    return TEvent::None;
}

std::function<void()> TNoScreen::Waker() const {
    return [descriptor = FWake.Get()] {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(descriptor, &one, sizeof one);
    };
}

std::vector<uint8_t> TNoScreen::Picture() const {
    std::vector<uint8_t> picture = FShown;
    // Byte 3 of each four is the fourth byte, set opaque as Picture promises.
    for (size_t i = 3; i < picture.size(); i += kPixel) picture[i] = kOpaque;
    return picture;
}

}  // namespace bvm::live
