/*
 * Converts interleaved float samples of a fixed channel count from one rate to another with
 * libswresample, using the default layout for that count on both sides. The constructor sets up
 * and initialises the context, TFree frees it, and Convert reuses one buffer between calls.
 */
#include "tools/live/sound/resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <stdexcept>
#include <string>

namespace bvm::live {

void TResampler::TFree::operator()(SwrContext* context) const { swr_free(&context); }

TResampler::TResampler(int32_t channels, int32_t from, int32_t to) : FChannels(channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    SwrContext* context = nullptr;
    const int made =
        swr_alloc_set_opts2(&context, &layout, AV_SAMPLE_FMT_FLT, to, &layout, AV_SAMPLE_FMT_FLT, from, 0, nullptr);
    // Owned before the check, so a context that fails to initialise is still freed when the
    // constructor throws.
    FContext.reset(context);
    if (made < 0 || swr_init(FContext.get()) < 0)
        throw std::runtime_error("cannot convert sound of " + std::to_string(from) + " samples a second to " +
                                 std::to_string(to));
}

TResampler::~TResampler() = default;

const std::vector<float>& TResampler::Convert(const float* interleaved, size_t frames) {
    // The buffer is sized for the most frames this call can give, counting what the context holds,
    // then shrunk to what it gave.
    const int capacity = swr_get_out_samples(FContext.get(), static_cast<int>(frames));
    FConverted.resize(static_cast<size_t>(std::max(capacity, 0)) * static_cast<size_t>(FChannels));
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(FConverted.data())};
    const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(interleaved)};
    const int got = swr_convert(FContext.get(), out, capacity, interleaved ? in : nullptr, static_cast<int>(frames));
    FConverted.resize(static_cast<size_t>(std::max(got, 0)) * static_cast<size_t>(FChannels));
    return FConverted;
}

}  // namespace bvm::live
