#pragma once
// Which display the meter takes without a desktop: a card named, or the
// first card that has a connected connector (never a card by its number:
// numbers change between boots, and on some boards card0 is a GPU without
// displays); a connector named, or the card's first connected one; the mode
// asked for, or the connector's preferred one.

#include <functional>
#include <optional>
#include <string>

#include "tools/live/screen/drm_card.h"

namespace bvm::live {

struct TKmsChoice {
    std::string Device;     // /dev/dri/cardN; empty: the first with a connected connector
    std::string Connector;  // HDMI-A-1; empty: the first connected one
    std::optional<TModeWish> Mode;
};

struct TKmsDisplay {
    std::string Card;
    TConnector Connector;
    drmModeModeInfo Mode;
};

// What a look for the display found.
struct TKmsSearch {
    std::optional<TKmsDisplay> Display;
    // With none: what the meter waits for, in a few words.
    std::string Waiting;
    // A card refused this user for now: look again when it may be opened.
    bool Refused = false;
};

// Whether a card that refused this user may be opened later: its group not
// yet given, as while udev sets up a card that has just come.
using TMayOpenLater = std::function<bool(const std::string& card)>;

// What `choice` finds now. Raises TDisplayError when nothing can come of
// waiting: no display card at all; a card named that cannot be opened or
// drives no display; a connector named that no display card has; a mode
// asked for that the connector does not offer; no card that drives
// displays, and one this user may not open. Otherwise, while no display is
// connected, none, and what the meter waits for. A card that cannot be
// opened does not end the look: the next may do. A card the program holds
// open already, `open`, is asked through that descriptor: only the
// display's holder makes the kernel look at the connectors afresh.
TKmsSearch FindDisplay(const TKmsChoice& choice, const TDrmCard* open = nullptr, const TMayOpenLater& later = {});

// Every card, its driver, its connectors with their state, modes and panel
// orientation, and which one `choice` takes; one line each. Raises
// TDisplayError for a card named that cannot be opened or drives no display.
std::string ListDisplays(const TKmsChoice& choice);

}  // namespace bvm::live
