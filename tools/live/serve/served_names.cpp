/*
 * Decides which Host values the meter answers and words the refusal for the others. TServedNames
 * builds one set of lower-case names from the computer's name and the extra names. Admits first
 * strips a port and a final dot with HostPart. It then accepts any literal IPv4 or bracketed IPv6
 * address, and otherwise looks up the lowered name. ParseServeName lowers each --serve-name value
 * and drops its final dot, so the names it returns compare like the ones Admits looks up.
 */
#include "tools/live/serve/served_names.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "tools/host/command_line.h"

namespace bvm::live {
namespace {

constexpr char kLocalhost[] = "localhost";
// Where the computer's name is published on the network by mDNS (Avahi).
constexpr char kLocalDomain[] = ".local";
// The longest name DNS allows in text form; a port has at most five digits.
constexpr size_t kLongestName = 253;
constexpr size_t kLongestPort = 5;

// Only ASCII A to Z are lowered, whatever the locale, and every other byte is kept.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// Letters, digits, dashes and underscores, in labels between single dots.
bool NameLike(std::string_view name) {
    // Rejects an empty name, one that is too long, one with a leading or trailing dot, and one
    // with an empty label.
    if (name.empty() || name.size() > kLongestName || name.front() == '.' || name.back() == '.' ||
        name.find("..") != std::string_view::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

// ":" and a port.
bool PortPart(std::string_view text) {
    // Accepts a colon followed by one to five digits; the number itself is not range-checked.
    return text.size() >= 2 && text.size() <= kLongestPort + 1 && text.front() == ':' &&
           std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name or address in a Host, without its port or a final dot; an IPv6
// address in its brackets. Empty if it is neither.
std::string_view HostPart(std::string_view host) {
    // A bracketed IPv6 address keeps its brackets: "[::1]:8080" gives "[::1]". Anything after the
    // bracket other than a port makes the result empty.
    if (host.starts_with('[')) {
        const size_t end = host.find(']');
        if (end == std::string_view::npos) return {};
        const std::string_view rest = host.substr(end + 1);
        return rest.empty() || PortPart(rest) ? host.substr(0, end + 1) : std::string_view();
    }
    // An unbracketed "::1" fails PortPart at its first colon, so it comes back empty and is
    // refused.
    if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
        if (!PortPart(host.substr(colon))) return {};
        host = host.substr(0, colon);
    }
    // "box.local.:80" gives "box.local": the port goes first, then the dot.
    if (host.ends_with('.')) host.remove_suffix(1);
    return host;
}

bool Address(std::string_view host) {
    in6_addr address;
    // HostPart guarantees a closing bracket, so stripping the first and last characters leaves the
    // bare IPv6 text.
    if (host.starts_with('['))
        return inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), &address) == 1;
    return inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
}

}  // namespace

TServedNames::TServedNames(const std::string& own, const std::vector<std::string>& extra)
    : FNames(extra.begin(), extra.end()) {
    // The extra names are stored as given, next to localhost.
    FNames.insert(kLocalhost);
    const std::string name = Lower(own);
    // mDNS publishes the name's first label alone.
    for (const std::string& form : {name, name.substr(0, name.find('.'))}) {
        FNames.insert(form);
        FNames.insert(form + kLocalDomain);
    }
}

bool TServedNames::Admits(std::string_view host) const {
    const std::string_view part = HostPart(host);
    // An empty part is refused before any lookup, so a Host that HostPart rejects never matches.
    return !part.empty() && (Address(part) || FNames.contains(Lower(part)));
}

std::string TServedNames::Refusal(std::string_view host) {
    const std::string name = Lower(HostPart(host));
    // The Host's text is echoed back only when it has the shape of a name; otherwise the line is
    // generic.
    if (!NameLike(name))
        return std::string("This meter answers to its addresses and its own names: start it with ") + kServeNameOption +
               " NAME to open it by another.\n";
    return "This meter does not answer to the name " + name + ": start it with " + kServeNameOption + " " + name +
           " to open it by that name.\n";
}

std::string ParseServeName(const std::string& text) {
    std::string name = Lower(text);
    // Only one final dot is dropped: "box.lan." becomes "box.lan", while "box.." still fails
    // NameLike.
    if (name.ends_with('.')) name.pop_back();
    if (!NameLike(name))
        throw host::TUsageError(std::string(kServeNameOption) +
                                " wants a name the box is reached by, as box.lan, not '" + text + "'");
    return name;
}

}  // namespace bvm::live
