#pragma once
// The plug-in's export, for hosts that link the plug-in into the program
// where there is no library to load (the web page). They reach the plug-in
// through it alone, as the player reaches a library's.

#include "plugin/host_interface.h"

extern "C" bvm::HRESULT BVM_STDCALL AIMPPluginGetHeader(bvm::IAIMPPlugin** Header) noexcept;
