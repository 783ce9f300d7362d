#pragma once

#include "gfx/geometry/Rect.h"

#include <cstdint>

class Qm2Map;

namespace os {
class InputStream;
}

// The 16-byte header of an object cell and the four block sizes after it.
struct CellHeader {
    static constexpr uint32_t size = 16;

    int32_t originX = 0;
    int32_t originY = 0;
    uint16_t extentX = 0;
    uint16_t extentY = 0;
    uint32_t word = 0;

    // The spatial-tree form keeps 30 bits of data position and only the point size.
    uint32_t dataPosition(bool treeForm) const { return treeForm ? word & 0x3FFFFFFF : word & 0xFFFFFF; }
    uint32_t widthA(bool treeForm) const { return treeForm ? 0 : (word >> 24) & 3; }
    uint32_t widthL(bool treeForm) const { return treeForm ? 0 : (word >> 26) & 3; }
    uint32_t widthP(bool treeForm) const { return treeForm ? word >> 30 : (word >> 28) & 3; }
    uint32_t widthQ(bool treeForm) const { return treeForm ? 0 : word >> 30; }
    // The cell rectangle in map units.
    gfx::Rect mapRect(uint32_t shift) const;

    // Reads the 16 bytes at the stream's position; false for a short read.
    bool read(os::InputStream& stream);
};

// The block sizes of a cell: areas (parallelograms first, up to q), lines, points. The
// spatial-tree form follows the point size with the cell's children on the next level:
// their count and, when there are any, the position of the first.
struct CellSizes {
    uint32_t a = 0;
    uint32_t l = 0;
    uint32_t p = 0;
    uint32_t q = 0;
    uint8_t childCount = 0;
    uint32_t childPosition = 0;

    // Reads the sizes (and children) after a header; false for a short read.
    bool read(os::InputStream& stream, const CellHeader& header, bool treeForm);
};

// The cells of one grid level whose buckets meet a rectangle, cell by cell: the grid form's
// walk; the spatial-tree form walks its own way (LevelTreeIterator) and keeps the current
// cell here. Reads through the map's stream; must not outlive the map.
class ObjectIterator {
public:
    ObjectIterator(Qm2Map& map, uint32_t level, const gfx::Rect& rect);
    virtual ~ObjectIterator();

    uint64_t position() const { return m_headerPosition; }
    uint32_t dataPosition() const { return m_header.dataPosition(m_treeForm); }
    uint32_t widthA() const { return m_header.widthA(m_treeForm); }
    uint32_t widthL() const { return m_header.widthL(m_treeForm); }
    uint32_t widthP() const { return m_header.widthP(m_treeForm); }
    uint32_t widthQ() const { return m_header.widthQ(m_treeForm); }
    int32_t originX() const { return m_header.originX; }
    int32_t originY() const { return m_header.originY; }
    uint32_t extentX() const { return m_header.extentX; }
    uint32_t extentY() const { return m_header.extentY; }
    virtual bool atEnd() const;
    virtual bool next();

    const CellHeader& header() const { return m_header; }

protected:
    // For iterators that find their cells another way: no grid, at the end until a cell is
    // set.
    ObjectIterator(Qm2Map& map, bool treeForm);
    void setCell(uint64_t position, const CellHeader& header);
    Qm2Map& map() const { return m_map; }

private:
    // From the current indexes on, the first position of a matching bucket of a matching
    // coarse cell.
    bool settle();
    void readHeader();

    Qm2Map& m_map;
    gfx::Rect m_rect;
    uint32_t m_coarse = 0;
    uint32_t m_coarseEnd = 0;
    uint32_t m_bucket = 0;
    uint32_t m_bucketEnd = 0;
    uint32_t m_entry = 0;
    uint32_t m_entryEnd = 0;
    bool m_treeForm = false;
    bool m_ended = false;
    CellHeader m_header;
    uint64_t m_headerPosition = 0;
    bool m_headerRead = false;
};

// Representative points of objects.
void polygonLabelPoint(const gfx::Point* points, uint32_t count, bool parallelogram, gfx::Point& out);
void polygonNearestPoint(const gfx::Point* points, uint32_t count, const gfx::Point& reference, int32_t cosine,
    gfx::Point& out);
void lineMiddlePoint(const gfx::Point* points, uint32_t count, gfx::Point& out);
// The nearest point of the polyline (closed: the last point joins the first).
void nearestPointOnPolyline(const gfx::Point* points, uint32_t count, const gfx::Point& reference, int32_t cosine,
    bool closed, gfx::Point& out);
