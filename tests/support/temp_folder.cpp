/*
 * Gives a test a uniquely named folder under the system's temporary folder, lists what it holds
 * and deletes it, contents and all, on destruction.
 */
#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <stdexcept>

namespace bvm::test {

TTempFolder::TTempFolder(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder like " + pattern);
    // Links resolved, as the programs name the files they wrote.
    FPath = std::filesystem::canonical(pattern);
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(FPath, ignored);
}

std::vector<std::string> TTempFolder::Names() const {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(FPath))
        names.push_back(entry.path().filename().string());
    // The directory iterator's order is unspecified; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace bvm::test
