/*
 * Opens a card of the kernel's mode setting, describes its connectors with their modes, DPMS
 * property and panel orientation, picks a connector's mode, and lists the card nodes under
 * /dev/dri. TDrmCard holds the open descriptor, and each call to Connectors queries the card
 * again, building one TConnector per connector libdrm returns and filling its properties through
 * ReadProperties. Every libdrm object is held in a TDrmPtr only for the span of one call, so
 * everything a TConnector keeps is copied out before it is freed. CardPaths orders the nodes by
 * their number, not their name.
 */
#include "tools/live/screen/drm_card.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace bvm::live {
namespace {

constexpr char kCardFolder[] = "/dev/dri";
constexpr char kCardPrefix[] = "card";
constexpr char kOrientationProperty[] = "panel orientation";
constexpr char kDpmsProperty[] = "DPMS";

// The kernel's names for how a panel is mounted, and the turn that rights it.
struct TOrientation {
    const char* Name;
    int32_t Rotation;
};
// Matched by the enum entry's name, not its value; a name outside this table leaves Rotation
// unset.
constexpr TOrientation kOrientations[] = {
    {"Normal", 0}, {"Left Side Up", 90}, {"Upside Down", 180}, {"Right Side Up", 270}};

// A type named "HDMI-A" with type id 1 gives "HDMI-A-1"; a type libdrm has no name for gives
// "Unknown-1".
std::string ConnectorName(const drmModeConnector& connector) {
    const char* type = drmModeGetConnectorTypeName(connector.connector_type);
    return std::string(type ? type : "Unknown") + "-" + std::to_string(connector.connector_type_id);
}

// Reads the properties of the connector that the program uses.
void ReadProperties(int card, TConnector& connector) {
    // props and prop_values are parallel arrays: prop_values[i] is the current value of the
    // property whose id is props[i].
    const TDrmPtr<drmModeObjectProperties> properties(
        drmModeObjectGetProperties(card, connector.Id, DRM_MODE_OBJECT_CONNECTOR));
    if (!properties) return;
    for (uint32_t i = 0; i < properties->count_props; ++i) {
        const TDrmPtr<drmModePropertyRes> property(drmModeGetProperty(card, properties->props[i]));
        if (!property) continue;
        // Not followed by continue: the orientation test below fails for DPMS and skips on by
        // itself.
        if (std::strcmp(property->name, kDpmsProperty) == 0) connector.DpmsProperty = property->prop_id;
        if (std::strcmp(property->name, kOrientationProperty) != 0) continue;
        // The orientation is an enum property: its current value is matched against each entry's
        // value to find the entry's name. A value whose entry is "Upside Down" gives 180.
        for (int e = 0; e < property->count_enums; ++e) {
            if (property->enums[e].value != properties->prop_values[i]) continue;
            for (const TOrientation& orientation : kOrientations)
                if (std::strcmp(property->enums[e].name, orientation.Name) == 0)
                    connector.Rotation = orientation.Rotation;
        }
    }
}

// The number of /dev/dri/cardN; none for other names.
std::optional<uint32_t> CardNumber(const std::string& name) {
    // "card1" gives 1; "card" gives none (first == last); "card1-HDMI-A-1" gives none (end !=
    // last); "renderD128" fails the prefix.
    if (!name.starts_with(kCardPrefix)) return std::nullopt;
    const char* first = name.data() + std::strlen(kCardPrefix);
    const char* last = name.data() + name.size();
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (first == last || error != std::errc() || end != last) return std::nullopt;
    return number;
}

}  // namespace

// Without a wish: the first preferred mode, else the first mode, else none. With one: width and
// height must match, and the refresh rate only when it is not 0. For modes 1920x1080@50 and
// 1920x1080@60 (preferred), a wish of 1920x1080 gives @60; if neither were preferred it would give
// @50.
std::optional<drmModeModeInfo> TConnector::Mode(const std::optional<TModeWish>& wish) const {
    const auto preferred = [](const drmModeModeInfo& mode) { return (mode.type & DRM_MODE_TYPE_PREFERRED) != 0; };
    if (!wish) {
        const auto found = std::ranges::find_if(Modes, preferred);
        if (found != Modes.end()) return *found;
        return Modes.empty() ? std::nullopt : std::optional(Modes.front());
    }
    std::optional<drmModeModeInfo> chosen;
    for (const drmModeModeInfo& mode : Modes) {
        if (mode.hdisplay != wish->Width || mode.vdisplay != wish->Height) continue;
        // vrefresh is unsigned in drmModeModeInfo; the cast compares it with the signed wish.
        if (wish->Refresh != 0 && static_cast<int32_t>(mode.vrefresh) != wish->Refresh) continue;
        // Of several with that size, the preferred one, else the card's first.
        if (!chosen || (preferred(mode) && !preferred(*chosen))) chosen = mode;
    }
    return chosen;
}

