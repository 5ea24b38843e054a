#pragma once
// Where the live meter serves browsers (--serve ADDRESS:PORT), the socket
// that listens there, and the addresses a browser opens to reach it.

#include <sys/socket.h>

#include <string>
#include <vector>

#include "tools/host/descriptor.h"

namespace bvm::live {

struct TServeAddress {
    sockaddr_storage Socket{};
    socklen_t Length = 0;
    std::string Text;  // as the command line gave it
};

// A numeric address and a port: 0.0.0.0:8080 for every network of the
// computer, 127.0.0.1:8080 for the computer alone, [::]:8080 or [::1]:8080
// for IPv6; port 0 takes any free one. Raises host::TUsageError.
TServeAddress ParseServeAddress(const std::string& text);

// A socket listening on `address`. Raises TServeError, whose words say
// whether trying again can help.
host::TDescriptor Listen(const TServeAddress& address);

// The addresses a browser opens to reach `listening`: for an address of
// every network, each network's, its interface named; the computer's own
// last.
std::vector<std::string> AddressesToOpen(int listening);

}  // namespace bvm::live
