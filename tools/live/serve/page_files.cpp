#include "tools/live/serve/page_files.h"

// The input zlib reads is const.
#define ZLIB_CONST
#include <zlib.h>

#include <cinttypes>
#include <cstdio>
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

// gzip's wrapper around zlib's window of 32 KB, and its memory for the
// best compression: the page is compressed once, when serving starts.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kGzipMemoryLevel = 9;

struct TKind {
    std::string Type;  // the Content-Type
    bool Compresses;   // text does; a PNG is compressed already
};

// The kinds of file a page is made of, and how each is served.
const std::map<std::string, TKind, std::less<>> kKinds = {
    {".html", {"text/html; charset=utf-8", true}}, {".js", {"text/javascript; charset=utf-8", true}},
    {".css", {"text/css; charset=utf-8", true}},   {".png", {"image/png", false}},
    {".json", {"application/json", true}},         {".svg", {"image/svg+xml", true}},
};

std::string Read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) throw TServeError("cannot read the web page's " + path.string());
    return std::move(text).str();
}

std::string Gzip(const std::string& body) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kGzipMemoryLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw TServeError("cannot compress the web page: zlib does not start");
    std::string compressed(deflateBound(&stream, body.size()), '\0');
    stream.next_in = reinterpret_cast<const Bytef*>(body.data());
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw TServeError("cannot compress the web page");
    compressed.resize(stream.total_out);
    return compressed;
}

// A strong tag of the bytes: their FNV-1a hash, quoted.
std::string Tag(const std::string& bytes, const std::string& suffix = "") {
    constexpr uint64_t kBasis = 0xcbf29ce484222325, kPrime = 0x100000001b3;
    uint64_t hash = kBasis;
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * kPrime;
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    return "\"" + std::string(text) + suffix + "\"";
}

}  // namespace

TPageFiles::TPageFiles(const std::filesystem::path& folder, std::string_view description) {
    namespace fs = std::filesystem;
    std::error_code error;
    uintmax_t bytes = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        // Links are not followed: they could lead anywhere.
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const auto kind = kKinds.find(entry.path().extension().string());
        if (kind == kKinds.end()) continue;
        bytes += entry.file_size();
        if (bytes > kMostBytes) throw TServeError(folder.string() + " holds more than a web page");
        TPageFile& file = FFiles[entry.path().filename().string()];
        file.Type = kind->second.Type;
        file.Body = Read(entry.path());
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
    // The page as served, told of the box.
    for (auto& [name, file] : FFiles) {
        file.Tag = Tag(file.Body);
        if (!kKinds.find(std::filesystem::path(name).extension().string())->second.Compresses) continue;
        file.Gzipped = Gzip(file.Body);
        file.GzippedTag = Tag(file.Body, "-gzip");
    }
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
