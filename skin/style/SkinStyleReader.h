#pragma once

#include "os/core/Vector.h"
#include "skin/style/SkinStyleData.h"
#include "skin/style/StyleTypes.h"

#include <cstdint>

class PatternStrip;
class SkinSource;

// A word of a lookup table and its value.
struct StyleName {
    const char* word;
    int32_t value;
};

// The reader of a style text: an 8-bit range [begin, end) and the version of its header.
// The value readers take a position that moves past what they read, never beyond the end;
// each returns false when its value is not there. The record readers return the start of
// the next line, or null when the line does not parse.
class SkinStyleReader {
public:
    SkinStyleReader(const char* begin, const char* end);

    const char* begin() const { return m_begin; }
    const char* end() const { return m_end; }
    uint32_t version() const { return m_version; }
    uint32_t minorVersion() const { return m_version & 0xFFFF; }
    void setVersion(uint32_t version) { m_version = version; }
    bool hasError() const { return m_error; }
    // The length of the font list, against which label fonts are checked.
    void setFontCount(uint32_t count) { m_fontCount = count; }

    // The first non-blank character of the next line that is neither empty nor a comment,
    // or the end.
    const char* nextLine(const char* position) const;
    bool matchName(const char* position, const char*& next, const StyleName* table, uint32_t count,
                   int32_t& value) const;
    bool parseColour(const char*& position, Colour& colour) const;
    bool parseWidth(const char*& position, WidthSpec& width) const;
    bool parseBool(const char*& position, uint8_t& value) const;
    bool parseLineStyle(const char*& position, int16_t& style) const;
    // "Font" directly followed by digits; n saturates instead of wrapping.
    bool parseCustomFontRef(const char* position, uint32_t& n, const char*& next) const;
    bool parseLineLabelFont(const char*& position, int32_t& font) const;
    // Never fails: without a label font word the font is 0.
    bool parsePointLabelFont(const char*& position, int32_t& font) const;
    bool parseFontSpec(const char*& position, FontSpec& spec) const;
    bool parseImageNumber(const char*& position, const os::Vector<int32_t>& numbers, int32_t& id) const;
    bool parseImageRef(const char*& position, const os::Vector<int32_t>& numbers, int16_t& id,
                       bool oldNumbering) const;
    // "Font" n and a font value at the position; sets the error flag when n is beyond the
    // fonts defined so far. False when the definition did not take.
    bool defineCustomFont(const char*& position, os::Vector<FontSpec>& fonts);

    const char* parsePolygon(const char* line, const Colour* colours, PolygonStyle& record) const;
    const char* parsePolyline(const char* line, PolylineStyle& record) const;
    // Writes one record per listed type, at most room; a line listing more fails.
    const char* parsePoint(const char* line, PointStyle* records, uint32_t room,
                           const os::Vector<int32_t>& numbers, uint32_t& count) const;
    const char* parseInterfacePoint(const char* line, InterfacePointStyle* records, uint32_t room,
                                    const os::Vector<int32_t>& numbers, uint32_t& count) const;

    // The package's pattern strip, unloaded, or null when it has none.
    static PatternStrip* loadPatternStrip(SkinSource& package);

    // The keyword part and the four sections into data; false when the text is refused.
    bool readHeader();
    bool readKeywords(const char*& position, SkinStyleData& data);
    bool readSections(const char* position, SkinSource& package, SkinStyleData& data);

private:
    // This reader over the rest of the line that holds position.
    SkinStyleReader lineOnly(const char* position) const;
    void skipSpaces(const char*& position) const;
    void skipBlanks(const char*& position) const;
    bool startsWith(const char* position, const char* word) const;
    bool labelFontInRange(uint64_t font) const { return font < m_fontCount; }
    bool readLayoutKeyword(const char* position, SkinStyleData::Layout& layout) const;
    bool parseTypes(const char*& position, uint16_t* types, uint32_t room, uint32_t& count, uint16_t& last) const;

    const char* m_begin;
    const char* m_end;
    uint32_t m_version = 0;
    uint32_t m_fontCount = 80;
    bool m_error = false;
};
