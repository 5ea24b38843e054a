#pragma once
// Files the programs write: results that take their name only once
// complete, and scratch files of their own.

#include <string>

#include "tools/host/descriptor.h"

namespace bvm::host {

// A result file, made without a name in its folder and named by Commit, so
// that its name never holds half a file and a render that dies by any means,
// even by SIGKILL, leaves nothing in the folder. On a file system without
// unnamed files it is a hidden file, removed unless committed.
class TPendingFile {
public:
    // Raises std::runtime_error naming the cause.
    explicit TPendingFile(std::string path);
    ~TPendingFile();
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    const std::string& Path() const { return FPath; }
    // Open for reading and writing, for this program and the ones it starts.
    int Descriptor() const { return FDescriptor.Get(); }
    // Gives the file its name, replacing any file of that name.
    void Commit();

private:
    std::string HiddenName(int attempt) const;

    std::string FPath;
    TDescriptor FDescriptor;
    std::string FHiddenPath;  // the name it has until committed, if it has one
    bool FCommitted = false;
};

// An empty file in the system's temporary folder, removed at the end.
class TScratchFile {
public:
    explicit TScratchFile(const std::string& suffix);
    ~TScratchFile();
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

// The error text of the last system call.
std::string SystemError();

// Whether two paths name one file: the same path, or one existing file
// under two names (links, "." and "..", hard links).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace bvm::host
