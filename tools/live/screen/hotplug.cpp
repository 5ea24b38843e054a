/*
 * Hears that a display came, went or changed, through one of two sources chosen once in the
 * constructor: a udev monitor filtered to the drm subsystem when udev's control socket exists,
 * else a netlink socket bound to the kernel's own uevent group. Descriptor and TakeEvents pick
 * between them by whether the monitor was made, so a caller polls the one descriptor and then
 * drains it with TakeEvents. SetUp can answer only in the udev case; without udev it is always
 * false.
 */
#include "tools/live/screen/hotplug.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "tools/live/screen/drm_card.h"

namespace bvm::live {
namespace {

// There while udev runs.
constexpr char kUdevControl[] = "/run/udev/control";
constexpr char kUdevEvents[] = "udev";
constexpr char kDisplaySubsystemName[] = "drm";
// The kernel's own group of device events (udev's processed ones are 2).
constexpr uint32_t kKernelEvents = 1;
constexpr size_t kEventBytes = 8192;
// Compared with a whole KEY=VALUE field, so SUBSYSTEM=drm_dp_aux_dev does not match.
constexpr std::string_view kDisplaySubsystem = "SUBSYSTEM=drm";

// An event is the action and the device's path, then lines KEY=VALUE, each
// ended by a zero byte.
bool OfDisplay(std::string_view event) {
    // For "change@/devices/.../card0\0ACTION=change\0...\0SUBSYSTEM=drm\0", the first field never
    // matches and a later one does. A last field without a closing zero byte is still compared,
    // since end is clamped to the size.
    for (size_t start = 0; start < event.size();) {
        const size_t end = std::min(event.find('\0', start), event.size());
        if (event.substr(start, end - start) == kDisplaySubsystem) return true;
        start = end + 1;
    }
    return false;
}

[[noreturn]] void CannotHear(const char* whose, int error) {
    throw TDisplayError(std::string("cannot hear ") + whose + " display events (" + std::strerror(error) + ")");
}

}  // namespace

THotplugWatch::THotplugWatch() {
    // The presence of udev's control socket decides the source for the watch's whole life.
    if (access(kUdevControl, F_OK) == 0) {
        FUdev.reset(udev_new());
        if (FUdev) FMonitor.reset(udev_monitor_new_from_netlink(FUdev.get(), kUdevEvents));
        if (!FMonitor ||
            udev_monitor_filter_add_match_subsystem_devtype(FMonitor.get(), kDisplaySubsystemName, nullptr) < 0 ||
            udev_monitor_enable_receiving(FMonitor.get()) < 0)
            CannotHear("udev's", errno);
        return;
    }
    // Non-blocking, so the read loop in TakeKernelEvents ends on EAGAIN instead of waiting for the
    // next event.
    FSocket = host::TDescriptor(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT));
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // Group 1 carries the kernel's raw events; the socket hears nothing of udev's.
    address.nl_groups = kKernelEvents;
    if (!FSocket || bind(FSocket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        CannotHear("the kernel's", errno);
}

int THotplugWatch::Descriptor() const { return FMonitor ? udev_monitor_get_fd(FMonitor.get()) : FSocket.Get(); }

bool THotplugWatch::TakeEvents() { return FMonitor ? TakeUdevEvents() : TakeKernelEvents(); }

// Reads until the monitor gives no device: a device or an ENOBUFS marks a display event, EINTR
// retries, and any other failure, such as nothing being left to read, ends the loop with what was
// seen.
bool THotplugWatch::TakeUdevEvents() {
    bool display = false;
    for (;;) {
        const TUdevPtr<udev_device> device(udev_monitor_receive_device(FMonitor.get()));
        // The monitor passes on the display cards' events alone; those lost
        // to an overflow may have been of them.
        if (device || errno == ENOBUFS)
            display = true;
        else if (errno != EINTR)
            return display;
    }
}

// Reads datagrams until an error other than ENOBUFS or EINTR, normally EAGAIN once the
// non-blocking socket is empty. ENOBUFS marks events lost to an overflow as a possible display
// event; EINTR only retries.
bool THotplugWatch::TakeKernelEvents() {
    bool display = false;
    char event[kEventBytes];
    for (;;) {
        sockaddr_nl sender{};
        socklen_t length = sizeof sender;
        const ssize_t got =
            recvfrom(FSocket.Get(), event, sizeof event, 0, reinterpret_cast<sockaddr*>(&sender), &length);
        if (got < 0 && (errno == ENOBUFS || errno == EINTR)) {
            display = display || errno == ENOBUFS;
            continue;
        }
        // Whatever failed here (usually EAGAIN), the events so far are the answer.
        if (got < 0) return display;
        // Only the kernel's own word counts.
        if (sender.nl_pid == 0) display = display || OfDisplay({event, static_cast<size_t>(got)});
    }
}

// False without udev or when the node cannot be stat'ed. st_rdev is the node's device number, and
// 'c' looks it up as a character device; udev reports initialized (> 0) once it has processed the
// device.
bool THotplugWatch::SetUp(const std::string& card) const {
    struct stat node {};
    if (!FUdev || stat(card.c_str(), &node) != 0) return false;
    const TUdevPtr<udev_device> device(udev_device_new_from_devnum(FUdev.get(), 'c', node.st_rdev));
    return device && udev_device_get_is_initialized(device.get()) > 0;
}

}  // namespace bvm::live
