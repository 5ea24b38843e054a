#include "tools/preview/render.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "tools/host/audio_reader.h"
#include "tools/host/drawing_target.h"
#include "tools/host/frame_peaks.h"
#include "tools/host/meter_host.h"
#include "tools/host/output_files.h"
#include "tools/host/plugin_location.h"
#include "tools/host/png_output.h"
#include "tools/preview/demo_programme.h"
#include "tools/preview/ffmpeg_pipe.h"
#include "tools/preview/progress.h"
#include "tools/preview/video_formats.h"
#include "tools/preview/zoom.h"

namespace bvm::preview {
namespace {

// So that a time typed as a decimal lands on the frame it names despite
// binary rounding, such as 0.7 s at 30 frames per second on frame 21.
constexpr double kFrameTolerance = 1e-6;
constexpr double kWholeLength = 100.0;  // percent
constexpr uint8_t kOpaque = 255;

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

std::string Count(int64_t count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// Frame k covers the samples from floor(k * rate / fps) up to, not including,
// floor((k + 1) * rate / fps), so that no rounding drifts over a long file.
struct TFrameClock {
    int64_t SampleRate;
    int64_t Fps;

    int64_t FrameStart(int64_t frame) const { return frame * SampleRate / Fps; }
    // Frames that cover `samples` samples, the last one possibly partial.
    int64_t FrameCount(int64_t samples) const { return (samples * Fps + SampleRate - 1) / SampleRate; }
};

// The meter drawn over the sound from its start, one frame at a time, each
// frame with the peaks of its span of samples.
class TMeterRun {
public:
    TMeterRun(const TOptions& options, const std::string& input)
        : FAudio(input),
          FClock{FAudio.SampleRate(), options.Fps},
          FPeaks(FAudio.Channels(), options.Gain()),
          FMeter(options.Plugin.empty() ? host::DefaultPluginPath() : options.Plugin, options.Width, options.Height),
          FTarget(options.Width, options.Height),
          FFrame(static_cast<size_t>(options.Width) * static_cast<size_t>(options.Height) * 4) {
        if (options.Zoom != 1.0) FZoom.emplace(options.Width, options.Height, options.Zoom);
    }

    const host::TAudioReader& Audio() const { return FAudio; }
    const TFrameClock& Clock() const { return FClock; }
    int64_t Drawn() const { return FDrawn; }
    int64_t SamplesRead() const { return FSamplesRead; }
    int32_t Width() const { return FZoom ? FZoom->Width() : FTarget.Width(); }
    int32_t Height() const { return FZoom ? FZoom->Height() : FTarget.Height(); }
    // What goes into ffmpeg: the pictures, and the sound where the video has sound.
    TFfmpegPipe::TStreams Streams(bool sound, int output = -1) const {
        return {Width(), Height(), static_cast<int32_t>(FClock.Fps), FAudio.SampleRate(), sound ? FAudio.Channels() : 0,
                output};
    }

    // Draws the next frame; false, drawing nothing, once the sound has ended.
    // Of a sound slower than the frames, some frames hold no sample: they
    // show no sound, as long as more of it follows.
    bool DrawNext() {
        const int64_t span = FClock.FrameStart(FDrawn + 1) - FClock.FrameStart(FDrawn);
        if (span == 0) {
            if (FAudio.AtEnd()) return false;
            FSound.clear();
        } else {
            const size_t got = FAudio.Read(static_cast<size_t>(span), FSound);
            if (got == 0) return false;
            FSamplesRead += static_cast<int64_t>(got);
            FPeaks.Add(FSound.data(), got);
        }
        const host::TPeaks peaks = FPeaks.Take();
        FMeter.Draw(FTarget.Handle(), peaks.Left, peaks.Right);
        ++FDrawn;
        return true;
    }

    // The sound of the frame last drawn, interleaved.
    const std::vector<float>& Sound() const { return FSound; }

    // The frame last drawn as it is written: opaque (the premultiplied
    // colours over black, which leaves them as they are) and zoomed.
    const uint8_t* Picture() {
        const uint8_t* source = FTarget.Pixels();
        for (size_t i = 0; i < FFrame.size(); i += 4) {
            FFrame[i] = source[i];
            FFrame[i + 1] = source[i + 1];
            FFrame[i + 2] = source[i + 2];
            FFrame[i + 3] = kOpaque;
        }
        return FZoom ? FZoom->Scale(FFrame.data()) : FFrame.data();
    }

private:
    host::TAudioReader FAudio;
    TFrameClock FClock;
    host::TFramePeaks FPeaks;
    host::TMeterHost FMeter;
    host::TDrawingTarget FTarget;
    std::vector<float> FSound;
    std::vector<uint8_t> FFrame;
    std::optional<TZoom> FZoom;
    int64_t FDrawn = 0;
    int64_t FSamplesRead = 0;
};

int64_t FrameAt(double seconds, int32_t fps) {
    return static_cast<int64_t>(std::floor(seconds * fps + kFrameTolerance));
}

// The frames a render will draw as far as the file's headers tell; 0 when they do not.
int64_t ExpectedFrames(const TMeterRun& run) {
    const std::optional<int64_t> stated = run.Audio().StatedLength();
    return stated ? run.Clock().FrameCount(*stated) : 0;
}

}  // namespace

void Render(const TOptions& options, const TStopSignal& stop) {
    std::optional<host::TScratchFile> programme;
    std::string input = options.Input;
    if (input.empty()) {
        programme.emplace(".wav");
        WriteDemoProgramme(programme->Path());
        input = programme->Path();
    }
    const std::string inputName = options.Input.empty() ? "the built-in programme" : options.Input;
    TMeterRun run(options, input);
    const int32_t rate = run.Audio().SampleRate();

    // A share of the length needs the length, which only decoding the whole
    // sound tells; a time in seconds is checked against it at the end.
    std::optional<int64_t> snapshotFrame;
    if (options.SnapshotAt) {
        const TMoment at = *options.SnapshotAt;
        if (at.Percent) {
            const int64_t length = host::TAudioReader::MeasureLength(input);
            snapshotFrame = std::min(FrameAt(static_cast<double>(length) / rate * at.Value / kWholeLength, options.Fps),
                                     run.Clock().FrameCount(length) - 1);
        } else {
            snapshotFrame = FrameAt(at.Value, options.Fps);
        }
    }
    const TVideoFormat* format = options.VideoFormat;
    const TSize frames{run.Width(), run.Height()};

    std::optional<host::TPendingFile> snapshot, video;
    if (snapshotFrame) snapshot.emplace(options.Snapshot);
    if (format) video.emplace(options.Video);
    const bool palettePass = format && format->Palette;
    const int64_t expected = format ? ExpectedFrames(run) : *snapshotFrame + 1;
    TProgress progress(expected * (palettePass ? 2 : 1));
    int64_t drawn = 0;

    std::optional<host::TScratchFile> palette;
    if (palettePass) {
        palette.emplace(".png");
        TMeterRun first(options, input);
        TFfmpegPipe pass(PaletteArguments(palette->Path()), options.Video, first.Streams(false), stop);
        while (first.DrawNext()) {
            CheckStop(stop);
            pass.WriteFrame(first.Picture(), {});
            progress.Update(++drawn);
        }
        pass.Finish();
        progress.SetTotal(2 * first.Drawn());
    }

    std::optional<TFfmpegPipe> encoder;
    if (format)
        encoder.emplace(VideoArguments(*format, frames, palette ? palette->Path() : ""), options.Video,
                        run.Streams(!format->AudioArguments.empty(), video->Descriptor()), stop);
    bool snapshotTaken = false;
    while (!(snapshotTaken && !encoder) && run.DrawNext()) {
        CheckStop(stop);
        const bool snapshotNow = snapshot && run.Drawn() - 1 == *snapshotFrame;
        if (encoder || snapshotNow) {
            const uint8_t* picture = run.Picture();
            if (snapshotNow) host::WritePng(*snapshot, picture, run.Width(), run.Height());
            if (encoder) encoder->WriteFrame(picture, run.Sound());
        }
        snapshotTaken = snapshotTaken || snapshotNow;
        progress.Update(++drawn);
    }
    if (encoder) encoder->Finish();
    CheckStop(stop);
    progress.Clear();

    const double length = static_cast<double>(run.SamplesRead()) / rate;
    if (snapshot && !snapshotTaken) {
        // A time within the last frame's span but past its start: the last
        // frame. A share of the length is never past it.
        if (!options.SnapshotAt->Percent && options.SnapshotAt->Value > length)
            throw TUsageError("--at " + options.SnapshotAt->Given + " is past the end: " + inputName + " lasts " +
                              Seconds(length));
        snapshotFrame = run.Drawn() - 1;
        host::WritePng(*snapshot, run.Picture(), run.Width(), run.Height());
    }

    const std::string zoomed = options.Zoom == 1.0 ? ""
                                                   : " (the meter's " + std::to_string(options.Width) + "x" +
                                                         std::to_string(options.Height) +
                                                         (options.Zoom > 1 ? " enlarged)" : " reduced)");
    if (snapshot) {
        snapshot->Commit();
        std::printf("%s: frame %lld of %dx%d%s, at %s\n", snapshot->Path().c_str(),
                    static_cast<long long>(*snapshotFrame), run.Width(), run.Height(), zoomed.c_str(),
                    Seconds(static_cast<double>(*snapshotFrame) / options.Fps).c_str());
    }
    if (video) {
        video->Commit();
        const TSize size = EncodedSize(*format, frames);
        const std::string padding = size == frames
                                        ? ""
                                        : " (padded to " + std::to_string(size.Width) + "x" +
                                              std::to_string(size.Height) + ": the encoder takes even sizes only)";
        std::printf("%s: %s of %dx%d%s at %d fps, %s%s\n", video->Path().c_str(), Count(run.Drawn(), "frame").c_str(),
                    run.Width(), run.Height(), zoomed.c_str(), options.Fps,
                    Seconds(static_cast<double>(run.Drawn()) / options.Fps).c_str(), padding.c_str());
    }
}

}  // namespace bvm::preview
