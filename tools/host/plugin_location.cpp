#include "tools/host/plugin_location.h"

#include <filesystem>

#include "tools/host/plugin_library.h"

namespace bvm::host {

std::string DefaultPluginPath() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path programs = fs::read_symlink("/proc/self/exe", error).parent_path();
    // Relative to the program's folder: installed, then in the build tree,
    // where every program has a folder of its own under tools/.
    const fs::path installed = (programs / BVM_INSTALLED_PLUGIN).lexically_normal();
    const fs::path built = (programs / BVM_BUILT_PLUGIN).lexically_normal();
    for (const fs::path& candidate : {installed, built})
        if (fs::is_regular_file(candidate, error)) return candidate.string();
    throw TLoadError("cannot find the plug-in library: neither " + installed.string() + " nor " + built.string() +
                     " exists; name it with --plugin PATH");
}

}  // namespace bvm::host
