/*
 * Opens a regular and a bold face through FreeType from the program's streams and hands out fonts,
 * one per pixel size and weight. The constructor fills a record for each stream, starts the
 * library and opens the faces; FreeType then calls back into readStream when it needs bytes. The
 * records are members because an open face goes on using its record until it is closed.
 */
#include "skin/text/FontSet.h"

#include "os/io/InputStream.h"
#include "skin/text/Font.h"

#include <algorithm>
#include <cstring>

FontSet::FontSet(os::InputStream* regular, os::InputStream* bold)
    : m_regular(regular)
    , m_bold(bold)
{
    initRecord(m_regularRecord, regular);
    initRecord(m_boldRecord, bold);
    if (FT_Init_FreeType(&m_library) != 0)
        m_library = nullptr;
    openFaces();
}

FontSet::~FontSet()
{
    // Fonts go before the faces, and the faces before the library that made them. The streams are
    // members, so they still exist when closing a face calls closeStream.
    for (Font* font : m_fonts)
        delete font;
    if (m_regularFace)
        FT_Done_Face(m_regularFace);
    if (m_boldFace)
        FT_Done_Face(m_boldFace);
    if (m_library)
        FT_Done_FreeType(m_library);
}

void FontSet::initRecord(FT_StreamRec& record, os::InputStream* stream)
{
    std::memset(&record, 0, sizeof record);
    if (!stream)
        return;
    uint64_t size = stream->size();
    record.size = (unsigned long)std::min<uint64_t>(size, UINT32_MAX);
    record.pos = (unsigned long)(stream->position() & 0xFFFFFFFFu);
    record.descriptor.pointer = stream;
    record.read = &FontSet::readStream;
    record.close = &FontSet::closeStream;
}

FT_Face FontSet::openFace(FT_StreamRec& record)
{
    // For a null stream initRecord leaves the record zeroed, so it stops here and the face stays
    // null.
    if (!m_library || !record.descriptor.pointer || record.size == 0)
        return nullptr;
    FT_Open_Args arguments;
    std::memset(&arguments, 0, sizeof arguments);
    arguments.flags = FT_OPEN_STREAM;
    arguments.stream = &record;
    FT_Face face = nullptr;
    if (FT_Open_Face(m_library, &arguments, 0, &face) != 0)
        return nullptr;
    // Only scalable faces give glyphs at any pixel size.
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

void FontSet::openFaces()
{
    m_regularFace = openFace(m_regularRecord);
    m_boldFace = openFace(m_boldRecord);
}

unsigned long FontSet::readStream(FT_Stream record, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    auto* stream = static_cast<os::InputStream*>(record ? record->descriptor.pointer : nullptr);
    if (!stream || !buffer)
        return 0;
    if (!stream->seek(int64_t(offset), os::seekStart))
        return 0;
    uint32_t wanted = uint32_t(std::min<unsigned long>(count, UINT32_MAX));
    uint32_t got = 0;
    // A stream may give fewer bytes than asked for, so reading goes on until the count is met or a
    // read gives 0.
    while (got < wanted) {
        uint32_t n = stream->read(buffer + got, wanted - got);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

void FontSet::closeStream(FT_Stream record)
{
    auto* stream = static_cast<os::InputStream*>(record->descriptor.pointer);
    if (stream)
        stream->close();
}

Font* FontSet::getFont(const FontSpec& spec)
{
    // Clamped before the search, so that two requests above largestSize share one font instead of
    // adding duplicates.
    uint32_t size = std::min(spec.pixelSize, FontSpec::largestSize);
    for (Font* font : m_fonts) {
        if (font->pixelSize() == size && font->isBold() == spec.bold)
            return font;
    }
    FontSpec clamped = spec;
    clamped.pixelSize = size;
    Font* font = new Font(clamped, *this);
    m_fonts.push_back(font);
    return font;
}
