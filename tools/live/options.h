#pragma once
// The command line of brisvaldomatics-live and its defaults.

#include <optional>
#include <string>
#include <vector>

#include "tools/host/command_line.h"
#include "tools/host/scaled_view.h"
#include "tools/live/sound/sources.h"

namespace bvm::live {

using host::TUsageError;

// The name it says its messages under.
inline constexpr char kProgramName[] = "brisvaldomatics-live";

struct TOptions {
    TSourceChoice Source;  // heard unless a file is played
    std::string File;      // played and metered, if given
    std::string Plugin;    // empty: the one installed with the program, or built alongside it
    host::TSize Size{host::kDefaultWidth, host::kDefaultHeight};  // the window's first; the meter's times the scale
    host::TScale Scale = host::TScale::Fit();
    int32_t Fps = host::kDefaultFps;
    double GainDb = host::kDefaultGainDb;
    bool Fullscreen = false;
    bool AlwaysOnTop = false;
    std::optional<double> Duration;  // seconds
    std::string Snapshot;
    bool ListSources = false;
    bool Help = false;
};

// Raises TUsageError naming the first thing wrong.
TOptions ParseOptions(const std::vector<std::string>& arguments);

std::string UsageText(const std::string& program);

}  // namespace bvm::live
