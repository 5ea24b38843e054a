#include "tools/live/serve/page_files.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/host/beside_program.h"
#include "tools/live/serve/serve_error.h"

namespace bvm::live {
namespace {

constexpr char kIndex[] = "index.html";
// Where the page looks for a box's description of its meter: empty in the
// page as built, which then meters its own sound.
constexpr std::string_view kBoxMarker = R"(<meta name="brisvaldomatics-box" content="">)";
constexpr std::string_view kBoxContent = R"(content="")";
// The page is about a megabyte, nearly all of it the module; a folder of
// far more is not the page.
constexpr uintmax_t kMostBytes = uintmax_t{16} << 20;

// The kinds of file a page is made of, and how each is served.
const std::map<std::string, std::string, std::less<>> kTypes = {
    {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},   {".png", "image/png"},
    {".json", "application/json"},         {".svg", "image/svg+xml"},
};

std::string Read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) throw TServeError("cannot read the web page's " + path.string());
    return std::move(text).str();
}

}  // namespace

TPageFiles::TPageFiles(const std::filesystem::path& folder, std::string_view description) {
    namespace fs = std::filesystem;
    std::error_code error;
    uintmax_t bytes = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        // Links are not followed: they could lead anywhere.
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const auto type = kTypes.find(entry.path().extension().string());
        if (type == kTypes.end()) continue;
        bytes += entry.file_size();
        if (bytes > kMostBytes) throw TServeError(folder.string() + " holds more than a web page");
        FFiles.emplace(entry.path().filename().string(), TPageFile{type->second, Read(entry.path())});
    }
    if (error) throw TServeError("cannot read the web page in " + folder.string() + ": " + error.message());
    const auto index = FFiles.find(kIndex);
    if (index == FFiles.end()) throw TServeError("no web page in " + folder.string() + ": it has no " + kIndex);
    std::string& page = index->second.Body;
    const size_t marker = page.find(kBoxMarker);
    if (marker == std::string::npos)
        throw TServeError((folder / kIndex).string() + " is not this meter's web page: it has no place for the box");
    page.replace(marker + kBoxMarker.find(kBoxContent), kBoxContent.size(),
                 "content=\"" + std::string(description) + "\"");
}

const TPageFile* TPageFiles::Find(std::string_view path) const {
    if (path == "/") path = "/index.html";
    if (!path.starts_with('/')) return nullptr;
    const auto file = FFiles.find(path.substr(1));
    return file == FFiles.end() ? nullptr : &file->second;
}

std::filesystem::path DefaultPageFolder() {
    const host::TBesideProgram page =
        host::FindBesideProgram(BVM_INSTALLED_PAGE, BVM_BUILT_PAGE, std::filesystem::file_type::directory);
    if (page.Found.empty()) throw TServeError("cannot find the web page: " + page.Sought);
    return page.Found;
}

}  // namespace bvm::live
