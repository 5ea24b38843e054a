/*
 * Loads whichever listed font files exist into FreeType and sets UTF-8 text as a grid of lit dots,
 * taking each character from the first face that has it. Set works in two passes: the first picks
 * a face and glyph for each character and adds up advances to size the line, and the second
 * renders each kept glyph in monochrome into that grid. DecodeUtf8 gives Set its code points.
 * TFaces owns the library and every opened face.
 */
#include "tools/live/strip/dot_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace bvm::live {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Where Debian's packages put them: fonts-dejavu-core, then the CJK fonts
// of fonts-wqy-microhei, fonts-wqy-zenhei, fonts-noto-cjk and
// fonts-droid-fallback, whichever are installed.
constexpr const char* kFontPaths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
};

}  // namespace

std::vector<std::string> DefaultFontPaths() { return {std::begin(kFontPaths), std::end(kFontPaths)}; }

struct TDotFont::TFaces {
    FT_Library Library = nullptr;
    std::vector<FT_Face> Faces;
    ~TFaces() {
        // Faces are released before the library they were opened from.
        for (FT_Face face : Faces) FT_Done_Face(face);
        if (Library) FT_Done_FreeType(Library);
    }
};

TDotFont::TDotFont(const std::vector<std::string>& paths) : FFaces(std::make_unique<TFaces>()) {
    if (FT_Init_FreeType(&FFaces->Library) != 0) throw std::runtime_error("FreeType cannot start");
    for (const std::string& path : paths) {
        std::error_code error;
        // The error_code overload lets a path that cannot be checked be skipped rather than thrown
        // from.
        if (!std::filesystem::is_regular_file(path, error)) continue;
        FT_Face face = nullptr;
        // Face index 0 is the first face of a .ttc collection; a file FreeType cannot open is
        // skipped.
        if (FT_New_Face(FFaces->Library, path.c_str(), 0, &face) == 0) FFaces->Faces.push_back(face);
    }
    if (FFaces->Faces.empty()) throw std::runtime_error("no font to show titles with: install fonts-dejavu-core");
}

TDotFont::~TDotFont() = default;

size_t TDotFont::Fonts() const { return FFaces->Faces.size(); }

TDotLine TDotFont::Set(const std::string& text, int32_t size, int32_t rows, int32_t baseline) const {
    struct TPlaced {
        FT_Face Face;
        FT_UInt Glyph;
        int32_t X;
    };
    std::vector<TPlaced> placed;
    TDotLine line;
    line.Rows = rows;
    int32_t x = 0;
    for (const char32_t c : DecodeUtf8(text)) {
        // Where no face has the character, glyph stays 0, FreeType's missing-glyph index, so the
        // first face's box is drawn and counted in Missing.
        FT_Face face = FFaces->Faces.front();
        FT_UInt glyph = 0;
        for (FT_Face candidate : FFaces->Faces)
            if ((glyph = FT_Get_Char_Index(candidate, c)) != 0) {
                face = candidate;
                break;
            }
        if (glyph == 0) ++line.Missing;
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
        // A glyph that fails to load is dropped and adds no width.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_MONO) != 0) continue;
        placed.push_back({face, glyph, x});
        // The advance is in 26.6 fixed point: adding 32 before shifting rounds to the nearest dot,
        // so 550 becomes 582 >> 6 = 9.
        x += int32_t((face->glyph->advance.x + 32) >> 6);
    }
    line.Columns = x;
    line.Lit.assign(size_t(line.Columns) * size_t(rows), 0);
    for (const TPlaced& p : placed) {
        FT_Set_Pixel_Sizes(p.Face, 0, FT_UInt(size));
        // Loaded again, now rendered, because the face's slot holds only the last glyph loaded.
        if (FT_Load_Glyph(p.Face, p.Glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
        const FT_GlyphSlot slot = p.Face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        for (int32_t y = 0; y < int32_t(bitmap.rows); ++y) {
            // bitmap_top counts rows up from the baseline, so with baseline 12 and bitmap_top 10
            // the bitmap's first row lands on row 2.
            const int32_t row = baseline - slot->bitmap_top + y;
            if (row < 0 || row >= rows) continue;
            const uint8_t* bits = bitmap.buffer + ptrdiff_t{y} * bitmap.pitch;
            for (int32_t bx = 0; bx < int32_t(bitmap.width); ++bx) {
                const int32_t column = p.X + slot->bitmap_left + bx;
                const bool lit =
                    bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (bits[bx / 8] >> (7 - bx % 8)) & 1 : bits[bx] >= 128;
                // Dots falling outside the line, such as a negative bitmap_left on the first
                // glyph, are dropped.
                if (lit && column >= 0 && column < line.Columns)
                    line.Lit[size_t(row) * size_t(line.Columns) + size_t(column)] = 1;
            }
        }
    }
    return line;
}

std::u32string DecodeUtf8(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A stray continuation byte or a lead byte of 0xF8 and up gets length 0 and is invalid.
        const int length = byte < 0x80           ? 1
                           : (byte >> 5) == 0x6  ? 2
                           : (byte >> 4) == 0xE  ? 3
                           : (byte >> 3) == 0x1E ? 4
                                                 : 0;
        char32_t c = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        // A sequence cut off by the end of the text is invalid.
        bool valid = length > 0 && i + size_t(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + size_t(k)]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and what lies past Unicode are not characters.
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // kSmallest is indexed by length, so C0 80, which decodes to 0, is rejected as overlong.
        valid = valid && c >= kSmallest[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        out.push_back(valid ? c : kReplacement);
        // After an invalid byte only that byte is skipped, so with E2 82 41, E2 and 82 each become
        // U+FFFD and 41 is still read as A.
        i += valid ? size_t(length) : 1;
    }
    return out;
}

}  // namespace bvm::live
