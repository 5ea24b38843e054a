#pragma once
// The window's title as X clients that know no _NET_WM_NAME read it, in
// WM_NAME. SDL writes that property in the locale's own encoding, typed
// by its name ("UTF-8"), which no client that goes through Xlib's text
// conversion can read: xdotool, xprop's text, older window managers.

#include <SDL.h>

#include <string>

namespace bvm::live {

// Sets WM_NAME of an X11 window to `title` (UTF-8) as the conventions for
// clients ask: STRING where Latin-1 holds every character, COMPOUND_TEXT
// otherwise. Nothing on other video drivers, whose titles SDL sets alone.
void SetX11WmName(SDL_Window* window, const std::string& title);

}  // namespace bvm::live
