#pragma once
// The video files the preview makes and the ffmpeg arguments for each.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/command_line.h"

namespace bvm::preview {

struct TVideoFormat {
    const char* Extension;
    const char* Muxer;
    std::vector<std::string> VideoArguments;
    std::vector<std::string> AudioArguments;  // none: the format carries no sound
    // The encoder halves the colour resolution both ways and so takes even sizes only.
    bool EvenSize = false;
    // 256 colours, chosen by a first pass over every frame.
    bool Palette = false;
};

// The format named by a path's extension, in any case; null if there is none.
const TVideoFormat* FindVideoFormat(const std::string& path);
// The names it takes, for messages.
std::string VideoFormatNames();

using host::TSize;

// The picture size in the file: the frames' own, padded to even where the format needs it.
TSize EncodedSize(const TVideoFormat& format, TSize frames);

// ffmpeg's arguments. For a palette format's first pass: all frames in, the
// palette picture out.
std::vector<std::string> PaletteArguments(const std::string& palette);
// For the video, written to the file ffmpeg is handed; `palette` from the
// first pass where the format has one.
std::vector<std::string> VideoArguments(const TVideoFormat& format, TSize frames, const std::string& palette);

}  // namespace bvm::preview
