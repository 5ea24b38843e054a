/*
 * Drives a meter host through one fixed sequence of peak pairs and prints, for each frame, its
 * index and a 64-bit FNV-1a hash of the drawing target's bytes. Programme builds 324 frames:
 * silence, a held loud level, a long release, two opposing ramps, a decibel sweep, special float
 * values, then silence again. PrintChecksums draws every pair into one 900x620 target and shrinks
 * the meter to 500x300 at frame 162, so identical drawing gives identical lines.
 */
#include "tools/frame-checksums/frame_checksums.h"

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "tools/host/drawing_target.h"

namespace bvm {
namespace {

struct TPeaks {
    float Left, Right;
};

// Silence, full scale, release, ramps in both directions, and values the
// quantiser must treat specially.
std::vector<TPeaks> Programme() {
    std::vector<TPeaks> frames;
    const auto repeat = [&](TPeaks p, int count) { frames.insert(frames.end(), count, p); };
    repeat({0, 0}, 10);
    repeat({5.3f, 5.3f}, 20);
    repeat({0, 0}, 70);
    // 61 frames in which the left peak rises from 0 to 6 in steps of 0.1 while the right falls
    // from 6 to 0.
    for (int i = 0; i <= 60; ++i) {
        const float up = 6.0f * static_cast<float>(i) / 60.0f;
        frames.push_back({up, 6.0f - up});
    }
    // Each step adds 0.575 dB, so i = 80 reaches 10^(16/20), about 6.31, with the right channel
    // held at 1.
    for (int i = 0; i <= 80; ++i)  // level in decibels, -30 to +16
        frames.push_back({std::pow(10.0f, (-30.0f + 0.575f * static_cast<float>(i)) / 20.0f), 1.0f});
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Each value is paired with its negation and held for three frames, which gives 42 frames in
    // all.
    for (float special : {-0.0f, 0x1p-149f, FLT_MIN, FLT_MAX, inf, -inf, nan, -nan, -1.0f, 4.2169647216796875f,
                          0.749894201755523681640625f, 0x1.53c41ap+2f, 0x1.53c41cp+2f, 0x1.0f2b42p+0f})
        repeat({special, -special}, 3);
    repeat({0, 0}, 40);
    return frames;
}

uint64_t Checksum(const host::TDrawingTarget& target) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    const uint8_t* p = target.Pixels();
    // The hash covers every byte, row padding included.
    for (size_t i = 0, n = static_cast<size_t>(target.Stride()) * target.Height(); i < n; ++i)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

}  // namespace

void PrintChecksums(host::TMeterHost& meter) {
    const host::TDrawingTarget target(kAreaWidth, kAreaHeight);
    const std::vector<TPeaks> programme = Programme();
    for (size_t frame = 0; frame < programme.size(); ++frame) {
        // A large area first, then one smaller than the artwork.
        if (frame == programme.size() / 2) meter.Resize(kSmallWidth, kSmallHeight);
        meter.Draw(target.Handle(), programme[frame].Left, programme[frame].Right);
        std::printf("%zu %016" PRIx64 "\n", frame, Checksum(target));
    }
}

}  // namespace bvm
