#pragma once
// Sound read from any file that ffmpeg's libraries read (music formats, the
// soundtrack of a video file, plain PCM), decoded to 32-bit floats, full scale
// 1.0. What the hosts meter is what a player would play: a mono file stays
// mono, and a file of more channels comes as ffmpeg's standard stereo downmix
// (the centre and surround channels mixed in, the low-frequency channel left
// out). PCM samples arrive exactly: every 8-, 16- and 24-bit value is a float.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct AVFormatContext;

namespace bvm::host {

class TAudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TAudioReader {
public:
    // Raises TAudioError naming the file and the cause: nothing could read
    // it, it holds no sound, or its decoder is not installed.
    explicit TAudioReader(const std::string& path);
    // The same for a file's bytes held in memory, which must outlive the
    // reader; `name` stands for the file in messages.
    TAudioReader(std::span<const uint8_t> bytes, const std::string& name);
    ~TAudioReader();
    TAudioReader(const TAudioReader&) = delete;
    TAudioReader& operator=(const TAudioReader&) = delete;

    int32_t SampleRate() const { return FSampleRate; }
    // Of the samples read: 1 for a mono source, 2 for any other.
    int32_t Channels() const { return FChannels; }
    // The channels the file itself holds.
    int32_t SourceChannels() const { return FSourceChannels; }
    // The length in samples per channel as the file's headers state it, if
    // they do; a guess that may be far off (a VBR MP3 without its length
    // header), never the length of what decoding yields.
    std::optional<int64_t> StatedLength() const { return FStatedLength; }

    // Reads up to `frames` samples of every channel, interleaved, into
    // `interleaved` (resized to what was read); returns the samples per
    // channel read, 0 only at the end of the sound. Raises TAudioError when
    // the file cannot be read further.
    size_t Read(size_t frames, std::vector<float>& interleaved);
    // Whether every sample has been read; decodes ahead as far as it must to
    // tell. Raises TAudioError as Read does.
    bool AtEnd();

    // The length in samples per channel of everything the file decodes to.
    static int64_t MeasureLength(const std::string& path);

    struct TDecoder;

private:
    // Takes a format context made for reading from memory, or none for a file.
    void Open(AVFormatContext* format);

    std::string FPath;
    std::unique_ptr<TDecoder> FDecoder;
    int32_t FSampleRate = 0;
    int32_t FChannels = 0;
    int32_t FSourceChannels = 0;
    std::optional<int64_t> FStatedLength;
};

}  // namespace bvm::host
