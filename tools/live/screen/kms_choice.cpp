/*
 * Finds the display the meter takes and lists what every card offers. FindDisplay walks the card
 * paths in order, opening each unless it is the one the caller already holds, and returns the
 * first connected connector that has a mode. On the way it gathers the connectors' names, the
 * first refusal and the first card that may open later; when nothing is found, these decide
 * between raising and returning what to wait for. ListDisplays runs FindDisplay to mark the
 * connector taken, then opens every card again to describe it.
 */
#include "tools/live/screen/kms_choice.h"

#include <algorithm>

namespace bvm::live {
namespace {

std::vector<std::string> Cards(const TKmsChoice& choice) {
    // A named device is tried alone, even one outside /dev/dri.
    if (!choice.Device.empty()) return {choice.Device};
    std::vector<std::string> cards = CardPaths();
    if (cards.empty()) throw TDisplayError("no display device: the kernel has no display card (/dev/dri/card*)");
    return cards;
}

// {"HDMI-A-1", "DSI-1"} gives "HDMI-A-1, DSI-1"; an empty list gives "".
std::string Joined(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// 1920x1080 with Refresh 0 gives "1920x1080"; with 60, "1920x1080@60".
std::string WishText(const TModeWish& wish) {
    return std::to_string(wish.Width) + "x" + std::to_string(wish.Height) +
           (wish.Refresh != 0 ? "@" + std::to_string(wish.Refresh) : "");
}

// The connector of the card that the choice takes, connected or not; none
// if the card has no such connector.
const TConnector* Chosen(const std::vector<TConnector>& connectors, const TKmsChoice& choice) {
    // Unnamed: the first connected connector with modes. Named: matched by name alone, connected
    // or not, so the caller can tell "not connected" from "no such connector".
    const auto found = std::ranges::find_if(connectors, [&](const TConnector& connector) {
        return choice.Connector.empty() ? connector.Connected && !connector.Modes.empty()
                                        : connector.Name == choice.Connector;
    });
    return found == connectors.end() ? nullptr : &*found;
}

}  // namespace

TKmsSearch FindDisplay(const TKmsChoice& choice, const TDrmCard* open, const TMayOpenLater& later) {
    const bool named = !choice.Device.empty();
    std::vector<std::string> connectors;
    std::optional<TCardNotOpened> refused;
    std::string pending;
    bool displays = false;
    for (const std::string& path : Cards(choice)) {
        std::optional<TDrmCard> opened;
        // The card the caller holds is asked through its own descriptor and never reopened.
        const TDrmCard* card = open && open->Path() == path ? open : nullptr;
        try {
            // opened keeps a freshly opened card alive for this turn of the loop only.
            if (!card) card = &opened.emplace(path);
        } catch (const TCardNotOpened& e) {
            // Only the first such card is remembered; later refusals of this kind are skipped too,
            // and the search goes on, since a later card may still have a display.
            if (e.Refused() && later && later(path)) {
                if (pending.empty()) pending = path;
                continue;
            }
            // For a card named, any other failure ends the search; otherwise the first refusal is
            // kept for the end.
            if (named) throw;
            if (!refused) refused = e;
            continue;
        }
        if (!card->Displays()) {
            if (named) throw TDisplayError(card->NoDisplays());
            continue;
        }
        displays = true;
        const std::vector<TConnector> found = card->Connectors();
        // Names from every card that drives displays, for the message about a missing connector.
        for (const TConnector& connector : found) connectors.push_back(connector.Name);
        const TConnector* connector = Chosen(found, choice);
        // A named connector that is disconnected or has no modes sends the search on to the next
        // card.
        if (!connector || !connector->Connected || connector->Modes.empty()) continue;
        // With no wish and a non-empty Modes, Mode always gives one, so none here means a wish was
        // made and *choice.Mode below is set.
        const std::optional<drmModeModeInfo> mode = connector->Mode(choice.Mode);
        if (!mode) {
            std::vector<std::string> offered;
            for (const drmModeModeInfo& m : connector->Modes) offered.push_back(ModeText(m));
            throw TDisplayError(connector->Name + " of " + path + " has no mode " + WishText(*choice.Mode) +
                                " (it offers " + Joined(offered) + ")");
        }
        return {TKmsDisplay{path, *connector, *mode}, "", false};
    }
    // A card this user may open soon may have what is missing.
    if (!pending.empty()) return {std::nullopt, pending + " is not open to this user yet", true};
    // A refusal raises only when no card drove displays; otherwise the outcome is waiting.
    if (refused && !displays) throw *refused;
    if (!choice.Connector.empty() && std::ranges::find(connectors, choice.Connector) == connectors.end()) {
        const std::string missing =
            "no connector " + choice.Connector + (connectors.empty() ? "" : " (there are " + Joined(connectors) + ")");
        // Cards that drive displays are there, and none has it; without
        // them it may be on a card whose driver comes later.
        if (displays) throw TDisplayError(missing);
        return {std::nullopt, missing, false};
    }
    // Reached when connectors exist but the one chosen, or any at all, is not connected.
    return {std::nullopt, choice.Connector.empty() ? "no display is connected" : choice.Connector + " is not connected",
            false};
}

// A card named is checked first, so its failure raises instead of turning into a line of text.
// Errors from FindDisplay become the first line; every card under /dev/dri is then described, the
// named one or not.
std::string ListDisplays(const TKmsChoice& choice) {
    if (!choice.Device.empty()) {
        const TDrmCard named(choice.Device);
        if (!named.Displays()) throw TDisplayError(named.NoDisplays());
    }
    std::string text;
    std::optional<TKmsDisplay> taken;
    try {
        taken = FindDisplay(choice).Display;
    } catch (const TDisplayError& e) {
        text += std::string("the meter would take none: ") + e.what() + "\n";
    }
    for (const std::string& path : CardPaths()) {
        std::optional<TDrmCard> card;
        try {
            // A card that cannot be opened is reported by its error and skipped.
            card.emplace(path);
        } catch (const TDisplayError& e) {
            text += std::string(e.what()) + "\n";
            continue;
        }
        text += path + "  " + card->Driver() + (card->Displays() ? "" : "  (no displays)") + "\n";
        for (const TConnector& connector : card->Connectors()) {
            // The taken connector is known by its card's path and its connector id.
            const bool chosen = taken && taken->Card == path && taken->Connector.Id == connector.Id;
            text += "  " + connector.Name + "  " + (connector.Connected ? "connected" : "disconnected");
            if (connector.Rotation) text += "  panel turned " + std::to_string(*connector.Rotation);
            if (chosen) text += "  [taken: " + ModeText(taken->Mode) + "]";
            text += "\n";
            if (connector.Modes.empty()) continue;
            std::string modes;
            for (const drmModeModeInfo& mode : connector.Modes)
                modes += " " + ModeText(mode) + ((mode.type & DRM_MODE_TYPE_PREFERRED) ? "*" : "");
            text += "    modes:" + modes + "\n";
        }
    }
    return text;
}

}  // namespace bvm::live
