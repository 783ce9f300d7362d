#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "skin/style/StyleTypes.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

class Font;
class TextFitProbe;

namespace os {
class InputStream;
}

// The skin's two faces, read through the program's streams, and every font made from
// them. A face that does not open gives fonts that measure 0 and draw nothing.
class FontSet {
public:
    // Takes both streams; either may be null.
    FontSet(os::InputStream* regular, os::InputStream* bold);
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // The first font of that pixel size and weight, else a new one; smoothing and outline
    // come from the request that made the font.
    Font* getFont(const FontSpec& spec);

    FT_Library library() const { return m_library; }
    FT_Face regularFace() const { return m_regularFace; }
    FT_Face boldFace() const { return m_boldFace; }
    uint32_t fontCount() const { return m_fonts.size(); }
    // The test hook told of texts that did not fit their boxes; null (the product) for none.
    void setFitProbe(TextFitProbe* probe) { m_fitProbe = probe; }
    TextFitProbe* fitProbe() const { return m_fitProbe; }

    // The read callback of the stream records.
    static unsigned long readStream(FT_Stream record, unsigned long offset, unsigned char* buffer,
                                    unsigned long count);

private:
    void openFaces();
    static void closeStream(FT_Stream record);
    static void initRecord(FT_StreamRec& record, os::InputStream* stream);
    FT_Face openFace(FT_StreamRec& record);

    FT_Library m_library = nullptr;
    os::Vector<Font*> m_fonts;
    os::OwnedPtr<os::InputStream> m_regular;
    os::OwnedPtr<os::InputStream> m_bold;
    FT_StreamRec m_regularRecord;
    FT_StreamRec m_boldRecord;
    FT_Face m_regularFace = nullptr;
    FT_Face m_boldFace = nullptr;
    TextFitProbe* m_fitProbe = nullptr;
};
