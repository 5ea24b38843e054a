#pragma once
// What players play through the ALSA tap (the PCM brisvaldomatics, which
// they play to in place of the device itself): every ring a tap has open,
// looked at each fragment, those of one rate summed, as dmix sums them on
// their way to the device. Heard as it is read; a player that starts later
// is found within half a second. The meter only reads the rings: whatever
// becomes of it, the players play on.

#include <cstddef>
#include <memory>

#include "tools/live/sound/sound_source.h"

namespace bvm::live {

std::unique_ptr<TSoundSource> TapCapture();

// Whether players play through the tap: the rings open, and those whose
// frames went on since the last look. A ring whose player paused, stopped
// or was killed stands still.
class TTapPlayers {
public:
    struct TLook {
        size_t Open = 0;
        size_t Playing = 0;
    };

    TTapPlayers();
    ~TTapPlayers();
    TTapPlayers(const TTapPlayers&) = delete;
    TTapPlayers& operator=(const TTapPlayers&) = delete;

    // Raises TSoundTrouble when the rings' folder is not there. A ring's
    // first look tells only that it is open.
    TLook Look();

private:
    struct TRings;
    std::unique_ptr<TRings> FRings;
};

}  // namespace bvm::live
