/*
 * Starts Weston on a private X server and returns only once its window is found and its socket
 * exists. The members come up in declaration order: the folder, then the X server, then the
 * compositor, which needs both. The destructor asks Weston to stop and waits for it.
 */
#include "tests/support/wayland_display.h"

#include <signal.h>

#include <stdexcept>
#include <thread>

namespace bvm::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr char kSocket[] = "wayland-bvm";

}  // namespace

// The X server's pointer starts at the middle of its screen, twice the
// compositor's size: off the compositor's screen, where it would otherwise
// draw the pointer over the windows.
TWaylandDisplay::TWaylandDisplay(int32_t width, int32_t height) : FX(24, 2 * width, 2 * height) {
    // The runtime folder is the test's own, so the socket lands there. The caller's
    // WAYLAND_DISPLAY and WAYLAND_SOCKET are unset so that Weston inherits neither.
    FCompositor.emplace(
        std::vector<std::string>{"weston", "--no-config", "--backend=x11-backend.so", "--use-pixman",
                                 "--shell=kiosk-shell.so", "--width=" + std::to_string(width),
                                 "--height=" + std::to_string(height), std::string("--socket=") + kSocket,
                                 "--idle-time=0", "--log=" + (FFolder.Path() / "weston.log").string()},
        TEnvironment{{"DISPLAY", FX.Name()},
                     {"XDG_RUNTIME_DIR", FFolder.Path().string()},
                     {"WAYLAND_DISPLAY", std::nullopt},
                     {"WAYLAND_SOCKET", std::nullopt}},
        FFolder.Path());
    // Builds the error from Weston's stderr and its log only when one is thrown, so both hold
    // whatever it wrote up to the failure.
    const auto failed = [&] {
        return std::runtime_error("weston did not start: " + FCompositor->Errors() +
                                  ReadText(FFolder.Path() / "weston.log"));
    };
    FScreen = FX.FindWindow("Weston Compositor", kStartTimeout);
    if (!FScreen) throw failed();
    // The wait is counted in sleeps of 20 ms, about 500 of them before the 10 s limit. It stops
    // early if Weston has exited.
    for (auto waited = std::chrono::milliseconds(0); !std::filesystem::exists(Name()); waited += kPollInterval) {
        if (waited > kStartTimeout || !FCompositor->Running()) throw failed();
        std::this_thread::sleep_for(kPollInterval);
    }
}

TWaylandDisplay::~TWaylandDisplay() {
    // SIGTERM lets Weston shut down on its own; the wait allows it up to the start timeout.
    FCompositor->Signal(SIGTERM);
    FCompositor->Wait(kStartTimeout);
}

std::string TWaylandDisplay::Name() const { return (FFolder.Path() / kSocket).string(); }

TImage TWaylandDisplay::Screen() { return FX.Image(FScreen); }

}  // namespace bvm::test
