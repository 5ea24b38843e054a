#pragma once
// Which display the meter takes without a desktop: a card named, or the
// first card that has a connected connector (never a card by its number:
// numbers change between boots, and on some boards card0 is a GPU without
// displays); a connector named, or the card's first connected one; the mode
// asked for, or the connector's preferred one.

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

// What `choice` finds now. Raises TDisplayError when nothing can come of
// waiting: no display card at all, a card named that cannot be opened, a
// mode asked for that the connector does not offer. Otherwise, while no
// display is connected, none, and `waiting` says what the meter waits for.
// A card the program holds open already, `open`, is asked through that
// descriptor: only the display's holder makes the kernel look at the
// connectors afresh.
std::optional<TKmsDisplay> FindDisplay(const TKmsChoice& choice, std::string& waiting,
                                       const TDrmCard* open = nullptr);

// Every card, its driver, its connectors with their state, modes and panel
// orientation, and which one `choice` takes; one line each.
std::string ListDisplays(const TKmsChoice& choice);

}  // namespace bvm::live
