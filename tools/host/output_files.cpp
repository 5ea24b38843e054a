/*
 * Writes results so that their final name only ever holds a complete file. TPendingFile opens an
 * unnamed O_TMPFILE in the target's folder, or else a hidden name carrying the process id, and
 * Commit links and renames it into place. TScratchFile reserves a unique empty file in the
 * temporary folder and deletes it when destroyed. SameFile compares resolved path forms first,
 * then device and inode.
 */
#include "tools/host/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace bvm::host {

std::string SystemError() { return std::strerror(errno); }

bool SameFile(const std::string& a, const std::string& b) {
    // An empty path names no file, so even two empty paths are not the same.
    if (a.empty() || b.empty()) return false;
    std::error_code error;
    // weakly_canonical resolves links, "." and ".." where the path exists. A match with error
    // clear settles it; otherwise both are looked up with stat and must share device and inode,
    // which also catches hard links.
    if (std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error) && !error)
        return true;
    struct stat first {
    }, second{};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

TPendingFile::TPendingFile(std::string path) : FPath(std::move(path)) {
    const std::filesystem::path folder = std::filesystem::path(FPath).parent_path();
    // O_TMPFILE takes the folder, not a file name; a bare name has an empty parent, so the current
    // folder is used.
    FDescriptor.Reset(open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (FDescriptor) return;
    // File systems without unnamed files answer one of these.
    if (errno != EOPNOTSUPP && errno != EISDIR)
        throw std::runtime_error("cannot write " + FPath + ": " + SystemError());
    // A name already taken (EEXIST) moves on to the next attempt's suffix; any other error ends
    // the search.
    for (int attempt = 0;; ++attempt) {
        FHiddenPath = HiddenName(attempt);
        FDescriptor.Reset(open(FHiddenPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (FDescriptor) return;
        if (errno != EEXIST) {
            FHiddenPath.clear();
            throw std::runtime_error("cannot write " + FPath + ": " + SystemError());
        }
    }
}

TPendingFile::~TPendingFile() {
    // Only a hidden name has anything to remove; an unnamed file has no path in the folder.
    if (!FCommitted && !FHiddenPath.empty()) std::remove(FHiddenPath.c_str());
}

// Hidden and marked with the process, so that neither a listing nor a second
// render mistakes it for a result.
std::string TPendingFile::HiddenName(int attempt) const {
    const std::filesystem::path final(FPath);
    // For /out/a.png in process 4242, attempt 0 gives /out/.a.png.partial-4242 and attempt 2 gives
    // /out/.a.png.partial-4242-2.
    const std::string name = "." + final.filename().string() + ".partial-" + std::to_string(getpid()) +
                             (attempt ? "-" + std::to_string(attempt) : "");
    return (final.parent_path() / name).string();
}

void TPendingFile::Commit() {
    // An unnamed file cannot take the place of an existing one at once: it
    // gets a hidden name first, and the rename then replaces atomically.
    const std::string self = "/proc/self/fd/" + std::to_string(FDescriptor.Get());
    // Skipped when a hidden name exists already, either from the fallback in the constructor or
    // from an earlier Commit whose rename threw.
    for (int attempt = 0; FHiddenPath.empty(); ++attempt) {
        FHiddenPath = HiddenName(attempt);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, FHiddenPath.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        // errno is saved before clear() so that the message reports the linkat failure.
        const int error = errno;
        FHiddenPath.clear();
        if (error != EEXIST) {
            errno = error;
            throw std::runtime_error("cannot write " + FPath + ": " + SystemError());
        }
    }
    // rename replaces any existing file of the final name in one step, so readers see the old file
    // or the new one, never a part.
    if (std::rename(FHiddenPath.c_str(), FPath.c_str()) != 0)
        throw std::runtime_error("cannot write " + FPath + ": " + SystemError());
    FCommitted = true;
}

TScratchFile::TScratchFile(const std::string& suffix) {
    const std::string pattern = (std::filesystem::temp_directory_path() / ("brisvaldomatics-XXXXXX" + suffix)).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemps rewrites the six X's in place, so it needs a writable copy with its terminator; it
    // is told the suffix length so the suffix stays as given.
    const int fd = mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file in " + pattern + ": " + SystemError());
    // Only the name is kept; the file stays on disk, empty, until the destructor removes it.
    close(fd);
    FPath = name.data();
}

TScratchFile::~TScratchFile() { std::remove(FPath.c_str()); }

}  // namespace bvm::host
