#pragma once
// The command line of brisvaldomatics-preview and its defaults.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/host/command_line.h"
#include "tools/preview/demo_programme.h"
#include "tools/preview/video_formats.h"

namespace bvm::preview {

using host::TUsageError;

// The name its version is given under, whatever the file is called.
inline constexpr char kProgramName[] = "brisvaldomatics-preview";

// A moment of the sound: seconds from its start, or a share of its length.
struct TMoment {
    double Value;
    bool Percent = false;
    std::string Given;  // as the command line gave it, for messages
};

struct TOptions {
    std::string Input;   // empty: the built-in programme
    std::string Plugin;  // empty: the one installed with the program, or built alongside it
    int32_t Width = host::kDefaultWidth;
    int32_t Height = host::kDefaultHeight;
    int32_t Fps = host::kDefaultFps;
    std::optional<double> GainDb;
    std::string Snapshot;
    std::optional<TMoment> SnapshotAt;
    std::string Video;
    const TVideoFormat* VideoFormat = nullptr;
    double Zoom = 1.0;  // what the frames are scaled by before they are written
    bool Help = false;
    bool Version = false;

    double Gain() const { return GainDb.value_or(Input.empty() ? kProgrammeGainDb : host::kDefaultGainDb); }
};

// Raises TUsageError naming the first thing wrong.
TOptions ParseOptions(const std::vector<std::string>& arguments);

std::string UsageText(const std::string& program);

}  // namespace bvm::preview
