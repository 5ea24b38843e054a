#include "tools/live/screen/kms_choice.h"

#include <algorithm>

namespace bvm::live {
namespace {

std::vector<std::string> Cards(const TKmsChoice& choice) {
    if (!choice.Device.empty()) return {choice.Device};
    std::vector<std::string> cards = CardPaths();
    if (cards.empty()) throw TDisplayError("no display device: the kernel has no display card (/dev/dri/card*)");
    return cards;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

std::string WishText(const TModeWish& wish) {
    return std::to_string(wish.Width) + "x" + std::to_string(wish.Height) +
           (wish.Refresh != 0 ? "@" + std::to_string(wish.Refresh) : "");
}

// The connector of the card that the choice takes, connected or not; none
// if the card has no such connector.
const TConnector* Chosen(const std::vector<TConnector>& connectors, const TKmsChoice& choice) {
    const auto found = std::ranges::find_if(connectors, [&](const TConnector& connector) {
        return choice.Connector.empty() ? connector.Connected && !connector.Modes.empty()
                                        : connector.Name == choice.Connector;
    });
    return found == connectors.end() ? nullptr : &*found;
}

}  // namespace

std::optional<TKmsDisplay> FindDisplay(const TKmsChoice& choice, std::string& waiting, const TDrmCard* open) {
    std::vector<std::string> named;
    for (const std::string& path : Cards(choice)) {
        std::optional<TDrmCard> opened;
        const TDrmCard& card = open && open->Path() == path ? *open : opened.emplace(path);
        if (!card.Displays()) continue;
        const std::vector<TConnector> connectors = card.Connectors();
        for (const TConnector& connector : connectors) named.push_back(connector.Name);
        const TConnector* connector = Chosen(connectors, choice);
        if (!connector || !connector->Connected || connector->Modes.empty()) continue;
        const std::optional<drmModeModeInfo> mode = connector->Mode(choice.Mode);
        if (!mode) {
            std::vector<std::string> offered;
            for (const drmModeModeInfo& m : connector->Modes) offered.push_back(ModeText(m));
            throw TDisplayError(connector->Name + " of " + path + " has no mode " + WishText(*choice.Mode) +
                                " (it offers " + Joined(offered) + ")");
        }
        return TKmsDisplay{path, *connector, *mode};
    }
    if (!choice.Connector.empty() && std::ranges::find(named, choice.Connector) == named.end())
        waiting = "no connector " + choice.Connector + (named.empty() ? "" : " (there are " + Joined(named) + ")");
    else if (!choice.Connector.empty())
        waiting = choice.Connector + " is not connected";
    else
        waiting = "no display is connected";
    return std::nullopt;
}

std::string ListDisplays(const TKmsChoice& choice) {
    std::string text, ignored;
    std::optional<TKmsDisplay> taken;
    try {
        taken = FindDisplay(choice, ignored);
    } catch (const TDisplayError& e) {
        text += std::string("the meter would take none: ") + e.what() + "\n";
    }
    for (const std::string& path : CardPaths()) {
        std::optional<TDrmCard> card;
        try {
            card.emplace(path);
        } catch (const TDisplayError& e) {
            text += std::string(e.what()) + "\n";
            continue;
        }
        text += path + "  " + card->Driver() + (card->Displays() ? "" : "  (no displays)") + "\n";
        for (const TConnector& connector : card->Connectors()) {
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
