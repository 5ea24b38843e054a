#pragma once
// Players the tests start for what is playing: music files tagged as
// players' users tag them, a session bus of the test's own, and mpv on it
// with its MPRIS script; and items as shairport-sync writes them to its
// metadata pipe.

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace bvm::test {

// A minute of a tone in `file` of `folder`, with these tags where they are
// given; raises std::runtime_error if ffmpeg cannot write it.
void MakeTrack(const TTempFolder& folder, const std::string& file, const std::optional<std::string>& artist,
               const std::optional<std::string>& title);

// A session bus of the test's own, and nothing else on it; raises
// std::runtime_error if it does not come up.
class TSessionBus {
public:
    explicit TSessionBus(const TTempFolder& folder);
    const std::string& Address() const { return FAddress; }

private:
    std::string FAddress;
    TProcess FDaemon;
};

// mpv playing `file` of `folder` on the bus without a sound card, its MPRIS
// script loaded; paused at its start where asked.
TProcess Mpv(const TSessionBus& bus, const TTempFolder& folder, const std::string& file, bool paused = false);

// An item of `type` and `code` (four letters each, as "core" "minm" for a
// title) with `data`, as shairport-sync writes it to its metadata pipe.
std::string ShairportItem(const std::string& type, const std::string& code, const std::string& data = "");

}  // namespace bvm::test
