#pragma once
// Where the strip goes on a screen: in the room the meter's faces leave,
// or in room made for it by showing the faces a little smaller.

#include "platform/rect.h"
#include "tools/host/scaled_view.h"

namespace bvm::live {

// --info: the strip where a band large enough to read across a room is
// left (auto), always, the faces shrunk as little as they must (strip),
// or never (none).
enum class TInfo { Auto, Strip, Off };

// The least band that is read across a room: a line of 18 dots at 3
// pixels a dot, or a column of 48 dots of 4 pixels across and three lines
// of 3 pixels a dot down.
inline constexpr int32_t kLeastStripHeight = 54;
inline constexpr int32_t kLeastStripWidth = 192;
inline constexpr int32_t kLeastColumnHeight = 162;

// Parts of the target turned upright: where the meter is placed, and the
// strip (empty where there is none).
struct TRoom {
    TRect Meter;
    TRect Strip;
    friend bool operator==(const TRoom&, const TRoom&) = default;
};

// The room on a target of `upright` pixels (turned upright) for a meter of
// `meter` pixels laid out as `layout` and shown at `scale`. At a factor of
// 1 the plug-in draws in the whole target, and there is no strip.
TRoom PlanRoom(TSize meter, host::TLayout layout, TSize upright, host::TScale scale, TInfo info);

}  // namespace bvm::live
