/*
 * Answers --version by finding the exact argument and building the text from the build's generated
 * constants.
 */
#include "tools/host/version.h"

#include <algorithm>

// Written at each build by cmake/BuildVersion.cmake.
#include "tools/host/build_version.h"

namespace bvm::host {

bool AsksForVersion(const std::vector<std::string>& arguments) {
    // Only an exact match counts, so "--version=x" or a longer argument does not.
    return std::find(arguments.begin(), arguments.end(), "--version") != arguments.end();
}

std::string VersionText(const std::string& program) {
    return program + " (Brisvaldomatics) " + kBuildVersion + "\n" + kBuildVersionOrigin + "\n" + kBuildCopyright +
           "\n" + kBuildLicence +
           ": you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace bvm::host
