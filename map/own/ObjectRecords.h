#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/MapTypes.h"
#include "map/own/OwnMapMemoryHandler.h"

#include <cstdint>
#include <vector>

class Qm2Map;

namespace os {
class BitReader;
}

// Object families of the records: the value selects the type table and the layout.
enum RecordFamily : uint32_t {
    familyPoint = 0,
    familyLine = 1,
    familyArea = 2,
    familyParallelogram = 3,
    familyBackground = 4,
};

// The coded table of a family's types: points 5, lines 6, areas and the rest 7.
constexpr uint32_t familyTable(uint32_t family)
{
    return family == familyPoint ? 5 : family == familyLine ? 6 : 7;
}

// The type of a filler record: it holds only a point.
constexpr uint16_t fillerType = 0xFFFF;
// Background polygons: area type 75.
constexpr uint16_t backgroundType = 75;

// The frame of the records of one cell or tree leaf: their origin in level units, the
// widths of their first-point offsets and the level's precision (map units are level
// units shifted left by 31 - precision).
struct RecordFrame {
    int32_t originX = 0;
    int32_t originY = 0;
    uint32_t widthX = 0;
    uint32_t widthY = 0;
    uint32_t precision = 31;
    bool lastLevel = false;
};

// One decoded record.
struct DecodedRecord {
    uint32_t position = 0;
    int32_t nameId = -1;
    uint16_t type = 0;
    uint8_t roadClass = 0;
    uint8_t direction = 0;
    bool attributeFlag = true;
    // The first symbol of the attribute block (table 12): the entry number of the record's
    // address, counted from 1; 0 for none.
    uint32_t addressValue = 0;
    const gfx::Point* points = nullptr;
    uint32_t count = 0;
    gfx::Rect rect;
    // The record's length in bits from its first bit.
    uint32_t bits = 0;

    bool isFiller() const { return type == fillerType; }
};

// A level coordinate in map units. Inline: the decoders convert every point they read.
inline int32_t levelToMapUnits(int64_t value, uint32_t precision)
{
    const uint32_t shift = precision <= 31 ? 31 - precision : 0;
    return int32_t(uint32_t(uint64_t(value) << shift));
}

// The symbol of table 5, 6 or 7 for the family (parallelograms read table 7); lines split
// their 4-bit class off the top. The filler symbol passes unchanged with class 0.
uint16_t readObjectType(const Qm2Map& map, os::BitReader& reader, uint32_t family, uint8_t& roadClass);
// The first point as given, then n - 1 points by the deltas of tables 8 and 9 less the
// map's biases; every point is shifted into map units.
void readPoints(const Qm2Map& map, os::BitReader& reader, uint32_t precision, int32_t firstX, int32_t firstY,
    gfx::Point* out, uint32_t n);
// The attribute block; answers the attribute flag (true when it is not stored). The
// address value, when asked for, is the block's first symbol (0 without a block).
bool readAttributes(const Qm2Map& map, os::BitReader& reader, bool lastLevel, uint32_t family,
    uint32_t* addressValue = nullptr);
// Skips the text block of a map with text lengths.
void skipExtraField(const Qm2Map& map, os::BitReader& reader);

// Decodes the record at position into the buffer (room for the map's point limit and 4):
// all of it for a filler, which ends after its point. Throws MapFormatException for a
// point count above the map's limit.
void decodeRecord(Qm2Map& map, uint32_t position, uint32_t family, const RecordFrame& frame, gfx::Point* buffer,
    DecodedRecord& out);
// As decodeRecord for lines, areas, parallelograms and background polygons, through the
// map's record cache; the points stay valid until the next record.
void decodeCachedRecord(Qm2Map& map, uint32_t position, uint32_t family, const RecordFrame& frame,
    DecodedRecord& out);

// What the leaf walks of the level trees and the cell walks hand each record to.
class RecordVisitor {
public:
    // Handles the record at the byte position; answers the byte position after it.
    virtual uint32_t visit(uint32_t position, int32_t minX, int32_t minY, uint32_t widthX, uint32_t widthY) = 0;
    virtual ~RecordVisitor();
    // Set when the rest of the cell is to be passed over.
    bool endOfBlock = false;
};

// Draws the records of one family through the painter. It holds the map's memory handler
// guard for its life (a pass, or one cell of a cell map): the drawn labels it reads and the
// record points it hands on stay put, and the look-up per record takes no lock.
class DrawRecordVisitor : public RecordVisitor {
public:
    // pass 0..3; family = min(pass, 2), pass 3 drawing parallelograms. gridForm selects the
    // cell maps' rules (names that cannot be read end the cell; type 75 only in background
    // mode, which draws nothing else).
    DrawRecordVisitor(uint32_t pass, uint32_t level, Qm2Map& map, MapPainter& painter, OnlineDataLayer* traffic,
        bool gridForm = false, bool backgroundMode = false);
    uint32_t visit(uint32_t position, int32_t minX, int32_t minY, uint32_t widthX, uint32_t widthY) override;

private:
    void drawPoint(const DecodedRecord& record);
    void drawShape(const DecodedRecord& record);
    // Sets m_label to the record's label; false when its name cannot be read. Nearly every
    // label of a frame is one kept from an earlier frame, so the reading and decoding of a
    // name is a call of its own and the common case sets up no frame for it.
    bool labelFor(const DecodedRecord& record, uint32_t kind, bool pointName);
    bool readLabel(const DecodedRecord& record, uint32_t kind, bool pointName);
    // Whether the painter draws lines of the type and class at all (a style with a width,
    // the type not hidden). The answer holds for the visitor's walk, which draws one view
    // with one style: a town walk asks it for 15,000 lines of about ten pairs, so the
    // painter is asked once a pair.
    bool isLineDrawn(uint16_t type, uint8_t roadClass);

