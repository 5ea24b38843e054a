// The library's one export: the host's way in.
#include "plugin/visual_plugin.h"

extern "C" BVM_EXPORT bvm::HRESULT BVM_STDCALL AIMPPluginGetHeader(bvm::IAIMPPlugin** Header) noexcept {
    using namespace bvm;
    if (!Header) return E_POINTER;
    *Header = nullptr;
    try {
        // The one AddRef is the reference handed to the host; any exception gives E_UNEXPECTED
        // with *Header left null.
        TVisualPlugin* plugin = TInterfacedObjectEx::Create<TVisualPlugin>();
        plugin->AddRef();
        *Header = plugin;
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// Checked at compile time, so a change of calling convention fails the build.
static_assert(bvm::kStandardCall<decltype(&AIMPPluginGetHeader)>, "the host calls its export as __stdcall");
