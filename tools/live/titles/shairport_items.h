#pragma once
// shairport-sync's metadata, as it writes it to its pipe: items of the form
//
//   <item><type>636f7265</type><code>6d696e6d</code><length>5</length>
//   <data encoding="base64">
//   VGl0bGU=</data></item>
//
// a type and a code of four characters each in hexadecimal ("core" for
// the track's tags, "ssnc" for the player's own word), the data's length,
// and the data in Base64 if there is any. What the pipe brings comes in any
// pieces and may be anything: what is not an item is passed over, and an
// item longer than kMaxItem (cover art) is passed over whole.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bvm::live {

inline constexpr uint32_t FourCharacters(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

struct TShairportItem {
    uint32_t Type = 0;
    uint32_t Code = 0;
    std::string Data;
};

class TShairportItems {
public:
    // Longer than any tag or word of the player's; cover art is longer.
    static constexpr size_t kMaxItem = 64 * 1024;

    explicit TShairportItems(std::function<void(const TShairportItem&)> take) : FTake(std::move(take)) {}
    // The pipe's next bytes; every whole item among them is taken.
    void Feed(std::string_view bytes);
    // The pipe closed: whatever was half read is dropped.
    void Reset() { FPending.clear(); }

private:
    std::function<void(const TShairportItem&)> FTake;
    std::string FPending;
};

}  // namespace bvm::live
