/*
 * Finds something shipped with the programs by resolving the running executable through
 * /proc/self/exe and trying, in order, the installed and then the built path joined to its folder.
 */
#include "tools/host/beside_program.h"

namespace bvm::host {

TBesideProgram FindBesideProgram(std::string_view installed, std::string_view built, std::filesystem::file_type type) {
    namespace fs = std::filesystem;
    std::error_code error;
    // If the link cannot be read the path is empty, so both places end up relative to the working
    // directory.
    const fs::path programs = fs::read_symlink("/proc/self/exe", error).parent_path();
    const fs::path places[] = {(programs / installed).lexically_normal(), (programs / built).lexically_normal()};
    TBesideProgram result{{}, "neither " + places[0].string() + " nor " + places[1].string() + " exists"};
    for (const fs::path& place : places) {
        if (fs::status(place, error).type() == type) {
            result.Found = place;
            break;
        }
    }
    return result;
}

}  // namespace bvm::host
