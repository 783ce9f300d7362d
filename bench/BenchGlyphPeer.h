#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cstdlib>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

// FreeType's side of the text benchmarks: a glyph rendered once into its coverage bitmap
// and kept by glyph id, as a plain text drawer would.
namespace benchglyph {

struct PeerGlyph {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t rows = 0;
    std::vector<uint8_t> coverage;
};

// A font face at a pixel size with a HarfBuzz font and buffer over it, as the shaping peers
// set them up; an unreadable font file ends the benchmark.
struct PeerFont {
    PeerFont(const char* path, uint32_t pixelSize)
    {
        if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, path, 0, &face) != 0)
            std::abort();
        FT_Set_Pixel_Sizes(face, 0, pixelSize);
        font = hb_ft_font_create_referenced(face);
        buffer = hb_buffer_create();
    }
    ~PeerFont()
    {
        hb_buffer_destroy(buffer);
        hb_font_destroy(font);
        FT_Done_FreeType(library);
    }
    PeerFont(const PeerFont&) = delete;
    PeerFont& operator=(const PeerFont&) = delete;

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
    hb_buffer_t* buffer = nullptr;
};

// The glyph of the face, rendered on first use (empty when FreeType cannot render it).
inline const PeerGlyph& glyphOf(FT_Face face, std::unordered_map<uint32_t, PeerGlyph>& glyphs, uint32_t id)
{
    auto found = glyphs.find(id);
    if (found != glyphs.end())
        return found->second;
    PeerGlyph g;
    if (FT_Load_Glyph(face, id, FT_LOAD_DEFAULT) == 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        g.left = face->glyph->bitmap_left;
        g.top = -face->glyph->bitmap_top;
        g.width = int32_t(bitmap.width);
        g.rows = int32_t(bitmap.rows);
        for (int32_t r = 0; r < g.rows; ++r)
            g.coverage.insert(g.coverage.end(), bitmap.buffer + r * bitmap.pitch,
                              bitmap.buffer + r * bitmap.pitch + g.width);
    }
    return glyphs.emplace(id, std::move(g)).first->second;
}

}  // namespace benchglyph
