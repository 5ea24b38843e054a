#pragma once
// Files that come with the programs (the plug-in, the web page), looked for
// relative to the running program's own folder, so that an installed tree
// and a build tree both work wherever they are put.

#include <filesystem>
#include <string>
#include <string_view>

namespace bvm::host {

struct TBesideProgram {
    std::filesystem::path Found;  // empty when neither place holds it
    std::string Sought;           // the places looked in, for a message
};

// The installed place first, then the build tree's; `type` is what must be
// there (a regular file or a directory).
TBesideProgram FindBesideProgram(std::string_view installed, std::string_view built, std::filesystem::file_type type);

}  // namespace bvm::host
