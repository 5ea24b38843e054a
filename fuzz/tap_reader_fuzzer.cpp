// libFuzzer's target for the meter's reader of the ALSA tap's rings: any
// bytes, as a ring that a broken or hostile writer changes between every
// two looks of the reader. Each look at the header takes the next 64 bytes
// of the input; the samples are what follows them, the ring cut where the
// input ends if its first byte says so. Whatever it reads must be finite
// levels, no more of them than a read may take.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/live/sound/tap_reader.h"
#include "tools/tap/tap_ring.h"

namespace {

using namespace bvm::tap;

constexpr size_t kLooks = 8;
// Where the samples begin in the input: after the first byte and the headers.
constexpr size_t kSamples = 1 + kLooks * sizeof(TRingHeader);

class TFuzzRing final : public bvm::live::TRingBytes {
public:
    TFuzzRing(const uint8_t* data, size_t size) : FData(data), FSize(size), FCut(size > 0 && data[0] % 2 == 1) {}

    size_t Read(size_t offset, void* into, size_t size) const override {
        // The header as the writer left it at this look.
        if (offset == 0) return Copy(1 + FHeaders++ % kLooks * sizeof(TRingHeader), into, size);
        const size_t end = FCut ? sizeof(TRingHeader) + (FSize > kSamples ? FSize - kSamples : 0) : kRingBytes;
        if (offset >= end) return 0;
        return Copy(kSamples + offset - sizeof(TRingHeader), into, std::min(size, end - offset));
    }

private:
    // The input's bytes from `at`, zeros past its end.
    size_t Copy(size_t at, void* into, size_t size) const {
        auto* bytes = static_cast<uint8_t*>(into);
        for (size_t i = 0; i < size; ++i) bytes[i] = at + i < FSize ? FData[at + i] : 0;
        return size;
    }

    const uint8_t* FData;
    size_t FSize;
    bool FCut;
    mutable size_t FHeaders = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TFuzzRing ring(data, size);
    bvm::live::TTapReader reader;
    std::vector<float> samples;
    for (size_t look = 0; look < kLooks; ++look) {
        samples.clear();
        const bvm::live::TTapReader::TRead read = reader.Read(ring, samples);
        if (read.Rate > kMaxRate || read.Frames > kRingFrames / 2 || samples.size() != read.Frames * kRingChannels ||
            (read.Rate == 0 && read.Frames != 0) || (read.Timed && read.HeardAt < 0))
            std::abort();
        for (const float sample : samples)
            if (!std::isfinite(sample)) std::abort();
    }
    return 0;
}
