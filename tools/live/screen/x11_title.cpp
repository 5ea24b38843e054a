/*
 * Rewrites an X11 window's WM_NAME from a UTF-8 title through Xlib's own text conversion. It does
 * nothing when SDL reports a driver other than X11 or the conversion fails; otherwise it frees the
 * property's buffer and flushes the request at once.
 */
#include "tools/live/screen/x11_title.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bvm::live {

void SetX11WmName(SDL_Window* window, const std::string& title) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // Xlib takes the list of texts as non-const.
    char* text = const_cast<char*>(title.c_str());
    XTextProperty name{};
    // A negative result is no property at all: SDL's stays.
    if (Xutf8TextListToTextProperty(info.info.x11.display, &text, 1, XStdICCTextStyle, &name) < Success) return;
    XSetWMName(info.info.x11.display, info.info.x11.window, &name);
    XFree(name.value);
    XFlush(info.info.x11.display);
}

}  // namespace bvm::live
