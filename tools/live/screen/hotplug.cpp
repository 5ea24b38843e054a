#include "tools/live/screen/hotplug.h"

#include <linux/netlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "tools/live/screen/drm_card.h"

namespace bvm::live {
namespace {

// The kernel's own group of device events (udev's processed ones are 2).
constexpr uint32_t kKernelEvents = 1;
constexpr size_t kEventBytes = 8192;
constexpr std::string_view kDisplaySubsystem = "SUBSYSTEM=drm";

// An event is the action and the device's path, then lines KEY=VALUE, each
// ended by a zero byte.
bool OfDisplay(std::string_view event) {
    for (size_t start = 0; start < event.size();) {
        const size_t end = std::min(event.find('\0', start), event.size());
        if (event.substr(start, end - start) == kDisplaySubsystem) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

THotplugWatch::THotplugWatch()
    : FSocket(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT)) {
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelEvents;
    if (!FSocket || bind(FSocket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw TDisplayError(std::string("cannot hear the kernel's display events (") + std::strerror(errno) + ")");
}

bool THotplugWatch::TakeEvents() {
    bool display = false;
    char event[kEventBytes];
    sockaddr_nl sender{};
    socklen_t length = sizeof sender;
    for (ssize_t got; (got = recvfrom(FSocket.Get(), event, sizeof event, 0, reinterpret_cast<sockaddr*>(&sender),
                                      &length)) > 0;
         length = sizeof sender) {
        // Only the kernel's own word counts.
        if (sender.nl_pid == 0) display = display || OfDisplay({event, static_cast<size_t>(got)});
    }
    return display;
}

}  // namespace bvm::live
