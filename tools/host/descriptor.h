#pragma once
// Owns one POSIX file descriptor and closes it.

#include <unistd.h>

#include <utility>

namespace bvm::host {

class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int descriptor) : FDescriptor(descriptor) {}
    TDescriptor(TDescriptor&& other) noexcept : FDescriptor(std::exchange(other.FDescriptor, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept {
        Reset(std::exchange(other.FDescriptor, -1));
        return *this;
    }
    ~TDescriptor() { Reset(); }

    int Get() const { return FDescriptor; }
    explicit operator bool() const { return FDescriptor >= 0; }
    // Gives the descriptor up to a new owner.
    int Release() { return std::exchange(FDescriptor, -1); }
    void Reset(int descriptor = -1) {
        if (FDescriptor >= 0) close(FDescriptor);
        FDescriptor = descriptor;
    }

private:
    int FDescriptor = -1;
};

}  // namespace bvm::host