std::string ModeText(const drmModeModeInfo& mode) {
    return std::to_string(mode.hdisplay) + "x" + std::to_string(mode.vdisplay) + "@" + std::to_string(mode.vrefresh);
}

// The kernel's error is kept so that Refused can tell a refusal apart from a missing or broken
// node.
TCardNotOpened::TCardNotOpened(const std::string& path, int error)
    : TDisplayError("cannot open the display " + path + " (" + std::strerror(error) + ")"), FError(error) {}

// Only these two count as a refusal; ENOENT, for one, does not.
bool TCardNotOpened::Refused() const { return FError == EACCES || FError == EPERM; }

// errno is passed on straight from the failed open. O_CLOEXEC keeps the card from passing to
// programs started by exec.
TDrmCard::TDrmCard(std::string path) : FPath(std::move(path)), FDescriptor(open(FPath.c_str(), O_RDWR | O_CLOEXEC)) {
    if (!FDescriptor) throw TCardNotOpened(FPath, errno);
    // Every plane listed, the primary ones included, so that the one under
    // the picture can be found; a card without planes of its own refuses,
    // and then has none to find.
    drmSetClientCap(Descriptor(), DRM_CLIENT_CAP_UNIVERSAL_PLANES, 1);
}

// "unknown" when the version query fails or carries no name.
std::string TDrmCard::Driver() const {
    const TDrmPtr<drmVersion> version(drmGetVersion(Descriptor()));
    return version && version->name ? version->name : "unknown";
}

// Both a connector and a CRTC are needed; a failed resources query counts as driving none.
bool TDrmCard::Displays() const {
    const TDrmPtr<drmModeRes> resources(drmModeGetResources(Descriptor()));
    return resources && resources->count_connectors > 0 && resources->count_crtcs > 0;
}

// Tested in this order: no version means no DRM device at all; a render node names its primary
// card when libdrm finds one; anything else is a card with no connectors or CRTCs.
std::string TDrmCard::NoDisplays() const {
    const TDrmPtr<drmVersion> version(drmGetVersion(Descriptor()));
    if (!version) return FPath + " is not a display card: no device of the kernel's mode setting";
    if (drmGetNodeTypeFromFd(Descriptor()) == DRM_NODE_RENDER) {
        // libdrm returns that name in malloc'd memory, hence free as the deleter.
        const std::unique_ptr<char, decltype(&free)> card(drmGetPrimaryDeviceNameFromFd(Descriptor()), &free);
        return FPath + " is a render node, not a display card" +
               (card ? std::string("; its card is ") + card.get() : "");
    }
    return FPath + " (" + Driver() + ") drives no display: it only renders";
}

// A connector whose query fails is left out, so the list may be shorter than count_connectors. The
// modes are copied out before found is freed.
std::vector<TConnector> TDrmCard::Connectors() const {
    std::vector<TConnector> connectors;
    const TDrmPtr<drmModeRes> resources(drmModeGetResources(Descriptor()));
    if (!resources) return connectors;
    for (int i = 0; i < resources->count_connectors; ++i) {
        const TDrmPtr<drmModeConnector> found(drmModeGetConnector(Descriptor(), resources->connectors[i]));
        if (!found) continue;
        TConnector connector;
        connector.Id = found->connector_id;
        connector.Name = ConnectorName(*found);
        connector.Connected = found->connection == DRM_MODE_CONNECTED;
        connector.Modes.assign(found->modes, found->modes + found->count_modes);
        ReadProperties(Descriptor(), connector);
        connectors.push_back(std::move(connector));
    }
    return connectors;
}

// With the error_code overload, a missing or unreadable /dev/dri ends the loop at once and gives
// an empty list.
std::vector<std::string> CardPaths() {
    std::vector<std::pair<uint32_t, std::string>> cards;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kCardFolder, error))
        if (const auto number = CardNumber(entry.path().filename().string()))
            cards.emplace_back(*number, entry.path().string());
    // Pairs sort by number first: card0, card1, card10, card2 come out as 0, 1, 2, 10.
    std::ranges::sort(cards);
    std::vector<std::string> paths;
    for (auto& [number, path] : cards) paths.push_back(std::move(path));
    return paths;
}

}  // namespace bvm::live
