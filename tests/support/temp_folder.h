#pragma once
// A folder of a test's own in the system's temporary folder, removed at the end.

#include <filesystem>
#include <string>
#include <vector>

namespace bvm::test {

class TTempFolder {
public:
    // `name` starts the folder's name, for whoever looks at leftovers.
    explicit TTempFolder(const std::string& name);
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return (FPath / name).string(); }
    // Every name in the folder, hidden ones included, sorted.
    std::vector<std::string> Names() const;

private:
    std::filesystem::path FPath;
};

}  // namespace bvm::test
