#pragma once
// What a request's headers ask of the answer to it: its encoding
// (Accept-Encoding) and whether the browser's copy will do (If-None-Match).

#include <string_view>

namespace bvm::live {

// Whether an answer compressed with gzip is welcome, as `accepted` (the
// value of Accept-Encoding) weighs it.
bool AcceptsGzip(std::string_view accepted);

// Whether `tag` is among those `kept` (the value of If-None-Match) names,
// weak or strong, or `kept` is "*".
bool KeepsTag(std::string_view kept, std::string_view tag);

}  // namespace bvm::live
