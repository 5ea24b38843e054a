#include "tools/host/plugin_location.h"

#include "tools/host/beside_program.h"
#include "tools/host/plugin_library.h"

namespace bvm::host {

std::string DefaultPluginPath() {
    // In the build tree every program has a folder of its own under tools/.
    const TBesideProgram plugin =
        FindBesideProgram(BVM_INSTALLED_PLUGIN, BVM_BUILT_PLUGIN, std::filesystem::file_type::regular);
    if (plugin.Found.empty())
        throw TLoadError("cannot find the plug-in library: " + plugin.Sought + "; name it with --plugin PATH");
    return plugin.Found.string();
}

}  // namespace bvm::host
