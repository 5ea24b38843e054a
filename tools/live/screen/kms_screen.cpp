#include "tools/live/screen/kms_screen.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "artwork/geometry.h"

namespace bvm::live {
namespace {

using namespace std::chrono_literals;

constexpr TSize kMeterSize{kBackgroundWidth, kBackgroundHeight};
constexpr size_t kPixel = 4;
constexpr uint8_t kOpaque = 255;
// Without udev nothing says when a card that has just come is given its
// group: whatever gives it (mdev, a script at boot) does so within moments
// of the kernel's word. A card that refused this user is tried again after
// each of these, about half a minute in all, and no longer: one refused
// still is not this user's to open, which waiting does not mend, and
// trying forever would wake the box for nothing.
constexpr std::chrono::milliseconds kRetries[] = {250ms, 500ms, 1s, 2s, 4s, 8s, 16s};

// The turn the picture takes: the user's, else the one the panel says it is
// mounted at.
host::TRotation Rotation(const TViewOptions& options, const TConnector& connector) {
    if (options.Rotation) return *options.Rotation;
    return static_cast<host::TRotation>(connector.Rotation.value_or(0));
}

bool Same(const TKmsDisplay& a, const TKmsDisplay& b) {
    return a.Card == b.Card && a.Connector.Id == b.Connector.Id && a.Connector.Rotation == b.Connector.Rotation &&
           std::memcmp(&a.Mode, &b.Mode, sizeof a.Mode) == 0;
}

}  // namespace

TKmsScreen::TKmsScreen(const TKmsChoice& choice, const TViewOptions& options, TSay say)
    : TScreen(AreaFor(kMeterSize, options.Scale, host::TRotation::Upright)),
      FChoice(choice),
      FOptions(options),
      FSay(std::move(say)),
      FWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      FRetry(std::size(kRetries)) {
    if (!FWake) throw TDisplayError(std::string("cannot make an event descriptor: ") + std::strerror(errno));
    const TKmsSearch search =
        FindDisplay(FChoice, nullptr, [this](const std::string& card) { return MayOpenLater(card); });
    ScheduleRetry(search.Refused);
    Connect(search);
}

TKmsScreen::~TKmsScreen() = default;

void TKmsScreen::Reconnect() {
    FLookAgain = FOutput && !FPowered;
    if (FLookAgain) return;
    TKmsSearch search;
    try {
        search = FindDisplay(FChoice, FCard ? &*FCard : nullptr,
                             [this](const std::string& card) { return MayOpenLater(card); });
    } catch (const TDisplayError& e) {
        // Once the meter has shown, a display it cannot take now (a
        // television of other modes) is waited out as one not there.
        search.Waiting = e.what();
    }
    ScheduleRetry(search.Refused);
    if (search.Display && FDisplay && Same(*search.Display, *FDisplay)) return;
    Connect(search);
}

bool TKmsScreen::MayOpenLater(const std::string& card) const {
    // udev's event for the card comes once it has been given its group.
    if (FHotplug.Udev()) return !FHotplug.SetUp(card);
    return FRetry < std::size(kRetries);
}

void TKmsScreen::ScheduleRetry(bool refused) {
    if (refused && !FHotplug.Udev() && FRetry < std::size(kRetries))
        FRetryAt = TClock::now() + kRetries[FRetry++];
    else
        FRetryAt.reset();
}

void TKmsScreen::Connect(const TKmsSearch& search) {
    for (auto& view : FViews) view.reset();
    FOutput.reset();
    FDisplay.reset();
    if (!search.Display) {
        FCard.reset();
        Say(search.Waiting + "; waiting for a display");
        return;
    }
    const TKmsDisplay& found = *search.Display;
    if (!FCard || FCard->Path() != found.Card) FCard.emplace(found.Card);
    FOutput = std::make_unique<TKmsOutput>(*FCard, found.Connector, found.Mode);
    FDisplay = found;
    const host::TRotation rotation = Rotation(FOptions, found.Connector);
    const TSize size = FOutput->Size();
    FAreaChanged = FImage.Resize(AreaFor(size, FOptions.Scale, rotation)) || FAreaChanged;
    for (auto& view : FViews) view.emplace(MakeView(FImage.Area(), size, FOptions, rotation));
    PlacePanel();
    FOutput->Power(FPowered);
    Say("showing on " + found.Connector.Name + " of " + found.Card + ", " + ModeText(found.Mode) +
        (rotation == host::TRotation::Upright ? "" : ", turned " + std::to_string(static_cast<int>(rotation))));
}

void TKmsScreen::Say(const std::string& line) {
    if (line == FSaid) return;
    FSaid = line;
    FSay(line);
}

bool TKmsScreen::Prepare() { return std::exchange(FAreaChanged, false); }

bool TKmsScreen::Present() {
    if (!FOutput || !FPowered) return false;
    TDumbBuffer* back = FOutput->Back();
    // The frame before still waits for its vertical blank: this one's
    // changes are shown with the next.
    if (!back) return true;
    host::TScaledView& view = *FViews[FOutput->BackIndex()];
    const bool whole = view.Whole();
    const bool meter =
        !FClock && !view.Update(FImage.Pixels(), FImage.Stride(), back->Pixels(), back->Stride()).empty();
    const bool panel = !FPanel.Write(back->Pixels(), back->Stride(), size_t(FOutput->BackIndex()), whole).IsEmpty();
    if (!meter && !panel) return false;
    // A display that no longer takes frames has gone, or changed: look again.
    if (!FOutput->Flip()) Reconnect();
    return true;
}

bool TKmsScreen::Whole() const {
    if (FClock) return false;
    for (const auto& view : FViews)
        if (view && view->Whole()) return true;
    return false;
}

TScreen::TEvent TKmsScreen::Wait(TClock::time_point until) {
    if (FRetryAt) until = std::min(until, *FRetryAt);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - TClock::now());
    pollfd descriptors[] = {
        {FHotplug.Descriptor(), POLLIN, 0}, {FWake.Get(), POLLIN, 0}, {FOutput ? FCard->Descriptor() : -1, POLLIN, 0}};
    // A signal caught on the way ends the wait as the time passing does.
    if (poll(descriptors, std::size(descriptors), static_cast<int>(std::max<int64_t>(wait.count(), 0))) > 0) {
        if (descriptors[2].revents != 0) FOutput->TakeEvents();
        if (descriptors[1].revents != 0) {
            uint64_t wakes = 0;
            [[maybe_unused]] const ssize_t got = read(FWake.Get(), &wakes, sizeof wakes);
        }
        if (descriptors[0].revents != 0 && FHotplug.TakeEvents()) {
            // A card may have come: one that refuses this user is tried again.
            FRetry = 0;
            Reconnect();
        }
    }
    if (FRetryAt && TClock::now() >= *FRetryAt) {
        FRetryAt.reset();
        Reconnect();
    }
    return TEvent::None;
}

