/*
 * Helpers for tests that run the live program: polling one window pixel until it turns bright,
 * polling any condition, and starting the program in an environment set up for SDL's offscreen
 * driver or an X display. Both waits fix their deadline once, before the loop, and compare it with
 * the steady clock on each pass. StartLive builds the command as the runner's words, then
 * BVM_LIVE, then the caller's arguments.
 */
#include "tests/support/live_program.h"

#include <thread>


namespace bvm::test {

std::optional<std::chrono::steady_clock::time_point> WhenBright(TXDisplay& display, Window window, int32_t x,
                                                                int32_t y, std::chrono::milliseconds timeout) {
    using TClock = std::chrono::steady_clock;
    for (const auto deadline = TClock::now() + timeout; TClock::now() < deadline;) {
        const TImage pixel = display.Pixel(window, x, y);
        // An empty picture from Pixel counts as not yet bright, and the poll goes on.
        if (!pixel.Bgra.empty() && Bright(pixel.At(0, 0))) return TClock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // `done` is checked before the deadline, so it runs at least once even with a zero timeout. A
    // condition that comes true during the last sleep still returns true.
    for (const auto deadline = std::chrono::steady_clock::now() + timeout; !done();) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TProcess StartLive(std::vector<std::string> arguments, const TEnvironment& changes, const TXDisplay* display,
                   const std::filesystem::path& folder, const std::vector<std::string>& runner) {
    // WAYLAND_DISPLAY has no value, so TProcess leaves it out of the child's environment. Without
    // a display, DISPLAY is removed in the same way.
    TEnvironment environment{{"SDL_VIDEODRIVER", display ? "x11" : "offscreen"},
                             {"DISPLAY", display ? std::optional(display->Name()) : std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt}};
    // The caller's changes replace these defaults by name, including ones that remove a variable.
    for (const auto& [name, value] : changes) environment[name] = value;
    // The second insert goes in front of the first, giving runner words, then BVM_LIVE, then the
    // arguments.
    arguments.insert(arguments.begin(), BVM_LIVE);
    arguments.insert(arguments.begin(), runner.begin(), runner.end());
    return TProcess(arguments, environment, folder);
}

}  // namespace bvm::test
