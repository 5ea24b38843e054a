#pragma once
// Text set on a dot matrix: each character from the first of the fonts
// there that has it, through FreeType, one dot a pixel, every dot lit or
// not as a fluorescent display's are.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bvm::live {

// A line of text as dots: Columns by Rows, lit or not, row after row.
struct TDotLine {
    int32_t Columns = 0;
    int32_t Rows = 0;
    std::vector<uint8_t> Lit;
    // Characters no font there has: shown as the first font's box for them.
    int32_t Missing = 0;
    bool At(int32_t column, int32_t row) const { return Lit[size_t(row) * size_t(Columns) + size_t(column)] != 0; }
};

// The fonts Debian installs, in the order each character is looked for:
// DejaVu for Latin, Greek and Cyrillic, then whichever fonts with Chinese,
// Japanese and Korean characters are installed.
std::vector<std::string> DefaultFontPaths();

class TDotFont {
public:
    // The fonts of `paths` that are there; raises std::runtime_error when
    // none is, or FreeType cannot start.
    explicit TDotFont(const std::vector<std::string>& paths = DefaultFontPaths());
    ~TDotFont();
    TDotFont(const TDotFont&) = delete;
    TDotFont& operator=(const TDotFont&) = delete;

    // `text` (UTF-8; bytes that are not are shown as U+FFFD) set `size`
    // dots high, in a line of `rows` rows whose baseline lies `baseline`
    // rows down.
    TDotLine Set(const std::string& text, int32_t size, int32_t rows, int32_t baseline) const;
    // How many fonts were found.
    size_t Fonts() const;

private:
    struct TFaces;
    std::unique_ptr<TFaces> FFaces;
};

// The characters of UTF-8 text; malformed bytes as U+FFFD.
std::u32string DecodeUtf8(const std::string& text);

}  // namespace bvm::live
