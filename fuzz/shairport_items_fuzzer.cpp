// libFuzzer's target for the reader of shairport-sync's metadata pipe, which
// any program that can write the pipe may fill: any bytes, in pieces as the
// pipe may bring them (each piece's length from the input's first bytes).
// Whatever it takes must be a whole item no longer than the reader keeps.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/live/titles/shairport_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using bvm::live::TShairportItems;
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    TShairportItems items([&](const bvm::live::TShairportItem& item) {
        if (item.Data.size() > TShairportItems::kMaxItem || item.Data.size() > bytes.size()) std::abort();
    });
    for (size_t at = 0; at < bytes.size(); at += piece) items.Feed(bytes.substr(at, piece));
    return 0;
}
