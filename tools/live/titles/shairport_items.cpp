#include "tools/live/titles/shairport_items.h"

#include <optional>

namespace bvm::live {
namespace {

constexpr std::string_view kOpen = "<item>";
constexpr std::string_view kClose = "</item>";
constexpr size_t kCodeDigits = 8;
constexpr size_t kMaxLengthDigits = 9;

// What lies between <name...> and </name> in `item`; nothing if it is not there.
std::optional<std::string_view> Element(std::string_view item, std::string_view name) {
    const std::string open = "<" + std::string(name);
    const size_t start = item.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const size_t content = item.find('>', start + open.size());
    const size_t end = item.find("</" + std::string(name) + ">", start);
    if (content == std::string_view::npos || end == std::string_view::npos || end < content) return std::nullopt;
    return item.substr(content + 1, end - content - 1);
}

std::optional<uint32_t> Hex(std::string_view text) {
    if (text.size() != kCodeDigits) return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

std::optional<size_t> Decimal(std::string_view text) {
    if (text.empty() || text.size() > kMaxLengthDigits) return std::nullopt;
    size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<size_t>(c - '0');
    }
    return value;
}

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Base64, line breaks allowed; nothing if it is not.
std::optional<std::string> Base64(std::string_view text) {
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    bool ended = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == ' ') continue;
        if (c == '=') {
            ended = true;
            continue;
        }
        const int sextet = Sextet(c);
        if (sextet < 0 || ended) return std::nullopt;
        bits = bits << 6 | static_cast<uint32_t>(sextet);
        if ((count += 6) >= 8) {
            count -= 8;
            bytes += static_cast<char>(bits >> count & 0xff);
        }
    }
    return bytes;
}

std::optional<TShairportItem> Parse(std::string_view item) {
    const auto type = Element(item, "type");
    const auto code = Element(item, "code");
    const auto length = Element(item, "length");
    if (!type || !code || !length) return std::nullopt;
    const auto typeValue = Hex(*type);
    const auto codeValue = Hex(*code);
    const auto lengthValue = Decimal(*length);
    if (!typeValue || !codeValue || !lengthValue) return std::nullopt;
    TShairportItem parsed{*typeValue, *codeValue, {}};
    if (*lengthValue == 0) return parsed;
    const auto data = Element(item, "data");
    std::optional<std::string> bytes = data ? Base64(*data) : std::nullopt;
    // Data that is not as long as it says is not the item it claims to be.
    if (!bytes || bytes->size() != *lengthValue) return std::nullopt;
    parsed.Data = std::move(*bytes);
    return parsed;
}

}  // namespace

void TShairportItems::Feed(std::string_view bytes) {
    FPending += bytes;
    size_t at = 0;
    for (;;) {
        const size_t open = FPending.find(kOpen, at);
        if (open == std::string::npos) {
            // What might still become the opening of an item is kept.
            at = FPending.size() > kOpen.size() ? FPending.size() - kOpen.size() + 1 : 0;
            break;
        }
        // An item ends before the next one opens: one cut short is passed over.
        const size_t close = FPending.find(kClose, open + kOpen.size());
        const size_t next = FPending.find(kOpen, open + kOpen.size());
        if (next != std::string::npos && (close == std::string::npos || next < close)) {
            at = next;
            continue;
        }
        if (close == std::string::npos) {
            // Too long to be a word worth waiting for (Base64 holds no '<',
            // so the next item is still found after it).
            at = FPending.size() - open > kMaxItem ? open + 1 : open;
            break;
        }
        const std::string_view item(FPending.data() + open + kOpen.size(), close - open - kOpen.size());
        if (item.size() <= kMaxItem)
            if (const auto parsed = Parse(item)) FTake(*parsed);
        at = close + kClose.size();
    }
    FPending.erase(0, at);
}

}  // namespace bvm::live
