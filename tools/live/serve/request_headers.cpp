/*
 * Parses two request headers by hand with no state kept: AcceptsGzip splits Accept-Encoding into
 * comma-separated items and weighs the gzip and "*" codings by their q parameter, and KeepsTag
 * splits If-None-Match and compares each item, its "W/" dropped, with a tag.
 */
#include "tools/live/serve/request_headers.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace bvm::live {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kWeak = "W/";

// An all-blank text gives an empty view; "  a b " gives "a b".
std::string_view Trimmed(std::string_view text) {
    const size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// Calls `each` with every item of a list separated by commas, trimmed,
// until it returns true; whether it did.
template <typename TEach>
bool AnyItem(std::string_view list, TEach each) {
    // Running to start == size makes an empty list, or a trailing comma, yield one empty item.
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        if (each(Trimmed(list.substr(start, comma - start)))) return true;
        start = comma + 1;
    }
    return false;
}

// The weight ("q=") of an Accept-Encoding item: 1 unless it says otherwise.
double Weight(std::string_view item) {
    for (size_t at = item.find(';'); at != std::string_view::npos;) {
        const size_t next = item.find(';', at + 1);
        const std::string_view parameter =
            Trimmed(item.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
        if (parameter.size() > 2 && (parameter[0] | 0x20) == 'q' && parameter[1] == '=') {
            double weight = 0;
            // A value from_chars cannot read leaves the weight 0, refusing the coding.
            std::from_chars(parameter.data() + 2, parameter.data() + parameter.size(), weight);
            return weight;
        }
        at = next;
    }
    return 1;
}

}  // namespace

bool AcceptsGzip(std::string_view accepted) {
    // gzip named decides; else "*" does.
    std::optional<double> gzip, any;
    // Each item is visited, so a later gzip or "*" overrides an earlier one: "gzip;q=0, *"
    // refuses, while "br, *;q=0.5" accepts.
    AnyItem(accepted, [&](std::string_view item) {
        const std::string_view coding = Trimmed(item.substr(0, item.find(';')));
        if (SameIgnoringCase(coding, "gzip") || SameIgnoringCase(coding, "x-gzip"))
            gzip = Weight(item);
        else if (coding == "*")
            any = Weight(item);
        return false;
    });
    // An empty header weighs nothing, so it gets the uncompressed answer.
    return gzip.value_or(any.value_or(0)) > 0;
}

bool KeepsTag(std::string_view kept, std::string_view tag) {
    if (Trimmed(kept) == "*") return true;
    return AnyItem(kept, [&](std::string_view item) {
        if (item.starts_with(kWeak)) item.remove_prefix(kWeak.size());
        // The tag must match exactly, its quotes included.
        return item == tag;
    });
}

}  // namespace bvm::live
