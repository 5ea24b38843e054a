#pragma once
// The meter as the player runs it: the plug-in reached through its export
// (of a library loaded by path, or linked into the program where there is
// no library to load), its plug-in object initialised with a host core, and
// the visualization it registers initialised for one area and drawn frame by
// frame into the host's device context.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/com_ptr.h"
#include "tools/host/host_objects.h"
#include "tools/host/player_services.h"
#include "tools/host/plugin_library.h"

namespace bvm::host {

class TMeterHost {
public:
    // Raises std::runtime_error naming the step that failed.
    TMeterHost(const std::string& pluginPath, int32_t width, int32_t height);
    TMeterHost(TAIMPPluginGetHeader getHeader, int32_t width, int32_t height);
    // Finalizes the visualization and the plug-in and unloads the library.
    ~TMeterHost();
    TMeterHost(const TMeterHost&) = delete;
    TMeterHost& operator=(const TMeterHost&) = delete;

    // One frame with these peaks, 1.0 being full scale, into `dc`, which
    // holds the area at least.
    void Draw(HDC dc, float left, float right);
    // A new area for the next frames.
    void Resize(int32_t width, int32_t height) { FVisualization->Resize(width, height); }

private:
    void Start(TAIMPPluginGetHeader getHeader, int32_t width, int32_t height);
    void Initialize(TAIMPPluginGetHeader getHeader, int32_t width, int32_t height);
    void Stop() noexcept;

    TPlayerServices FServices;
    std::optional<TPluginLibrary> FLibrary;
    TComPtr<THostCore> FCore;
    TComPtr<IAIMPPlugin> FPlugin;
    TComPtr<IAIMPExtensionEmbeddedVisualization> FVisualization;
    bool FPluginInitialized = false;
    bool FVisualizationInitialized = false;
    TAIMPVisualData FData{};
};

}  // namespace bvm::host