    struct LineTypeAnswer {
        uint32_t key = 0xFFFFFFFF;
        bool drawn = false;
    };

    Qm2Map& m_map;
    OwnMapMemoryHandler::Guard m_guard;
    MapPainter& m_painter;
    OnlineDataLayer* m_traffic;
    uint32_t m_family;
    uint32_t m_precision;
    bool m_lastLevel;
    bool m_detailed;
    bool m_grid;
    bool m_background;
    bool m_noLabels;
    int32_t m_margin;
    int32_t m_sizeThreshold;
    int32_t m_sizeThresholdUnits;
    char16_t m_label[64] = {};
    LineTypeAnswer m_lineTypes[16];
};

// A hit of the search: the record position and its kind (0 point, 1 line, 2 area,
// 3 parallelogram).
struct ObjectHit {
    uint32_t position = 0;
    uint32_t kind = 0;
};

// What a search near a point looks for: the centre, the rectangle around it, the hit
// radius and its square, the latitude cosine (Q15), the optional name fragment and the
// types.
struct ObjectSearch {
    gfx::Point centre;
    gfx::Rect area;
    float radius = 0;
    float radiusSquared = 0;
    int32_t cosine = 32768;
    const char16_t* name = nullptr;
    const ObjectTypeSet* types = nullptr;
};

// Whether a decoded record of the kind lies within the search's radius.
bool recordNearPoint(const ObjectSearch& search, uint32_t kind, const gfx::Point* points, uint32_t count,
    const gfx::Rect& rect);
// Whether the name passes the search's fragment; adds the next character to the list.
bool nameMatches(const ObjectSearch& search, const char16_t* name);
void addNextCharacter(const ObjectSearch& search, const char16_t* name, std::vector<char16_t>& next);

// Tests the records of one family against a search, appending hits and next characters.
class SearchRecordVisitor : public RecordVisitor {
public:
    SearchRecordVisitor(uint32_t family, uint32_t level, Qm2Map& map, const ObjectSearch& search,
        std::vector<ObjectHit>& hits, std::vector<char16_t>& next);
    uint32_t visit(uint32_t position, int32_t minX, int32_t minY, uint32_t widthX, uint32_t widthY) override;

    // Cell maps: a name that cannot be read ends the block. Early out: a record not in
    // the type set ends it.
    bool gridForm = false;
    bool earlyOut = false;

private:
    Qm2Map& m_map;
    const ObjectSearch& m_search;
    std::vector<ObjectHit>& m_hits;
    std::vector<char16_t>& m_next;
    uint32_t m_family;
    uint32_t m_precision;
    bool m_lastLevel;
};

// Reads background polygons and hands those in view, large enough, to onPolygon.
class BackgroundVisitor : public RecordVisitor {
public:
    BackgroundVisitor(uint32_t level, Qm2Map& map, MapPainter& painter);
    uint32_t visit(uint32_t position, int32_t minX, int32_t minY, uint32_t widthX, uint32_t widthY) override;
    virtual void onPolygon(const gfx::Point* points, uint32_t count, const gfx::Rect& rect) = 0;
    // Cell maps keep their background polygons as area (or parallelogram) records of type
    // 75 at the start of the area block; the first record of another type ends it.
    void setCellFamily(uint32_t family) { m_family = family; }

protected:
    Qm2Map& m_map;
    MapPainter& m_painter;
    uint32_t m_precision;
    bool m_lastLevel;
    int32_t m_sizeThreshold;
    uint32_t m_family = familyBackground;
};

// Draws background polygons with the style of area type 75.
class BackgroundPainter : public BackgroundVisitor {
public:
    using BackgroundVisitor::BackgroundVisitor;
    void onPolygon(const gfx::Point* points, uint32_t count, const gfx::Rect& rect) override;
};

// Fills background polygons in one colour.
class BackgroundFiller : public BackgroundVisitor {
public:
    BackgroundFiller(uint32_t level, Qm2Map& map, MapPainter& painter, const CoverageRaster& raster, uint32_t colour,
        uint32_t flags = 0);
    void onPolygon(const gfx::Point* points, uint32_t count, const gfx::Rect& rect) override;
    bool filled = false;
    uint32_t flags;

private:
    const CoverageRaster& m_raster;
    uint32_t m_colour;
};

// Collects background polygons clipped to the view and the union of their rectangles.
class BackgroundCollector : public BackgroundVisitor {
public:
    BackgroundCollector(uint32_t level, Qm2Map& map, MapPainter& painter, gfx::Rect& bounds,
        PointBufferList& polygons);
    void onPolygon(const gfx::Point* points, uint32_t count, const gfx::Rect& rect) override;

private:
    gfx::Rect& m_bounds;
    PointBufferList& m_polygons;
};

// Clips a large area to the view grown by margin map units, unless the view holds it or
// draws a globe; answers the points and rectangle to draw.
const gfx::Point* clipLargeArea(Qm2Map& map, MapPainter& painter, const gfx::Point* points, uint32_t& count,
    gfx::Rect& rect, int32_t margin);
