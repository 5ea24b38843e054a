#pragma once
// A progress bar on the terminal for renders that take more than a moment.

#include <chrono>
#include <cstdint>

namespace bvm::preview {

class TProgress {
public:
    // Shows nothing unless standard error is a terminal. `total` may be a
    // guess, or 0 when there is none: the bar then counts frames alone.
    explicit TProgress(int64_t total);
    ~TProgress() { Clear(); }
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    // The total once it is known for certain.
    void SetTotal(int64_t total) { FTotal = total; }
    // A guess that falls short grows with the frames done.
    void Update(int64_t done);
    // Removes the bar from the terminal, before other output.
    void Clear();

private:
    using TClock = std::chrono::steady_clock;
    int64_t FTotal;
    bool FEnabled;
    bool FShown = false;
    TClock::time_point FStart = TClock::now();
    TClock::time_point FLastDrawn;
};

}  // namespace bvm::preview