std::function<void()> TKmsScreen::Waker() const {
    return [descriptor = FWake.Get()] {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(descriptor, &one, sizeof one);
    };
}

void TKmsScreen::Power(bool on) {
    if (on == FPowered) return;
    FPowered = on;
    if (FOutput) FOutput->Power(on);
    if (on && FLookAgain) Reconnect();
}

void TKmsScreen::PlacePanel() {
    if (!FOutput) return;
    const host::TRotation rotation = Rotation(FOptions, FDisplay->Connector);
    const TSize size = FOutput->Size();
    const bool quarter = rotation == host::TRotation::Quarter || rotation == host::TRotation::ThreeQuarters;
    const TRect whole{0, 0, quarter ? size.Height : size.Width, quarter ? size.Width : size.Height};
    FPanel.Place(size, rotation, FClock ? whole : RoomFor(size, FOptions, rotation).Strip);
}

void TKmsScreen::ShowClock(bool on) {
    if (on == FClock) return;
    FClock = on;
    // Back from the clock, the meter is written whole over it in each buffer.
    if (!on)
        for (auto& view : FViews)
            if (view) view->Invalidate();
    PlacePanel();
}

TSize TKmsScreen::Size() const { return FOutput ? FOutput->Size() : FImage.Area(); }

std::vector<uint8_t> TKmsScreen::Picture() const {
    const TSize size = Size();
    const size_t rowBytes = size_t(size.Width) * kPixel;
    std::vector<uint8_t> picture(rowBytes * size_t(size.Height));
    for (int32_t y = 0; y < size.Height; ++y) {
        uint8_t* row = picture.data() + size_t(y) * rowBytes;
        if (FOutput) std::memcpy(row, FOutput->Front().Pixels() + ptrdiff_t{y} * FOutput->Front().Stride(), rowBytes);
        for (int32_t x = 0; x < size.Width; ++x) row[size_t(x) * kPixel + 3] = kOpaque;
    }
    return picture;
}

}  // namespace bvm::live
