#pragma once
// An X server of the test's own (Xvfb), and what a test does with the
// windows on it: find them, read their titles and pixels, resize and close
// them, press keys and move the pointer in them, and count what is drawn.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/meter_image.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace bvm::test {

class TXDisplay {
public:
    static constexpr int32_t kScreenWidth = 1280;
    static constexpr int32_t kScreenHeight = 1024;

    // A screen of `depth` bits a pixel; raises std::runtime_error if it does not come up.
    explicit TXDisplay(int depth = 24, int32_t width = kScreenWidth, int32_t height = kScreenHeight);
    ~TXDisplay();
    TXDisplay(const TXDisplay&) = delete;
    TXDisplay& operator=(const TXDisplay&) = delete;

    // Its name, for DISPLAY.
    const std::string& Name() const { return FName; }
    // The X server's own process.
    pid_t ServerPid() const { return FServer->Pid(); }
    // Runs a window manager (Openbox) on it from now on, for what only a
    // window manager does, such as full screen.
    void ManageWindows();
    // The application's window whose title starts with `title`, once it is
    // shown; 0 if none is within the time.
    Window FindWindow(const std::string& title, std::chrono::milliseconds timeout);
    // Its title as _NET_WM_NAME holds it, in UTF-8.
    std::string Title(Window window);
    // Its title as WM_NAME holds it, which window managers and tools that
    // know no _NET_WM_NAME show, read as they read it, through Xlib's text
    // conversion, in UTF-8; empty where that cannot read it.
    std::string WmName(Window window);
    // The type WM_NAME is of: STRING, COMPOUND_TEXT, UTF8_STRING or whatever else a program wrote.
    std::string WmNameType(Window window);
    // The windows xdotool finds whose WM_NAME matches `pattern`, as a
    // user's script finds them.
    std::vector<Window> FindByName(const std::string& pattern);
    // What the window manager has made of it: _NET_WM_STATE_FULLSCREEN, _NET_WM_STATE_ABOVE and such.
    std::vector<std::string> States(Window window);
    // Empty while the window cannot be read, as while the window manager
    // changes its size.
    TImage Image(Window window);
    // One pixel of it, blue, green, red: cheap enough to watch a window closely.
    TImage Pixel(Window window, int32_t x, int32_t y);
    void Resize(Window window, int32_t width, int32_t height);
    // Asks the window manager to show the window full screen, as a user's
    // key for it does.
    void Fullscreen(Window window);
    // As a window manager's close button does.
    void Close(Window window);
    void PressKey(Window window, KeySym key);
    // Moves the pointer to a point of the window, as a mouse does.
    void MovePointer(Window window, int32_t x, int32_t y);
    // Whether the pointer shows as nothing: every pixel of its picture clear.
    bool PointerHidden();
    // How many rectangles of the window a program drew on during `period`.
    int CountDrawing(Window window, std::chrono::milliseconds period);

private:
    Window Search(Window parent, const std::string& title);
    // A client message about `window` of `type`, sent to `to` for `mask`.
    void SendMessage(Window window, const char* type, std::initializer_list<long> data, Window to, long mask);
    TImage Part(Window window, int32_t left, int32_t top, int32_t width, int32_t height);

    TTempFolder FFolder{"x-display"};
    std::optional<TProcess> FServer;
    std::optional<TProcess> FWindowManager;
    std::string FName;
    Display* FDisplay = nullptr;
};

}  // namespace bvm::test
