/*
 * Makes and reads test sound: Tones builds interleaved sine samples, WriteSound stores them
 * through libsndfile, and FfmpegStereo decodes a file back to stereo floats by running ffmpeg
 * through Capture.
 */
#include "tests/support/sound_files.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace bvm::test {

// The length is cut to whole frames, so 48000 Hz for 0.5 s gives 24000 frames of one sample per
// entry of dbfs; a level becomes the amplitude 10^(dB/20), so -6.02 dBFS gives about 0.5.
std::vector<float> Tones(const std::vector<double>& dbfs, int rate, double seconds) {
    const size_t length = static_cast<size_t>(rate * seconds), channels = dbfs.size();
    std::vector<float> samples(length * channels);
    for (size_t i = 0; i < length; ++i)
        for (size_t c = 0; c < channels; ++c)
            samples[i * channels + c] = static_cast<float>(
                std::pow(10.0, dbfs[c] / 20) * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / rate));
    return samples;
}

void WriteSound(const std::string& path, int format, int rate, int channels, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    const std::unique_ptr<SNDFILE, decltype(&sf_close)> file(sf_open(path.c_str(), SFM_WRITE, &info), sf_close);
    // sf_strerror given no file tells why the open failed.
    if (!file) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    const sf_count_t length = static_cast<sf_count_t>(samples.size()) / channels;
    if (sf_writef_float(file.get(), samples.data(), length) != length)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(file.get()));
}

std::string Capture(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // pclose's status is nonzero for an exit code other than 0 and for a death by signal, so
    // either raises.
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return output;
}

std::vector<float> FfmpegStereo(const std::string& path) {
    // The path is single-quoted for the shell; ffmpeg writes raw 32-bit little-endian floats to
    // standard output.
    const std::string raw = Capture("ffmpeg -v error -i '" + path + "' -ac 2 -f f32le -");
    // The division drops any trailing partial float.
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

}  // namespace bvm::test
