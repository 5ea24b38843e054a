#pragma once
// The web page the live meter serves: the files of its folder, read once
// when serving starts, so that no request can reach anything else on the
// computer, whatever its path says; and compressed then, once.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace bvm::live {

// A file as it is served: as it is, and, for the kinds that compress,
// compressed with gzip; each with the tag (ETag) that tells a browser
// whether the copy it keeps is the same.
struct TPageFile {
    std::string Type;  // the Content-Type it is served with
    std::string Body;
    std::string Tag;
    std::string Gzipped;  // empty for a kind that does not compress
    std::string GzippedTag;
};

class TPageFiles {
public:
    // The regular files directly in `folder` of the kinds a page is made
    // of (HTML, scripts, style, pictures), the page itself told that
    // `description` describes the box's meter, so that it shows it. Raises
    // TServeError when it cannot read them, or they are not the meter's page.
    TPageFiles(const std::filesystem::path& folder, std::string_view description);

    // The file a request's path names: "/" is the page itself, "/NAME" a
    // file of the folder by its exact name; nothing else.
    const TPageFile* Find(std::string_view path) const;

private:
    std::map<std::string, TPageFile, std::less<>> FFiles;
};

// The page installed with the program, else the one built beside it.
// Raises TServeError naming the places looked in when neither holds it.
std::filesystem::path DefaultPageFolder();

}  // namespace bvm::live
