/*
 * Runs a private Xvfb server for a test and drives the windows on it through one Xlib connection.
 * The constructor starts Xvfb, waits for it to print its display number, which becomes FName, and
 * opens FDisplay, which every later call uses. ManageWindows adds Openbox on the same display.
 * Reads go through window properties, XGetImage, XFixes and DAMAGE events; actions go through
 * resizes, client messages, XTest keys and pointer warps, each ending in XSync so the server has
 * handled it before the call returns. The destructor drops the window manager, closes the
 * connection, then ends the server.
 */
#include "tests/support/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <signal.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bvm::test {
namespace {

// The one limit for every wait here: the server's and the window manager's start, an xdotool
// search, and the server's exit.
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// A colour channel of a pixel value, by its mask, widened to 8 bits.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
    // Scales the masked field to 0..255, rounding to nearest. With a 16-bit red mask 0xf800, shift
    // is 11, bits 5 and top 31: a field of 31 gives (31*255+15)/31 = 255, and 16 gives 4095/31 =
    // 132. With an 8-bit mask, top is 255 and the value comes back unchanged.
    const int shift = std::countr_zero(mask), bits = std::popcount(mask);
    const unsigned long value = (pixel & mask) >> shift, top = (1ul << bits) - 1;
    return static_cast<uint8_t>((value * 255 + top / 2) / top);
}

// XDestroyImage is a macro.
struct TDestroyImage {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

}  // namespace

TXDisplay::TXDisplay(int depth, int32_t width, int32_t height) {
    // Xvfb picks a free display itself and writes its number on standard output.
    FServer.emplace(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth)},
        TEnvironment{}, FFolder.Path());
    // Output gathers what Xvfb has written so far, and the number is only whole once its newline
    // has come: "1\n" gives ":1". The deadline is checked after each look, and a server that has
    // already exited ends the wait at once.
    for (auto waited = std::chrono::milliseconds(0);; waited += kPollInterval) {
        const std::string number = FServer->Output();
        if (number.ends_with('\n')) {
            FName = ":" + number.substr(0, number.size() - 1);
            break;
        }
        if (waited > kStartTimeout || !FServer->Running())
            throw std::runtime_error("Xvfb did not start: " + FServer->Errors());
        std::this_thread::sleep_for(kPollInterval);
    }
    FDisplay = XOpenDisplay(FName.c_str());
    if (!FDisplay) throw std::runtime_error("cannot reach Xvfb on " + FName);
    // A window that goes while the test looks at it is no reason to end the
    // test program, as Xlib's own handler does: the calls report failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

// Window manager first, then this connection, then the server, which gets SIGTERM and up to
// kStartTimeout to exit.
TXDisplay::~TXDisplay() {
    FWindowManager.reset();
    if (FDisplay) XCloseDisplay(FDisplay);
    FServer->Signal(SIGTERM);
    FServer->Wait(kStartTimeout);
}

void TXDisplay::ManageWindows() {
    FWindowManager.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, TEnvironment{{"DISPLAY", FName}},
                           FFolder.Path());
    // It announces itself on the root window once it manages the screen.
    const Atom check = XInternAtom(FDisplay, "_NET_SUPPORTING_WM_CHECK", False);
    // Reads one window ID of the property on each pass. items stays 0 until the window manager
    // sets it, and data is freed on every pass, found or not.
    for (auto waited = std::chrono::milliseconds(0);; waited += kPollInterval) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(FDisplay, DefaultRootWindow(FDisplay), check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                           &left, &data);
        if (data) XFree(data);
        if (items > 0) return;
        if (waited > kStartTimeout || !FWindowManager->Running())
            throw std::runtime_error("the window manager did not start: " + FWindowManager->Errors());
        std::this_thread::sleep_for(kPollInterval);
    }
}

// A window manager puts each application's window into a frame of its own.
Window TXDisplay::Search(Window parent, const std::string& title) {
    // Depth first: each child is tested before its own subtree, and the first viewable window
    // whose title starts with `title` wins. An empty `title` matches the first viewable window
    // whose property reads at all.
    Window root = 0, grandparent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(FDisplay, parent, &root, &grandparent, &children, &count);
    // XQueryTree's list is freed when the search leaves this level, however it returns.
    const std::unique_ptr<Window, decltype(&XFree)> owned(children, XFree);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(FDisplay, children[i], &attributes) && attributes.map_state == IsViewable &&
            Title(children[i]).starts_with(title))
            return children[i];
        if (const Window found = Search(children[i], title)) return found;
    }
    return 0;
}

