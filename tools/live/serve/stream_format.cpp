/*
 * Builds what the server sends: the JSON description and the Server-Sent Events of the stream.
 * Each function returns one whole piece: DescriptionText gives a JSON line, and StreamOpening
 * gives the retry line that precedes the events. MeterEvent, FrameEvent and PlayingEvent each give
 * one event, ended by a blank line. Meter's shared fields keep the description and the meter event
 * alike. Strings pass through Quoted so the JSON stays valid, and peaks pass through Peak so they
 * read back as the same floats.
 */
#include "tools/live/serve/stream_format.h"

#include <chrono>
#include <cstdio>

namespace bvm::live {
namespace {

// A browser that lost the stream asks again this soon.
constexpr int kRetryMilliseconds = 1000;
// Digits that give a single-precision number back exactly.
constexpr char kPeakFormat[] = "%.9g";
// Milliseconds are more than a clock of seconds needs.
constexpr char kElapsedFormat[] = "%.3f";

// A JSON string of UTF-8 text: quotes, backslashes and control characters escaped.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Quote and backslash get a backslash before them.
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string Peak(float peak) {
    char text[32];
    // The float is widened to double for printf; %.9g prints, for example, 0.501187205.
    std::snprintf(text, sizeof text, kPeakFormat, static_cast<double>(peak));
    return text;
}

// Fields without braces, so each caller wraps them and adds its own.
std::string Meter(const TMeterDescription& meter) {
    return "\"format\":" + std::to_string(kStreamFormat) + ",\"host\":" + Quoted(meter.Host) +
           ",\"source\":" + Quoted(meter.Source) + ",\"fps\":" + std::to_string(meter.Fps);
}

}  // namespace

std::string DescriptionText(const TMeterDescription& meter, size_t viewers, size_t maxViewers) {
    // The stream path without its leading slash, "stream", resolves relative to /meter.json.
    return "{" + Meter(meter) + ",\"stream\":\"" + std::string(kStreamPath).substr(1) +
           "\",\"viewers\":" + std::to_string(viewers) + ",\"maxViewers\":" + std::to_string(maxViewers) + "}\n";
}

// Gives "retry: 1000" and a blank line, which carries no event.
std::string StreamOpening() { return "retry: " + std::to_string(kRetryMilliseconds) + "\n\n"; }

std::string MeterEvent(const TMeterDescription& meter, const host::TMeterCounters& counters) {
    return "event: meter\ndata: {" + Meter(meter) + ",\"counters\":{\"attack\":" + std::to_string(counters.Attack) +
           ",\"decay\":" + std::to_string(counters.Decay) + ",\"peakDecay\":[" + std::to_string(counters.PeakDecay[0]) +
           "," + std::to_string(counters.PeakDecay[1]) + "],\"bar\":[" + std::to_string(counters.Bar[0]) + "," +
           std::to_string(counters.Bar[1]) + "],\"peakHold\":[" + std::to_string(counters.PeakHold[0]) + "," +
           std::to_string(counters.PeakHold[1]) + "]}}\n\n";
}

std::string FrameEvent(const TServedFrame& frame) {
    // Whole microseconds since the epoch of frame.At's clock.
    const auto at = std::chrono::duration_cast<std::chrono::microseconds>(frame.At.time_since_epoch()).count();
    std::string event = "data: {\"frame\":" + std::to_string(frame.Number) + ",\"at\":" + std::to_string(at);
    // An undrawn frame leaves out both "left" and "right".
    if (frame.Drawn) event += ",\"left\":" + Peak(frame.Peaks.Left) + ",\"right\":" + Peak(frame.Peaks.Right);
    return event + "}\n\n";
}

}  // namespace bvm::live

namespace bvm::live {

std::string PlayingEvent(const std::optional<TNowPlaying>& playing, TNowPlaying::TClock::time_point now) {
    // Nothing playing gives an empty object, still as a playing event.
    if (!playing) return "event: playing\ndata: {}\n\n";
    char elapsed[32];
    // ElapsedAt's count is printed to three decimals: 83.25 gives 83.250.
    std::snprintf(elapsed, sizeof elapsed, kElapsedFormat, playing->ElapsedAt(now).count());
    return "event: playing\ndata: {\"artist\":" + Quoted(playing->Artist) + ",\"title\":" + Quoted(playing->Title) +
           ",\"elapsed\":" + elapsed + ",\"playing\":" + (playing->Playing ? "true" : "false") +
           ",\"player\":" + Quoted(playing->Player) + "}\n\n";
}

}  // namespace bvm::live
