#pragma once
// The ffmpeg program run with the frames, and the sound that goes with them,
// piped to it as one stream in ffmpeg's own streaming format (NUT): one
// stream in the order it is to be played, which ffmpeg reads as it comes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/child_process.h"
#include "tools/host/descriptor.h"
#include "tools/preview/stop.h"

namespace bvm::preview {

// Where ffmpeg finds what this program hands it: descriptors of its own
// process, named in its arguments as pipe:N and /dev/fd/N.
inline constexpr int kStreamInput = 0;  // the frames and the sound
inline constexpr int kOutputFile = 4;   // the file it writes

class TFfmpegPipe {
public:
    struct TStreams {
        int32_t Width;  // of the frames: 32 bits a pixel, blue, green, red, alpha
        int32_t Height;
        int32_t Fps;
        int32_t SampleRate;  // of the sound: 32-bit floats, interleaved
        int32_t Channels;    // 0: no sound goes in
        int Output = -1;     // the file it writes at kOutputFile, if it writes one there
    };

    // Starts ffmpeg with these arguments (the program's name not included);
    // `target` names what it makes, for messages. Raises std::runtime_error
    // if it cannot start, with ffmpeg's own words where it said why, and
    // TInterrupted once `stop` is set. On every path out, ffmpeg still
    // running is stopped.
    TFfmpegPipe(const std::vector<std::string>& arguments, std::string target, const TStreams& streams,
                const TStopSignal& stop);
    ~TFfmpegPipe();
    TFfmpegPipe(const TFfmpegPipe&) = delete;
    TFfmpegPipe& operator=(const TFfmpegPipe&) = delete;

    // One frame and, where sound goes in, the sound of its span.
    void WriteFrame(const uint8_t* frame, const std::vector<float>& sound);
    // Ends the stream and waits for ffmpeg; raises if it failed.
    void Finish();

    struct TMuxer;

private:
    int CloseAndWait();  // the wait status
    [[noreturn]] void Fail();

    std::string FTarget;
    const TStopSignal& FStop;
    host::TDescriptor FLog;
    host::TDescriptor FInput;
    std::optional<host::TChildProcess> FFfmpeg;
    std::unique_ptr<TMuxer> FMuxer;
};

}  // namespace bvm::preview
