#pragma once
// The programs' --version: the version they were built as, and where it came
// from, in the GNU manner.

#include <string>
#include <vector>

namespace bvm::host {

// Whether --version is among the arguments, whatever else is.
bool AsksForVersion(const std::vector<std::string>& arguments);

// The lines --version prints for `program`: its name, the package's and
// the version first, as help2man and packagers read it.
std::string VersionText(const std::string& program);

}  // namespace bvm::host
