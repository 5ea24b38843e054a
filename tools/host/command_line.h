#pragma once
// What the programs around the plug-in share on their command lines: the
// meter's defaults, the values their options take, and the reading of
// "--name value" and "--name=value".

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "artwork/geometry.h"
#include "platform/rect.h"

namespace bvm::host {

// The area the player gives the meter by default: the artwork's own size.
inline constexpr int32_t kDefaultWidth = kBackgroundWidth;
inline constexpr int32_t kDefaultHeight = kBackgroundHeight;
// Large enough for any screen, small enough that a frame stays a modest buffer.
inline constexpr int32_t kMaxSide = 8192;
inline constexpr int32_t kDefaultFps = 30;
inline constexpr int32_t kMaxFps = 240;
// Mastered music peaks near full scale, which the meter reads as 0 dB, the top
// of its bar. Six decibels more carry those peaks into the peak-hold display
// (+2 dB and up) on loud passages while quieter ones, below about -5 dBFS,
// move the bar.
inline constexpr double kDefaultGainDb = 6.0;
inline constexpr double kMaxGainDb = 60.0;

// A mistake on the command line: exit code 2.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using bvm::TSize;

// Each raises TUsageError naming the option and what it wants.
int32_t ParseInteger(const std::string& option, const std::string& text, int32_t low, int32_t high);
// A decimal number with an optional sign, within [low, high]; `wanted` says what it stands for.
double ParseDecimal(const std::string& option, const std::string& text, double low, double high,
                    const std::string& wanted);
// WIDTHxHEIGHT, each from 1 to kMaxSide.
TSize ParseSize(const std::string& option, const std::string& text);
double ParseGain(const std::string& option, const std::string& text);

// A command line: options that take a value (as "--name value" or
// "--name=value"), options that stand alone, and what is not an option.
// Raises TUsageError for an unknown option or a missing value.
struct TCommandLine {
    std::map<std::string, std::function<void(const std::string& value)>> WithValue;
    std::map<std::string, std::function<void()>> Flags;
    std::function<void(const std::string& argument)> Operand;

    void Parse(const std::vector<std::string>& arguments) const;
};

// Whether --help or -h is among the arguments, whatever else is.
bool AsksForHelp(const std::vector<std::string>& arguments);

bool EndsWithIgnoringCase(const std::string& text, const std::string& ending);

}  // namespace bvm::host
