#pragma once
// Sound files made by the tests: with libsndfile, or by ffmpeg from a
// filter graph for the formats only it writes.

#include <sndfile.h>

#include <string>
#include <vector>

namespace bvm::test {

inline constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// A 1 kHz sine on each channel at its own level in dBFS, interleaved.
std::vector<float> Tones(const std::vector<double>& dbfs, int rate, double seconds);

// Raises std::runtime_error when the file cannot be written.
void WriteSound(const std::string& path, int format, int rate, int channels, const std::vector<float>& samples);

// A command's standard output, through the shell; raises when it fails.
std::string Capture(const std::string& command);

// The sound of a file as ffmpeg plays it in stereo: 32-bit floats, interleaved.
std::vector<float> FfmpegStereo(const std::string& path);

}  // namespace bvm::test
