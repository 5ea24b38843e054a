#include "tools/live/sound/sound_source.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstring>

namespace bvm::live {
namespace {

// Waits for input or a hang-up on any of `descriptors`, or `timeout`; a
// signal caught on the way counts as the time having passed.
void Poll(pollfd* descriptors, nfds_t count, std::chrono::milliseconds timeout) {
    for (nfds_t i = 0; i < count; ++i) descriptors[i].events = POLLIN;
    if (poll(descriptors, count, static_cast<int>(timeout.count())) < 0 && errno != EINTR)
        throw TSoundFailure(std::string("cannot wait for sound: ") + std::strerror(errno));
}

}  // namespace

TSoundStop::TSoundStop() : FEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!FEvent) throw std::runtime_error(std::string("cannot make an event descriptor: ") + std::strerror(errno));
}

void TSoundStop::Request() {
    FRequested = true;
    const uint64_t one = 1;
    // The counter only grows; a full one still reads as set.
    [[maybe_unused]] const ssize_t written = write(FEvent.Get(), &one, sizeof one);
}

bool TSoundStop::Sleep(std::chrono::milliseconds timeout) const {
    pollfd stop{FEvent.Get(), 0, 0};
    if (!Requested()) Poll(&stop, 1, timeout);
    return !Requested();
}

bool TSoundStop::WaitFor(int descriptor, std::chrono::milliseconds timeout) const {
    pollfd descriptors[] = {{FEvent.Get(), 0, 0}, {descriptor, 0, 0}};
    Check();
    Poll(descriptors, 2, timeout);
    Check();
    return descriptors[1].revents != 0;
}

void TSoundReport::Metering(const std::string& description, const std::string& name) {
    FHandOver.SetNote({"metering " + description + " (" + name + ")", description, false});
}

void TSoundReport::Playing(const std::string& name) { FHandOver.SetNote({"playing " + name, name, false}); }

void TSoundReport::Trouble(const std::string& trouble, const std::string& next) {
    FHandOver.SetNote({trouble + "; " + next, trouble, true});
}

}  // namespace bvm::live