// do-while, so a zero timeout still searches once. A miss sleeps one poll interval even when the
// deadline has come.
Window TXDisplay::FindWindow(const std::string& title, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (const Window found = Search(DefaultRootWindow(FDisplay), title)) return found;
        std::this_thread::sleep_for(kPollInterval);
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

std::string TXDisplay::Title(Window window) {
    const Atom name = XInternAtom(FDisplay, "_NET_WM_NAME", False), utf8 = XInternAtom(FDisplay, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    // At most 1024 32-bit units, so 4096 bytes, are read; a longer title comes back cut short.
    // With format 8, items counts bytes.
    if (XGetWindowProperty(FDisplay, window, name, 0, 1024, False, utf8, &type, &format, &items, &left, &data) !=
            Success ||
        !data)
        return {};
    const std::string title(reinterpret_cast<const char*>(data), items);
    XFree(data);
    return title;
}

// Its type names its encoding: STRING is Latin-1, a UTF-8 locale's is UTF-8.
std::string TXDisplay::WmName(Window window) {
    XTextProperty name{};
    // Empty when the window has no WM_NAME or it holds nothing.
    if (!XGetWMName(FDisplay, window, &name) || !name.value) return {};
    const std::unique_ptr<unsigned char, decltype(&XFree)> owned(name.value, XFree);
    char** list = nullptr;
    int count = 0;
    // Converts from the property's own encoding. Success means every character converted; then
    // only the first string of the list is returned.
    const int converted = Xutf8TextPropertyToTextList(FDisplay, &name, &list, &count);
    const std::unique_ptr<char*, decltype(&XFreeStringList)> strings(list, XFreeStringList);
    return converted == Success && count > 0 ? std::string(list[0]) : std::string();
}

std::string TXDisplay::WmNameType(Window window) {
    XTextProperty name{};
    if (!XGetWMName(FDisplay, window, &name) || !name.value) return {};
    const std::unique_ptr<unsigned char, decltype(&XFree)> owned(name.value, XFree);
    // The encoding is an atom, so its name is asked of the server and freed here.
    const std::unique_ptr<char, decltype(&XFree)> type(XGetAtomName(FDisplay, name.encoding), XFree);
    return type ? type.get() : "";
}

std::vector<Window> TXDisplay::FindByName(const std::string& pattern) {
    // In a UTF-8 locale, as a desktop user's script runs.
    TProcess search({"xdotool", "search", "--name", pattern}, {{"DISPLAY", FName}, {"LC_ALL", "C.UTF-8"}},
                    FFolder.Path());
    // Ends with an exception if xdotool is still running after kStartTimeout.
    if (search.Wait(kStartTimeout) == std::nullopt) throw std::runtime_error("xdotool search did not end");
    std::vector<Window> found;
    std::istringstream lines(search.Output());
    // xdotool prints one decimal window ID a line; parsing stops at the first token that is not a
    // number.
    for (Window window; lines >> window;) found.push_back(window);
    return found;
}

std::vector<std::string> TXDisplay::States(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    // Reads at most 64 atoms; a window without the property yields an empty list.
    XGetWindowProperty(FDisplay, window, XInternAtom(FDisplay, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                       &format, &items, &left, &data);
    std::vector<std::string> states;
    for (unsigned long i = 0; data && i < items; ++i) {
        char* name = XGetAtomName(FDisplay, reinterpret_cast<Atom*>(data)[i]);
        states.emplace_back(name);
        XFree(name);
    }
    if (data) XFree(data);
    return states;
}

TImage TXDisplay::Image(Window window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(FDisplay, window, &attributes);
    return Part(window, 0, 0, attributes.width, attributes.height);
}

TImage TXDisplay::Pixel(Window window, int32_t x, int32_t y) { return Part(window, x, y, 1, 1); }

TImage TXDisplay::Part(Window window, int32_t left, int32_t top, int32_t width, int32_t height) {
    // Earlier requests from this connection are finished before the pixels are taken.
    XSync(FDisplay, False);
    XImage* image = XGetImage(FDisplay, window, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    // None while the window is not wholly on the screen, as while it changes size.
    if (!image) return {};
    const std::unique_ptr<XImage, TDestroyImage> owned(image);
    TImage result{width, height, {}};
    // Four bytes a pixel, rows from the top left, blue, green, red, then an alpha always 255: a
    // 2x1 part gives 8 bytes.
    result.Bgra.reserve(static_cast<size_t>(result.Width) * result.Height * 4);
    for (int y = 0; y < result.Height; ++y)
        for (int x = 0; x < result.Width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            result.Bgra.insert(result.Bgra.end(), {Channel(pixel, image->blue_mask), Channel(pixel, image->green_mask),
                                                   Channel(pixel, image->red_mask), 255});
        }
    return result;
}

void TXDisplay::Resize(Window window, int32_t width, int32_t height) {
    XResizeWindow(FDisplay, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(FDisplay, False);
}

void TXDisplay::Fullscreen(Window window) {
    // To the root window, where the window manager listens.
    SendMessage(window, "_NET_WM_STATE",
                {1, static_cast<long>(XInternAtom(FDisplay, "_NET_WM_STATE_FULLSCREEN", False))},
                DefaultRootWindow(FDisplay), SubstructureRedirectMask | SubstructureNotifyMask);
}

void TXDisplay::Close(Window window) {
    // With an empty event mask the message goes to the window's own client, which then decides
    // whether to close.
    SendMessage(window, "WM_PROTOCOLS",
                {static_cast<long>(XInternAtom(FDisplay, "WM_DELETE_WINDOW", False)), CurrentTime}, window,
                NoEventMask);
}

void TXDisplay::SendMessage(Window window, const char* type, std::initializer_list<long> data, Window to, long mask) {
    // Value-initialised, so data words past those given stay zero. At most five longs fit in
    // data.l.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(FDisplay, type, False);
    event.xclient.format = 32;
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    XSendEvent(FDisplay, to, False, mask, &event);
    XSync(FDisplay, False);
}

void TXDisplay::PressKey(Window window, KeySym key) {
    // Focus first, so the faked key goes to this window; then a press and a release of the key's
    // code.
    XSetInputFocus(FDisplay, window, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(FDisplay, key);
    XTestFakeKeyEvent(FDisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(FDisplay, code, False, CurrentTime);
    XSync(FDisplay, False);
}

void TXDisplay::MovePointer(Window window, int32_t x, int32_t y) {
    // x and y are relative to the window's origin.
    XWarpPointer(FDisplay, None, window, 0, 0, 0, 0, x, y);
    XSync(FDisplay, False);
}

bool TXDisplay::PointerHidden() {
    XFixesCursorImage* cursor = XFixesGetCursorImage(FDisplay);
    if (!cursor) throw std::runtime_error("cannot read the pointer's picture");
    const std::unique_ptr<XFixesCursorImage, decltype(&XFree)> owned(cursor, XFree);
    // Each pixel is 32 bits of alpha, red, green, blue in an unsigned long.
    for (size_t i = 0; i < size_t(cursor->width) * cursor->height; ++i)
        if ((cursor->pixels[i] >> 24) != 0) return false;
    return true;
}

int TXDisplay::CountDrawing(Window window, std::chrono::milliseconds period) {
    int event = 0, error = 0;
    if (!XDamageQueryExtension(FDisplay, &event, &error)) throw std::runtime_error("Xvfb has no DAMAGE extension");
    // Raw rectangles report each damaged rectangle as its own event, so the count is of rectangles
    // rather than of repaints.
    const Damage damage = XDamageCreate(FDisplay, window, XDamageReportRawRectangles);
    // A new damage object first reports the whole window: not a drawing.
    XSync(FDisplay, False);
    // Drops the whole-window report along with any other event already queued.
    for (XEvent next; XPending(FDisplay) > 0;) XNextEvent(FDisplay, &next);
    int count = 0;
    for (const auto end = std::chrono::steady_clock::now() + period; std::chrono::steady_clock::now() < end;) {
        while (XPending(FDisplay) > 0) {
            XEvent next;
            XNextEvent(FDisplay, &next);
            // The DAMAGE event code is relative to the extension's base event number.
            if (next.type == event + XDamageNotify) ++count;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    XDamageDestroy(FDisplay, damage);
    // The damage object is gone on the server before the call returns.
    XSync(FDisplay, False);
    return count;
}

}  // namespace bvm::test
