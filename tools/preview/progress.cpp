/*
 * Draws a one-line bar on standard error that is rewritten in place with carriage returns. It
 * draws only when standard error is a terminal, only after the first half second, and no more than
 * once every 100 ms. Clear blanks the line and turns drawing off for good.
 */
#include "tools/preview/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace bvm::preview {
namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(500);  // shorter renders show no bar
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;
constexpr int kLineWidth = kBarWidth + 40;

}  // namespace

TProgress::TProgress(int64_t total) : FTotal(total), FEnabled(isatty(STDERR_FILENO)) {}

void TProgress::Clear() {
    // Padding to kLineWidth (80) blanks the whole bar and its counts.
    if (FShown) std::fprintf(stderr, "\r%*s\r", kLineWidth, "");
    FShown = false;
    FEnabled = false;
}

void TProgress::Update(int64_t done) {
    if (!FEnabled) return;
    const TClock::time_point now = TClock::now();
    if (now - FStart < kQuietStart || (FShown && now - FLastDrawn < kRedrawInterval)) return;
    FShown = true;
    FLastDrawn = now;
    if (FTotal <= 0) {
        std::fprintf(stderr, "\rframe %lld", static_cast<long long>(done));
    } else {
        // A guess that falls short is raised to match done, so the bar never overflows. For
        // example, 10 of 40 fills 10 marks and shows 25%, while 50 of 40 fills all 40 and shows
        // 100%.
        const int64_t total = std::max(FTotal, done);
        const int filled = static_cast<int>(done * kBarWidth / total);
        std::fprintf(stderr, "\r[%s%s] %3d%%  frame %lld of %lld", std::string(filled, '#').c_str(),
                     std::string(kBarWidth - filled, '.').c_str(), static_cast<int>(done * 100 / total),
                     static_cast<long long>(done), static_cast<long long>(total));
    }
    std::fflush(stderr);
}

}  // namespace bvm::preview
