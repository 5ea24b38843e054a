/*
 * Parses the --serve ADDRESS:PORT text into a socket address, opens a listening socket there, and
 * lists the URLs a browser can open to reach it. ParseServeAddress fills a TServeAddress whose
 * Socket and Length go straight to bind in Listen, and whose Text starts each of Listen's error
 * messages. AddressesToOpen reads the bound address back from the listening descriptor, so a port
 * of 0 shows as the one the system picked. A wildcard address expands into one URL per interface
 * that is up, with loopback ones last. A bad value raises host::TUsageError at parse time, and a
 * failure to listen raises TServeError.
 */
#include "tools/live/serve/serve_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/host/command_line.h"
#include "tools/live/serve/serve_error.h"

namespace bvm::live {
namespace {

constexpr char kOption[] = "--serve";
constexpr int32_t kMaxPort = 65535;

// Deleter that hands the getifaddrs list to freeifaddrs, so it is released on every return path.
struct TFreeAddresses {
    void operator()(ifaddrs* addresses) const { freeifaddrs(addresses); }
};

// The one message for every malformed --serve value, with the given text quoted back.
std::string Wanted(const std::string& text) {
    return std::string(kOption) +
           " wants a numeric ADDRESS:PORT, as 0.0.0.0:8080 for every network of this computer or "
           "127.0.0.1:8080 for this computer alone, not '" +
           text + "'";
}

// An address of the socket's family as a browser's address bar takes it,
// with the port.
std::string Url(const sockaddr* address, uint16_t port) {
    // INET6_ADDRSTRLEN fits the text form of either family.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
        return "http://[" + std::string(text) + "]:" + std::to_string(port) + "/";
    }
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    return "http://" + std::string(text) + ":" + std::to_string(port) + "/";
}

bool Wildcard(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET6)
        return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr);
    return reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr == htonl(INADDR_ANY);
}

uint16_t Port(const sockaddr_storage& address) {
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                                               : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

}  // namespace

TServeAddress ParseServeAddress(const std::string& text) {
    // Splitting at the last colon leaves IPv6's colons in the host: "[::1]:8080" gives "[::1]" and
    // "8080".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) throw host::TUsageError(Wanted(text));
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    // Digits only and at most five of them keep stoi from throwing before the range test: "70000"
    // passes the length but fails 65535, while "" and "+80" fail at once; "0" passes.
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
        std::stoi(port) > kMaxPort)
        throw host::TUsageError(Wanted(text));
    TServeAddress address;
    address.Text = text;
    // The size must exceed 2, so something stands between the brackets; "[]" falls to the IPv4
    // branch, where inet_pton refuses it.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        // Socket is a sockaddr_storage, large enough for either family, and zero-initialised, so
        // the unset IPv6 fields stay 0.
        auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address.Socket);
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(static_cast<uint16_t>(std::stoi(port)));
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &ipv6.sin6_addr) != 1)
            throw host::TUsageError(Wanted(text));
        // bind is given the family's own size, not the storage's.
        address.Length = sizeof ipv6;
    } else {
        auto& ipv4 = reinterpret_cast<sockaddr_in&>(address.Socket);
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
        // Only dotted-decimal text parses, so a name such as localhost is refused.
        if (inet_pton(AF_INET, host.c_str(), &ipv4.sin_addr) != 1) throw host::TUsageError(Wanted(text));
        address.Length = sizeof ipv4;
    }
    return address;
}

host::TDescriptor Listen(const TServeAddress& address) {
    const std::string where = "cannot serve on " + address.Text + ": ";
    host::TDescriptor listening(socket(address.Socket.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listening) throw TServeError(where + std::strerror(errno));
    // A meter started again takes its port at once, while the connections
    // of the one before still linger.
    const int yes = 1, no = 0;
    setsockopt(listening.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // [::] takes IPv4's viewers too, whatever the system's default.
    if (address.Socket.ss_family == AF_INET6) setsockopt(listening.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    // listen runs only after bind succeeds, so errno below comes from whichever call failed.
    if (bind(listening.Get(), reinterpret_cast<const sockaddr*>(&address.Socket), address.Length) != 0 ||
        listen(listening.Get(), SOMAXCONN) != 0) {
        // Known errors become words telling the user what to do; any other error falls back to
        // strerror.
        switch (errno) {
            case EADDRINUSE:
                throw TServeError(where +
                                  "another program listens on that port; choose another, or try again once it "
                                  "has stopped");
            case EADDRNOTAVAIL:
                throw TServeError(where + "that address is not one of this computer's");
            case EACCES:
                throw TServeError(where + "ports below 1024 need a privilege this program lacks; choose another");
            default:
                throw TServeError(where + std::strerror(errno));
        }
    }
    return listening;
}

std::vector<std::string> AddressesToOpen(int listening) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // A failed getsockname or getifaddrs gives an empty list rather than an error.
    if (getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return {};
    const uint16_t port = Port(bound);
    // A specific address is the one URL there is.
    if (!Wildcard(bound)) return {Url(reinterpret_cast<const sockaddr*>(&bound), port)};

    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    const std::unique_ptr<ifaddrs, TFreeAddresses> owned(list);
    std::vector<std::string> networks, own;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // Entries with no address, or on an interface that is down, are skipped.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        const int family = i->ifa_addr->sa_family;
        // IPv4's on every socket of every network ([::] takes both);
        // IPv6's on one of IPv6, but for those of the link alone, which
        // no address bar takes without the interface.
        if (family == AF_INET6 &&
            (bound.ss_family != AF_INET6 ||
             IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr)))
            continue;
        // Entries of any other family are dropped.
        if (family != AF_INET && family != AF_INET6) continue;
        const std::string line = Url(i->ifa_addr, port) + " (" + i->ifa_name + ")";
        (i->ifa_flags & IFF_LOOPBACK ? own : networks).push_back(line);
    }
    // Loopback addresses are appended after the networks' addresses.
    networks.insert(networks.end(), own.begin(), own.end());
    return networks;
}

}  // namespace bvm::live
