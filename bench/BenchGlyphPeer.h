#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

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
