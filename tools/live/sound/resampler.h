#pragma once
// Sound converted to another rate (libswresample), for a file whose own rate
// the sound server cannot play.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct SwrContext;

namespace bvm::live {

class TResampler {
public:
    // Interleaved float samples of `channels`; raises std::runtime_error
    // if the conversion cannot be set up.
    TResampler(int32_t channels, int32_t from, int32_t to);
    ~TResampler();
    TResampler(const TResampler&) = delete;
    TResampler& operator=(const TResampler&) = delete;

    // The samples converted so far from `frames` more (none: the last ones
    // the converter held); valid until the next call.
    const std::vector<float>& Convert(const float* interleaved, size_t frames);

private:
    struct TFree {
        void operator()(SwrContext* context) const;
    };
    int32_t FChannels;
    std::unique_ptr<SwrContext, TFree> FContext;
    std::vector<float> FConverted;
};

}  // namespace bvm::live
