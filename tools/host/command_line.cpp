/*
 * Parses option values and command lines for the host programs, turning each malformed or
 * out-of-range value into a TUsageError that names the option and what it wants. Whole numbers go
 * through ParseWhole and decimals through ParseDecimal, with sizes and gains built on these.
 * TCommandLine::Parse walks the arguments once, handing each to the operand, flag or valued-option
 * callback it matches.
 */
#include "tools/host/command_line.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace bvm::host {
namespace {

// Digits only, so that "10x+5" or " 7" are refused rather than read loosely.
std::optional<int32_t> ParseWhole(const std::string& text) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // A value beyond int32_t yields result_out_of_range and is refused, and stop != end catches
    // trailing text, so "10x" stops at the x and fails.
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace

int32_t ParseInteger(const std::string& option, const std::string& text, int32_t low, int32_t high) {
    const std::optional<int32_t> value = ParseWhole(text);
    if (!value || *value < low || *value > high)
        throw TUsageError(option + " wants a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                          ", not '" + text + "'");
    return *value;
}

double ParseDecimal(const std::string& option, const std::string& text, double low, double high,
                    const std::string& wanted) {
    // from_chars takes no leading '+', so it is stripped to accept "+6"; the message still quotes
    // the text as given.
    const std::string digits = text.starts_with('+') ? text.substr(1) : text;
    double value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    // from_chars reads "inf" and "nan", so isfinite is what refuses them.
    if (digits.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value < low || value > high)
        throw TUsageError(option + " wants " + wanted + ", not '" + text + "'");
    return value;
}

TSize ParseSize(const std::string& option, const std::string& text) {
    const size_t x = text.find('x');
    const auto side = [](std::optional<int32_t> value) { return value && *value >= 1 && *value <= kMaxSide; };
    // "1280x720" splits into "1280" and "720"; with no 'x' the whole text is the width and the
    // height stays empty, so the size is refused, as "640x" is.
    const std::optional<int32_t> width = ParseWhole(text.substr(0, x));
    const std::optional<int32_t> height = x == std::string::npos ? std::nullopt : ParseWhole(text.substr(x + 1));
    if (!side(width) || !side(height))
        throw TUsageError(option + " wants WIDTHxHEIGHT, each from 1 to " + std::to_string(kMaxSide) + ", not '" +
                          text + "'");
    return {*width, *height};
}

double ParseGain(const std::string& option, const std::string& text) {
    // The cast makes to_string print "60" rather than "60.000000".
    const std::string limit = std::to_string(static_cast<int>(kMaxGainDb));
    return ParseDecimal(option, text, -kMaxGainDb, kMaxGainDb, "decibels from -" + limit + " to +" + limit);
}

void TCommandLine::Parse(const std::vector<std::string>& arguments) const {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Anything not starting with '-', and a lone "-", is an operand.
        if (!argument.starts_with("-") || argument == "-") {
            Operand(argument);
            continue;
        }
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        // Flags are looked up first, so a name in both maps acts as a flag.
        if (const auto flag = Flags.find(name); flag != Flags.end()) {
            if (equals != std::string::npos) throw TUsageError(name + " takes no value");
            flag->second();
            continue;
        }
        const auto option = WithValue.find(name);
        if (option == WithValue.end()) throw TUsageError("unknown option " + name);
        // "--name=" passes an empty value, while the separate form takes the next argument
        // whatever it is, even one starting with '-'.
        if (equals != std::string::npos)
            option->second(argument.substr(equals + 1));
        else if (i + 1 < arguments.size())
            option->second(arguments[++i]);
        else
            throw TUsageError(name + " wants a value");
    }
}

bool AsksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (argument == "--help" || argument == "-h") return true;
    return false;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) return false;
    for (size_t i = 0; i < ending.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - ending.size() + i])) !=
            std::tolower(static_cast<unsigned char>(ending[i])))
            return false;
    return true;
}

}  // namespace bvm::host
