#pragma once
// The command line of brisvaldomatics-live and its defaults.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/command_line.h"
#include "tools/host/scaled_view.h"
#include "tools/live/screen/screens.h"
#include "tools/live/serve/serve_address.h"
#include "tools/live/serve/served_names.h"
#include "tools/live/sound/sources.h"
#include "tools/live/titles/title_sources.h"

namespace bvm::live {

using host::TUsageError;

// The name it says its messages under.
inline constexpr char kProgramName[] = "brisvaldomatics-live";

// What the screen shows after a while of silence: the time, nothing (the
// display switched off), or the meter still.
enum class TIdle { Clock, Blank, Meter };
// Five minutes: a pause between albums keeps the meter; a box left on
// shows the time.
inline constexpr double kDefaultIdleSeconds = 300;

struct TOptions {
    TSourceChoice Source;  // heard unless a file is played
    TTitleChoice Titles;   // where what is playing is learnt
    std::string File;      // played and metered, if given
    std::string Plugin;    // empty: the one installed with the program, or built alongside it
    TDisplayChoice Display;
    // The window's first size (the meter's times the scale), and how the
    // meter is shown on any screen.
    TWindowOptions Window{{host::kDefaultWidth, host::kDefaultHeight}, {}, false, false};
    int32_t Fps = host::kDefaultFps;
    double GainDb = host::kDefaultGainDb;
    std::chrono::milliseconds Delay{0};  // each sound shown that much later
    TIdle Idle = TIdle::Clock;
    double IdleAfter = kDefaultIdleSeconds;  // seconds of silence before the screen idles
    std::optional<double> Duration;          // seconds
    std::optional<TServeAddress> Serve;      // where browsers are served the meter, if anywhere
    // The names they may reach it by, beside its addresses and its own.
    std::vector<std::string> ServeNames;
    std::string Snapshot;
    bool ListSources = false;
    bool ListDisplays = false;
    bool Help = false;
    bool Version = false;
};

// Raises TUsageError naming the first thing wrong.
TOptions ParseOptions(const std::vector<std::string>& arguments);

std::string UsageText(const std::string& program);

}  // namespace bvm::live
