// libFuzzer's target for what reads users' files: any bytes, as a file the
// reader is handed, decoded and cut into the spans of frames the preview
// draws, each span's peaks taken with the largest gain a user can give.
// Anything the reader refuses it must refuse with TAudioError; every peak
// must be a finite level.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include "tools/host/audio_reader.h"
#include "tools/host/command_line.h"
#include "tools/host/frame_peaks.h"

namespace {

// Enough to pass through every part of a small file, few enough that an
// input of endless sound stops: a minute of CD sound.
constexpr int64_t kMostSamples = 60 * 44100;

bool IsLevel(float peak) { return peak >= 0 && peak <= std::numeric_limits<float>::max(); }

void Meter(bvm::host::TAudioReader& reader) {
    using namespace bvm::host;
    TFramePeaks peaks(reader.Channels(), kMaxGainDb);
    const int64_t rate = reader.SampleRate();
    std::vector<float> sound;
    for (int64_t frame = 0, read = 0; read < kMostSamples; ++frame) {
        // Frame k covers samples k * rate / fps up to (k + 1) * rate / fps, none at all of a slow sound.
        const int64_t span = (frame + 1) * rate / kMaxFps - frame * rate / kMaxFps;
        if (span == 0) {
            if (reader.AtEnd()) return;
        } else {
            const size_t got = reader.Read(static_cast<size_t>(span), sound);
            if (got == 0) return;
            read += static_cast<int64_t>(got);
            peaks.Add(sound.data(), got);
        }
        const TPeaks taken = peaks.Take();
        if (!IsLevel(taken.Left) || !IsLevel(taken.Right)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        bvm::host::TAudioReader reader(std::span<const uint8_t>(data, size), "the input");
        if (reader.SampleRate() <= 0 || (reader.Channels() != 1 && reader.Channels() != 2)) std::abort();
        Meter(reader);
    } catch (const bvm::host::TAudioError&) {
        // A refusal, as a user sees it: the input is not sound the reader can read.
    }
    return 0;
}
