#pragma once
// Where the programs around the plug-in find it when they are not told: the
// library installed with them, else the one built alongside them.

#include <string>

namespace bvm::host {

// Raises TLoadError naming the places looked in when neither holds it.
std::string DefaultPluginPath();

}  // namespace bvm::host
