#include "tools/preview/video_formats.h"

#include <algorithm>
#include <cctype>

#include "tools/preview/ffmpeg_pipe.h"

namespace bvm::preview {
namespace {

const std::vector<TVideoFormat>& Formats() {
    static const std::vector<TVideoFormat> formats{
        // Plays everywhere. The meter's flat dark areas and sharp segments
        // want a low constant rate factor and the tuning for animation.
        {.Extension = ".mp4",
         .Muxer = "mp4",
         .VideoArguments = {"-c:v", "libx264", "-preset", "medium", "-tune", "animation", "-crf", "18", "-pix_fmt",
                            "yuv420p", "-movflags", "+faststart"},
         .AudioArguments = {"-c:a", "aac", "-b:a", "192k"},
         .EvenSize = true},
        // VP9's real-time mode: over ten times real time on two cores where
        // its default mode manages one and a half, at the same picture quality.
        {.Extension = ".webm",
         .Muxer = "webm",
         .VideoArguments = {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "7", "-crf", "20", "-b:v", "0",
                            "-pix_fmt", "yuv420p", "-row-mt", "1", "-tile-columns", "2", "-threads", "2"},
         .AudioArguments = {"-c:a", "libopus", "-b:a", "160k"}},
        // Lossless, for editing: every frame decodes to exactly what the meter
        // drew. H.264's lossless RGB mode codes the still background once, not
        // in every frame: a fortieth of the size of FFV1, five times as fast.
        {.Extension = ".mkv",
         .Muxer = "matroska",
         .VideoArguments = {"-c:v", "libx264rgb", "-qp", "0", "-preset", "veryfast", "-pix_fmt", "bgr24"},
         .AudioArguments = {"-c:a", "flac"}},
        // One palette for the whole animation, so that unchanged areas stay
        // unchanged from frame to frame and cost nothing.
        {.Extension = ".gif",
         .Muxer = "gif",
         .VideoArguments = {"-filter_complex", "[0:v][1:v]paletteuse=diff_mode=rectangle", "-loop", "0"},
         .AudioArguments = {},
         .Palette = true},
    };
    return formats;
}

std::vector<std::string> StreamInput() { return {"-f", "nut", "-i", "pipe:" + std::to_string(kStreamInput)}; }

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

const TVideoFormat* FindVideoFormat(const std::string& path) {
    std::string name = path;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const TVideoFormat& format : Formats()) {
        const std::string extension = format.Extension;
        if (name.size() > extension.size() && name.ends_with(extension)) return &format;
    }
    return nullptr;
}

std::string VideoFormatNames() {
    const size_t count = Formats().size();
    std::string names;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) names += i + 1 == count ? " or " : ", ";
        names += std::string("FILE") + Formats()[i].Extension;
    }
    return names;
}

TSize EncodedSize(const TVideoFormat& format, TSize frames) {
    if (!format.EvenSize) return frames;
    return {(frames.Width + 1) / 2 * 2, (frames.Height + 1) / 2 * 2};
}

std::vector<std::string> PaletteArguments(const std::string& palette) {
    std::vector<std::string> arguments = StreamInput();
    Append(arguments, {"-filter:v", "palettegen=stats_mode=full", "-update", "1", "-f", "image2", palette});
    return arguments;
}

std::vector<std::string> VideoArguments(const TVideoFormat& format, TSize frames, const std::string& palette) {
    std::vector<std::string> arguments = StreamInput();
    const bool sound = !format.AudioArguments.empty();
    if (format.Palette) Append(arguments, {"-i", palette});
    if (sound) Append(arguments, {"-map", "0:v:0", "-map", "0:a:0"});
    const TSize size = EncodedSize(format, frames);
    if (size != frames)  // black, as around the meter
        Append(arguments, {"-filter:v", "pad=" + std::to_string(size.Width) + ":" + std::to_string(size.Height)});
    Append(arguments, format.VideoArguments);
    if (sound) Append(arguments, format.AudioArguments);
    Append(arguments, {"-f", format.Muxer, "/dev/fd/" + std::to_string(kOutputFile)});
    return arguments;
}

}  // namespace bvm::preview
