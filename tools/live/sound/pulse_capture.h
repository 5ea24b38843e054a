#pragma once
// Sound captured through the PulseAudio protocol: what the default output
// plays (its monitor), the default input, or a source named by the user.
// The program resolves the defaults itself and pins its stream to the
// device it chose, so that the server never moves it elsewhere unseen; it
// follows the user's choice of default device and says what it meters.

#include <memory>
#include <string>

#include "tools/live/sound/sound_source.h"

namespace bvm::live {

enum class TPulseTarget { DefaultOutput, DefaultInput, Named };

struct TPulseChoice {
    TPulseTarget Target = TPulseTarget::DefaultOutput;
    std::string Name;  // of the source, when named
};

std::unique_ptr<TSoundSource> PulseCapture(const TPulseChoice& choice);

}  // namespace bvm::live
