/*
 * Brings the plug-in up in a fixed order: its object from the export, its initialisation with the
 * host core, the visualization taken from the core, then that visualization's area. It takes them
 * down again in reverse. Start wraps Initialize so that a throw part-way stops what was already
 * started. Stop uses the two flags to finalize only the steps that succeeded, so it serves both
 * the destructor and a constructor that failed. Draw reuses one visual-data block for every frame.
 */
#include "tools/host/meter_host.h"

#include <cstdio>
#include <stdexcept>

namespace bvm::host {
namespace {

// A negative HRESULT is printed as its unsigned bit pattern: eight hex digits after 0x, which fits
// the 16-byte buffer with its terminator.
std::string Failure(const char* step, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    return std::string("the plug-in failed ") + step + " (" + code + ")";
}

}  // namespace

TMeterHost::TMeterHost(const std::string& pluginPath, int32_t width, int32_t height)
    : FLibrary(std::in_place, pluginPath), FCore(TComPtr<THostCore>::Adopt(new THostCore())) {
    Start(FLibrary->GetHeader(), width, height);
}

TMeterHost::TMeterHost(TAIMPPluginGetHeader getHeader, int32_t width, int32_t height)
    : FCore(TComPtr<THostCore>::Adopt(new THostCore())) {
    Start(getHeader, width, height);
}

TMeterHost::~TMeterHost() { Stop(); }

// What is started is stopped again when a later step fails.
void TMeterHost::Start(TAIMPPluginGetHeader getHeader, int32_t width, int32_t height) {
    try {
        Initialize(getHeader, width, height);
    } catch (...) {
        Stop();
        throw;
    }
}

void TMeterHost::Initialize(TAIMPPluginGetHeader getHeader, int32_t width, int32_t height) {
    IAIMPPlugin* plugin = nullptr;
    // A failing result and a null object both stop here; the message shows the result even when it
    // was S_OK with no object.
    if (const HRESULT result = getHeader(&plugin); result != S_OK || !plugin)
        throw std::runtime_error(Failure("to hand out its plug-in object", result));
    FPlugin = TComPtr<IAIMPPlugin>::Adopt(plugin);
    if (const HRESULT result = FPlugin->PluginInitialize(FCore.Get()); result != S_OK)
        throw std::runtime_error(Failure("to initialise", result));
    FPluginInitialized = true;
    // The visualization is asked of the core only after PluginInitialize has handed the core to
    // the plug-in.
    FVisualization = TComPtr<IAIMPExtensionEmbeddedVisualization>::Adopt(FCore->Visualization());
    if (!FVisualization) throw std::runtime_error("the plug-in registered no embedded visualization");
    if (const HRESULT result = FVisualization->Initialize(width, height); result != S_OK)
        throw std::runtime_error(Failure("to initialise its visualization", result));
    FVisualizationInitialized = true;
}

void TMeterHost::Stop() noexcept {
    // Visualization before plug-in, and only what was initialised; the core's extensions are
    // released last.
    if (FVisualizationInitialized) FVisualization->Finalize();
    FVisualization.Reset();
    if (FPluginInitialized) FPlugin->PluginFinalize();
    FPlugin.Reset();
    FCore->ReleaseExtensions();
}

void TMeterHost::Draw(HDC dc, float left, float right) {
    // Only the two peaks change from frame to frame; the rest of FData keeps its zero initial
    // value.
    FData.Peaks[0] = left;
    FData.Peaks[1] = right;
    FVisualization->Draw(dc, &FData);
}

}  // namespace bvm::host
