#pragma once
// What the server says, in a format of its own that any program can read.
//
// GET /meter.json describes the meter:
//
//   {"format":1,"host":"box","source":"Speakers","fps":30,"stream":"stream",
//    "viewers":2,"maxViewers":200}
//
// the format's version, the computer's name, what is metered (as the
// window's title names it), the frames a second, where the stream is
// (relative to the description), and how many watch it of how many it takes.
//
// GET /stream is the meter's frames as Server-Sent Events
// (text/event-stream), each event's data one line of JSON. First, and again
// whenever any of it changes:
//
//   event: meter
//   data: {"format":1,"host":"box","source":"Speakers","fps":30,
//          "counters":{"attack":2,"decay":0,"peakDecay":[1,0],"bar":[20,14],"peakHold":[27,27]}}
//
// with, besides, where the meter is in its beat before the next frame of the
// stream, and its bar and peak-hold levels, which steer that beat (see
// tools/host/meter_counters.h). Then one event for each frame
// the meter looked at:
//
//   data: {"frame":1234,"at":5678901234,"left":0.501187205,"right":0.251188636}
//
// its number on the frame clock (from 0 when the meter started); when the
// meter took its peaks, in microseconds of the box's steady clock (whose
// start means nothing: differences alone count); and the peaks the meter
// drew the frame with, the gain applied, 1.0 being full scale, written so
// that they read back as the very same single-precision numbers. A frame
// without "left" and "right" was not drawn: at rest in silence the meter
// looks four times a second, draws nothing and its beat stands still.
// Numbers missing between two frames are frames the meter skipped.
//
// What is playing, first on each stream and again whenever it changes:
//
//   event: playing
//   data: {"artist":"Artist","title":"Title","elapsed":83.25,"playing":true,"player":"MPD"}
//
// the artist (empty where the track names none) and the title (the file's
// name where it has no tags), in UTF-8; where the track stood, in seconds,
// when the event was sent, moving on in real time from there while
// "playing" (false: paused); and which player told it. Nothing playing, or
// no player there: {}.
//
// A reader ignores fields and events it does not know; "format" changes
// when a reader that knows this one could no longer read it, or would miss
// what the stream says (format 2 added "playing").

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/host/meter_counters.h"
#include "tools/live/serve/frame_feed.h"
#include "tools/live/titles/now_playing.h"

namespace bvm::live {

inline constexpr int kStreamFormat = 2;
inline constexpr char kStreamPath[] = "/stream";
inline constexpr char kDescriptionPath[] = "/meter.json";

struct TMeterDescription {
    std::string Host;
    std::string Source;
    int32_t Fps = 0;
};

std::string DescriptionText(const TMeterDescription& meter, size_t viewers, size_t maxViewers);
// What opens each stream: how soon a browser tries again when it breaks.
std::string StreamOpening();
std::string MeterEvent(const TMeterDescription& meter, const host::TMeterCounters& counters);
std::string FrameEvent(const TServedFrame& frame);
// What is playing, its elapsed time as it stands at `now`.
std::string PlayingEvent(const std::optional<TNowPlaying>& playing, TNowPlaying::TClock::time_point now);

}  // namespace bvm::live
