/*
 * Decodes the bit-packed object records of a map and hands them on to be drawn, filled, collected
 * or compared with a search point. A visitor is called with a record's byte position, builds a
 * RecordFrame for its cell, decodes the record and answers where the next one starts, so even
 * skipped records have to be decoded to their end. Decoded points lie in the map's shared point
 * buffer or in its record cache, and clipped ones in the map's clip buffer, so they must be used
 * before the next record is decoded. Visitors set endOfBlock to tell the walk that the rest of a
 * cell holds nothing for them.
 */
#include "map/own/ObjectRecords.h"

#include "gfx/shapes/PolygonClip.h"
#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/RenderStatistics.h"
#include "map/StyledPolyline.h"
#include "map/common/MapLabel.h"
#include "map/own/TrafficOverlay.h"
#include "map/own/Qm2Map.h"
#include "os/io/BitReader.h"
#include "os/text/Locale.h"

#include <algorithm>
#include <cmath>

namespace {

// Line types drawn through the painter's polyline entry.
bool hasStyledForm(uint16_t type)
{
    return type <= 12 || type == 22 || type == 26 || type == 27 || type == 66 || type == 67 || type == 72 ||
        type == 73;
}

// Starts from the first point instead of an empty rectangle, so count must be at least 1.
gfx::Rect boundsOf(const gfx::Point* points, uint32_t count)
{
    gfx::Rect rect{points[0].x, points[0].y, points[0].x, points[0].y};
    for (uint32_t i = 1; i < count; ++i) {
        rect.minX = std::min(rect.minX, points[i].x);
        rect.maxX = std::max(rect.maxX, points[i].x);
        rect.minY = std::min(rect.minY, points[i].y);
        rect.maxY = std::max(rect.maxY, points[i].y);
    }
    return rect;
}

// Squared distance with the x difference shrunk by the Q15 cosine, where 32768 stands for 1. With
// cosine 16384, points 100 apart in x and level in y give 50 * 50 = 2500. Doubles keep the
// difference of two far-apart coordinates, and its square, from overflowing.
double scaledSquare(const gfx::Point& a, const gfx::Point& b, int32_t cosine)
{
    const double dx = (double(a.x) - b.x) * cosine / 32768.0;
    const double dy = double(a.y) - b.y;
    return dx * dx + dy * dy;
}

// Walks the segments and stops at the first one within the radius. A closed outline has one
// segment more, from the last point back to the first, which the modulo supplies. count must not
// be 0, since count - 1 would wrap; recordNearPoint turns away anything below 2 points beforehand.
bool outlineNearPoint(const ObjectSearch& search, const gfx::Point* points, uint32_t count, bool closed)
{
    const uint32_t segments = closed ? count : count - 1;
    for (uint32_t i = 0; i < segments; ++i) {
        gfx::Point nearest;
        const float d = MapMetrics::nearestPointOnSegment(points[i], points[(i + 1) % count], search.centre,
            search.cosine, nearest);
        if (d <= search.radiusSquared)
            return true;
    }
    return false;
}

}

namespace {

// The bodies of the field readers below, inline so that a record's decoding reads its
// fields without a call each and takes the map's tables and header once.

[[gnu::always_inline]] inline uint16_t typeFromSymbol(uint32_t symbol, uint32_t family, uint8_t& roadClass)
{
    // A line symbol carries its class in bits 12 to 15 and its type in the low 12: 0x3016 gives
    // class 3 and type 22. The filler 0xFFFF must be kept whole, because split it would become
    // type 0xFFF and isFiller would no longer recognise it.
    roadClass = 0;
    if (family == familyLine && symbol != fillerType) {
        roadClass = uint8_t((symbol >> 12) & 0xF);
        return uint16_t(symbol & 0xFFF);
    }
    return uint16_t(symbol);
}

// Sums the deltas in level units and shifts each sum into map units only on output. The tables
// hold unsigned symbols, so the bias is what makes negative steps possible: with bias 100, symbol
// 97 moves by -3. out[0] is written whatever n is, and the caller must have checked that the
// buffer holds n points.
[[gnu::always_inline]] inline void decodePoints(const HuffmanTable& dxTable, const HuffmanTable& dyTable,
    uint32_t biasX, uint32_t biasY, os::BitReader& reader, uint32_t precision, int32_t firstX, int32_t firstY,
    gfx::Point* out, uint32_t n)
{
    // Unsigned sums wrap in a defined way when damaged deltas run past the coordinate range;
    // signed ones would be undefined.
    uint32_t x = uint32_t(firstX);
    uint32_t y = uint32_t(firstY);
    out[0] = {levelToMapUnits(int32_t(x), precision), levelToMapUnits(int32_t(y), precision)};
    for (uint32_t i = 1; i < n; ++i) {
        x += dxTable.decode(reader) - biasX;
        y += dyTable.decode(reader) - biasY;
        out[i] = {levelToMapUnits(int32_t(x), precision), levelToMapUnits(int32_t(y), precision)};
    }
}

// Reads, in this order, a presence bit, an optional flag bit and one symbol from each of tables 12
// to 15. A map without an address block does not store even the presence bit, hence the order of
// the first test. The four symbols are decoded though at most the first is kept, because the text
// field that follows can only be found by reading past them.
[[gnu::always_inline]] inline bool decodeAttributes(const Qm2Map& map, os::BitReader& reader, bool lastLevel,
    uint32_t family, uint32_t* addressValue)
{
    if (addressValue)
        *addressValue = 0;
    if (!map.hasAddressBlock() || reader.read(1) == 0)
        return true;
    bool flag = true;
    const OwnMapHeader& h = map.header();
    if (h.hasFlag(OwnMapHeader::flagRecordOption17) && lastLevel &&
        (h.hasFlag(OwnMapHeader::flagRecordOption20) || family != familyPoint))
        flag = reader.read(1) != 0;
    for (uint32_t t = 12; t <= 15; ++t) {
        const uint32_t value = map.table(t).decode(reader);
        if (t == 12 && addressValue)
            *addressValue = value;
    }
    return flag;
}

// The field is a length in bits, coded with table 16, followed by that many bits. Zero means that
// nothing follows the length.
[[gnu::always_inline]] inline void skipTextField(const Qm2Map& map, os::BitReader& reader)
{
    if (!map.header().hasFlag(OwnMapHeader::flagTextLengthTable))
        return;
    const uint32_t bits = map.table(16).decode(reader);
    if (bits)
        reader.skip(bits);
}

}

// This and the three readers below wrap the inline bodies that decodeRecord uses, so a change to
// the record layout made there reaches both.
uint16_t readObjectType(const Qm2Map& map, os::BitReader& reader, uint32_t family, uint8_t& roadClass)
{
    return typeFromSymbol(map.table(familyTable(family)).decode(reader), family, roadClass);
}

void readPoints(const Qm2Map& map, os::BitReader& reader, uint32_t precision, int32_t firstX, int32_t firstY,
    gfx::Point* out, uint32_t n)
{
    decodePoints(map.table(8), map.table(9), uint32_t(map.header().deltaBiasX), uint32_t(map.header().deltaBiasY),
        reader, precision, firstX, firstY, out, n);
}

bool readAttributes(const Qm2Map& map, os::BitReader& reader, bool lastLevel, uint32_t family,
    uint32_t* addressValue)
{
    return decodeAttributes(map, reader, lastLevel, family, addressValue);
}

void skipExtraField(const Qm2Map& map, os::BitReader& reader)
{
    skipTextField(map, reader);
}

// Flattened: the field readers, the Huffman look-ups and the bit reads of a record are
// all inline here, where the compiler would otherwise leave some of them as calls.
[[gnu::flatten]] void decodeRecord(Qm2Map& map, uint32_t position, uint32_t family, const RecordFrame& frame,
    gfx::Point* buffer, DecodedRecord& out)
{
    // A map whose header leaves no room for points has nowhere to decode them to.
    if (!buffer)
        throw MapFormatException();
    os::BitReader reader(*map.stream(), map.streamView(), position, 0);
    // Held in 64 bits, since a byte position from 512 MB upwards no longer fits 32 bits once it is
    // multiplied by 8.
    const uint64_t start = uint64_t(position) * 8;
    // The reset matters for fields a record may not store: a background record keeps name id -1,
    // attribute flag true and address value 0 from here.
    out = DecodedRecord();
    out.position = position;
    out.points = buffer;
    // Background records store neither a name reference nor a type symbol; they begin directly
    // with the first point.
    if (family == familyBackground) {
        out.type = backgroundType;
    } else {
        out.nameId = readNameRef(reader, map.names().idWidth());
        out.type = typeFromSymbol(map.table(familyTable(family)).decode(reader), family, out.roadClass);
    }
    // The direction bit exists only for lines and sits before the first point. Fillers leave it
    // out, so the type must be known before this read.
    if (!out.isFiller() && family == familyLine)
        out.direction = uint8_t(reader.read(1));
    // The offsets are unsigned and count from the frame's origin. Adding them in 64 bits keeps an
    // origin near the top of the range from overflowing.
    const int64_t x = int64_t(frame.originX) + reader.read(frame.widthX);
    const int64_t y = int64_t(frame.originY) + reader.read(frame.widthY);
    // Measures from the record's first bit to wherever the reader stands, so it has to run after
    // the last field has been read or skipped.
    auto finish = [&] {
        out.bits = uint32_t(uint64_t(reader.wordPosition()) * 8 + reader.bitIndex() - start);
    };
    if (out.isFiller()) {
        buffer[0] = {levelToMapUnits(x, frame.precision), levelToMapUnits(y, frame.precision)};
        out.count = 1;
        out.rect = boundsOf(buffer, 1);
        finish();
        return;
    }
    // Points and parallelograms have fixed counts of 1 and 3; the other families store their count
    // less one, so symbol 4 means 5 points.
    uint32_t n = 1;
    if (family == familyParallelogram)
        n = 3;
    else if (family != familyPoint)
        n = map.table(10).decode(reader) + 1;
    // Checked before any point is written, as the count comes from the map data and the buffer is
    // sized by this limit.
    if (n > map.pointLimit())
        throw MapFormatException();
    decodePoints(map.table(8), map.table(9), uint32_t(map.header().deltaBiasX), uint32_t(map.header().deltaBiasY),
        reader, frame.precision, int32_t(x), int32_t(y), buffer, n);
    // Only three corners are stored. The fourth is first + third - second: (0,0), (10,0), (12,5)
    // give (2,5). It takes one buffer place beyond the n checked above, which is why the buffer
    // needs room past the point limit.
    if (family == familyParallelogram) {
        buffer[3] = {int32_t(uint32_t(buffer[0].x) + uint32_t(buffer[2].x) - uint32_t(buffer[1].x)),
            int32_t(uint32_t(buffer[0].y) + uint32_t(buffer[2].y) - uint32_t(buffer[1].y))};
        n = 4;
    }
    out.count = n;
    out.rect = boundsOf(buffer, n);
    // Background records end with their points. For the others the text is passed over although
    // nothing uses it here, because out.bits must cover it for the next record to be found.
    if (family != familyBackground) {
        out.attributeFlag = decodeAttributes(map, reader, frame.lastLevel, family, &out.addressValue);
        skipTextField(map, reader);
    }
    finish();
}

// The cache is looked up by position alone, so a hit needs neither the family nor the frame. The
// address value is filled on a miss but is 0 on a hit, so a caller that needs it has to use
// decodeRecord.
void decodeCachedRecord(Qm2Map& map, uint32_t position, uint32_t family, const RecordFrame& frame,
    DecodedRecord& out)
{
    RecordCache& cache = map.recordCache();
    RecordCache::Record hit;
    if (cache.hasBuckets() && cache.find(position, hit)) {
        // Every field is set: the one the cache does not keep to its default.
        out.addressValue = 0;
        out.position = position;
        out.points = hit.points;
        out.count = hit.count;
        out.type = hit.type;
        out.roadClass = uint8_t(hit.kind);
        out.direction = hit.flagA;
        out.attributeFlag = hit.flagB;
        // The cache keeps 28 bits of the name id: all ones is no name.
        out.nameId = hit.value == 0x0FFFFFFF ? -1 : int32_t(hit.value);
        out.rect = hit.rect;
        out.bits = hit.word;
        return;
    }
    decodeRecord(map, position, family, frame, map.pointBuffer(), out);
    // Fillers are never stored, so they are decoded anew at each visit.
    if (out.isFiller() || !cache.hasBuckets())
        return;
    gfx::Point* stored = nullptr;
    // When the cache has no room the record is still complete, but its points stay in the map's
    // shared buffer, which the next decoding overwrites.
    if (!cache.allocate(position, out.count, stored))
        return;
    std::copy_n(out.points, out.count, stored);
    // setFields is given no position: it completes the record just allocated, so nothing may use
    // the cache between the two calls.
    cache.setFields(out.type, out.roadClass, out.direction != 0, out.attributeFlag, uint32_t(out.nameId), out.rect,
        out.bits);
    out.points = stored;
}

const gfx::Point* clipLargeArea(Qm2Map& map, MapPainter& painter, const gfx::Point* points, uint32_t& count,
    gfx::Rect& rect, int32_t margin)
{
    const gfx::Rect& visible = painter.visibleRect();
    // Returns the caller's own points, with count and rect untouched, when clipping would not pay
    // or does not apply.
    if (count <= 30 || !painter.isPlainTopDown() || gfx::Rect::containsRect(visible, rect))
        return points;
    // Clipping against a larger rectangle than the view puts the edges made by the cut outside
    // what is seen.
    gfx::Rect grown = visible;
    grown.inflate(margin, margin);
    std::vector<gfx::Point>& clipped = map.clipPoints();
    clipped.reserve(2 * (size_t(count) + 2));
    const int32_t n = gfx::clipPolygonToRect(points, int32_t(count), grown, clipped);
    // A count of 0 tells the caller that nothing is left to draw. The rectangle is cut to the view
    // itself, not to the grown one. The answered points belong to the map's clip buffer and last
    // until the next area is clipped.
    count = uint32_t(std::max(n, 0));
    rect = gfx::Rect::intersection(visible, rect);
    return clipped.data();
}

RecordVisitor::~RecordVisitor() = default;

// Drawing.

DrawRecordVisitor::DrawRecordVisitor(uint32_t pass, uint32_t level, Qm2Map& map, MapPainter& painter,
    OnlineDataLayer* traffic, bool gridForm, bool backgroundMode)
    : m_map(map)
    , m_guard(map.memoryHandler())
    , m_painter(painter)
    , m_traffic(traffic)
    , m_family(pass == 3 ? familyParallelogram : std::min<uint32_t>(pass, 2))
    , m_precision(map.levelShift(level))
    , m_lastLevel(level + 1 == map.gridLevelCount())
    , m_detailed(!painter.view() || painter.view()->levelIndex() <= 11)
    , m_grid(gridForm)
    , m_background(backgroundMode)
    , m_noLabels(painter.settings().noLabels != 0)
{
    const MapPainterView* view = painter.view();
    // Half the icon size in map units at this view's scale. Without a view it is 0, and the box
    // tested around a point shrinks to the point itself.
    m_margin = view ? view->pixelsToMapUnits(int32_t(painter.settings().iconSize / 2)) : 0;
    m_sizeThreshold = int32_t(painter.settings().sizeThreshold);
    m_sizeThresholdUnits = view ? view->pixelsToMapUnits(m_sizeThreshold) : 0;
}

uint32_t DrawRecordVisitor::visit(uint32_t position, int32_t minX, int32_t minY, uint32_t widthX, uint32_t widthY)
{
    const RecordFrame frame{minX, minY, widthX, widthY, m_precision, m_lastLevel};
    m_map.prefetchDrawnLabel(position);
    DecodedRecord record;
    // Points bypass the record cache and always use the map's shared buffer.
    if (m_family == familyPoint)
        decodeRecord(m_map, position, m_family, frame, m_map.pointBuffer(), record);
    else
        decodeCachedRecord(m_map, position, m_family, frame, record);
    // Records start on whole bytes, so the length is rounded up: 41 bits take 6 bytes. It is
    // worked out before any of the returns below, as the walk needs it for skipped records too.
    const uint32_t next = position + (record.bits + 7) / 8;
    if (record.isFiller())
        return next;
    if (m_grid && m_background && record.type != backgroundType) {
        // Background polygons come first in a cell's area block.
        endOfBlock = true;
        return next;
    }
    if (m_family == familyPoint)
        drawPoint(record);
    else
        drawShape(record);
    return next;
}

bool DrawRecordVisitor::labelFor(const DecodedRecord& record, uint32_t kind, bool pointName)
{
    // Cleared first, so that the early returns below leave an empty label instead of the previous
    // record's.
    m_label[0] = 0;
    if (m_noLabels)
        return true;
    // Without a name the label is empty (what decoding an empty name gives): neither the
    // kept labels nor the names are asked.
    if (record.nameId == -1 && m_map.hasNameTables())
        return true;
    if (m_map.findDrawnLabel(record.position, m_detailed, m_label, 64))
        return true;
    return readLabel(record, kind, pointName);
}

// An unreadable name ends the block in a cell map; in a tree map only this record goes undrawn.
bool DrawRecordVisitor::readLabel(const DecodedRecord& record, uint32_t kind, bool pointName)
{
    const uint16_t type = record.type;
    const int32_t nameId = record.nameId;
    char16_t name[64];
    uint32_t length = 64;
    const bool ok = pointName ? m_map.nameCharsAt(uint32_t(nameId), name, length, m_map.language())
                              : m_map.nameChars(uint32_t(nameId), name, length, m_map.language());
    if (!ok) {
        if (m_grid)
            endOfBlock = true;
        return false;
    }
    LabelSpan span;
    // Parallelograms (kind 3) have their labels decoded as areas, hence the cap at 2.
    decodeMapLabel(std::min<uint32_t>(kind, 2), type, m_map.labelOption(), m_detailed ? 1 : 0, name, 64, m_label, 64,
        span, UnitSettings());
    // Kept under the same position and detail flag that labelFor asks with, so the two calls must
    // change together.
    m_map.keepDrawnLabel(record.position, m_detailed, m_label);
    return true;
}

void DrawRecordVisitor::drawPoint(const DecodedRecord& record)
{
    const gfx::Point& p = record.points[0];
    if (!m_painter.isPointTypeShown(record.type))
        return;
    const MapPainterView* view = m_painter.view();
    const bool topDown = !view || view->tilt() == MapPainterView::topDownTilt;
    // The cell maps test the point itself in a plain top-down view; the tree maps only in
    // a top-down globe.
    const bool testPoint = m_grid ? topDown && m_painter.isPlainTopDown() : topDown && !m_painter.isPlainTopDown();
    if (testPoint && !m_painter.isPointVisible(p))
        return;
    // Where the point itself was not tested, the box lets an icon reach into the view from a point
    // just outside it.
    gfx::Rect box{p.x, p.y, p.x, p.y};
    box.inflate(m_margin, m_margin);
    if (!m_painter.isRectVisible(box) || !m_painter.hasPointStyle(record.type))
        return;
    // Asked last, so that an unreadable name ends a cell's block only if its point would have been
    // drawn.
    if (!labelFor(record, familyPoint, true))
        return;
    m_painter.addPoint(record.type, p, m_label, nullptr, uint32_t(record.nameId), &m_map, 0);
}

// A table of 16 slots: the top 4 bits of the multiplied key choose one, and a pair landing on a
// taken slot simply replaces it. Type 22 with class 3 has key 22 * 256 + 3 = 5635. Keys use at
// most 24 bits, so the initial 0xFFFFFFFF never matches and an unused slot always asks the
// painter.
bool DrawRecordVisitor::isLineDrawn(uint16_t type, uint8_t roadClass)
{
    const uint32_t key = uint32_t(type) << 8 | roadClass;
    LineTypeAnswer& answer = m_lineTypes[(key * 0x9E3779B1u) >> 28];
    if (answer.key != key) {
        uint32_t width = 0;
        answer.key = key;
        answer.drawn = m_painter.objectStyleWidth(type, roadClass, width) && width != 0 &&
            !m_painter.isLineTypeHidden(type);
    }
    return answer.drawn;
}

// Runs the tests that need no name first and fetches the label only for shapes that pass. Lines
// are exempt from the size test; areas and parallelograms must pass it.
void DrawRecordVisitor::drawShape(const DecodedRecord& record)
{
    if (record.count < 2)
        return;
    const uint16_t type = record.type;
    if (m_family == familyLine) {
        if (!isLineDrawn(type, record.roadClass))
            return;
    } else {
        if (type == 74 || (m_map.producerFlag() && type >= 1 && type <= 3))
            return;
        // In cell maps type 75 is drawn in background mode and nothing else is; outside that mode
        // it is left out.
        if (m_grid && (type == backgroundType) != m_background)
            return;
    }
    if (!m_painter.isRectVisible(record.rect))
        return;
    if (m_family != familyLine && !m_painter.isRectLargeEnough(record.rect, 2 * m_sizeThreshold))
        return;
    if (!labelFor(record, m_family, false))
        return;
    // A record without a name passes -1 on as 0xFFFFFFFF, the value BackgroundPainter also gives.
    const uint32_t nameRef = uint32_t(record.nameId);
    if (m_family == familyParallelogram) {
        m_painter.addArea(type, record.points, 4, record.rect, m_label, nullptr, nameRef, &m_map, true);
        RenderStatistics::rectanglePoints += 4;
        return;
    }
    if (m_family == familyArea) {
        // Copies, because clipLargeArea changes both; the statistics below still count the points
        // as decoded.
        uint32_t count = record.count;
        gfx::Rect rect = record.rect;
        const gfx::Point* points = clipLargeArea(m_map, m_painter, record.points, count, rect, m_sizeThresholdUnits);
        if (count > 0)
            m_painter.addArea(type, points, count, rect, m_label, nullptr, nameRef, &m_map, false);
        RenderStatistics::areaPoints += int32_t(record.count);
        return;
    }
    RenderStatistics::linePoints += int32_t(record.count);
    const LabelCodes codes;
    if (!hasStyledForm(type)) {
        m_painter.addLine(type, record.roadClass, record.points, record.count, record.rect, record.direction, codes,
            m_label, nullptr, nameRef, &m_map);
        return;
    }
    os::RefPtr<StyledPolyline> line(new (m_painter.pointPools()) StyledPolyline);
    line->objectType = type;
    line->roadClass = record.roadClass;
    line->flags = record.direction ? StyledPolyline::oneDirection : 0;
    // A line whose points cannot be stored is dropped, and the reference releases it.
    if (!line->appendPlanePoints(m_painter.pointPools(), record.points, record.count))
        return;
    if (m_traffic) {
        // The traffic states along styled lines come with the tree maps' line pass.
        drawTrafficAlongPolyline(m_map, m_painter, *m_traffic, *line, record.position);
    }
    m_painter.addLineObject(line, record.rect, codes, m_label, nullptr, nameRef, &m_map);
}

// Searching.

bool recordNearPoint(const ObjectSearch& search, uint32_t kind, const gfx::Point* points, uint32_t count,
    const gfx::Rect& rect)
{
    // The rectangle rejects most far points by plain comparison before the distance is computed.
    if (kind == familyPoint)
        return gfx::Rect::contains(search.area, points[0]) &&
            scaledSquare(points[0], search.centre, search.cosine) <= double(search.radiusSquared);
    if (count < 2)
        return false;
    // Centres outside the rectangle grown by the radius cannot be near.
    gfx::Rect grown = rect;
    const int64_t ry = int64_t(search.radius);
    // Distances in x are shrunk by the cosine, so the reach in x grows by its inverse: radius 100
    // with cosine 16384 reaches 200 units. The lower bound of 1 avoids a division by zero.
    const int64_t rx = ry * 32768 / std::max(search.cosine, 1);
    // Compared in 64 bits, since adding the reach to a coordinate near the end of the 32-bit range
    // would overflow.
    if (int64_t(search.centre.x) < int64_t(grown.minX) - rx - 1 || int64_t(search.centre.x) > int64_t(grown.maxX) + rx + 1 ||
        int64_t(search.centre.y) < int64_t(grown.minY) - ry - 1 || int64_t(search.centre.y) > int64_t(grown.maxY) + ry + 1)
        return false;
    if (kind == familyLine)
        return outlineNearPoint(search, points, count, false);
    // A centre inside the area counts however far the outline is; outside, the closed outline must
    // come within the radius.
    return MapMetrics::pointInPolygon(points, count, search.centre) || outlineNearPoint(search, points, count, true);
}

bool nameMatches(const ObjectSearch& search, const char16_t* name)
{
    // A missing or empty fragment lets every name pass.
    if (!search.name || !search.name[0])
        return true;
    return os::Locale::instance()->containsNoCase(name, search.name);
}

// Offers the character that could extend the fragment: for "ber" and the name "Bergen" it appends
// "g". A name ending with the matched fragment adds nothing, and without a fragment the name's
// first character is taken. Duplicates are not filtered out here.
void addNextCharacter(const ObjectSearch& search, const char16_t* name, std::vector<char16_t>& next)
{
    if (!search.name || !search.name[0]) {
        if (name[0])
            next.push_back(name[0]);
        return;
    }
    const char16_t* at = os::Locale::instance()->findNoCase(name, search.name);
    if (!at)
        return;
    const size_t length = std::char_traits<char16_t>::length(search.name);
    if (at[length])
        next.push_back(at[length]);
}

// Background polygons.

BackgroundVisitor::BackgroundVisitor(uint32_t level, Qm2Map& map, MapPainter& painter)
    : m_map(map)
    , m_painter(painter)
    , m_precision(map.levelShift(level))
    , m_lastLevel(level + 1 == map.gridLevelCount())
    , m_sizeThreshold(int32_t(painter.settings().sizeThreshold))
{
}

uint32_t BackgroundVisitor::visit(uint32_t position, int32_t minX, int32_t minY, uint32_t widthX, uint32_t widthY)
{
    const RecordFrame frame{minX, minY, widthX, widthY, m_precision, m_lastLevel};
    DecodedRecord record;
    decodeCachedRecord(m_map, position, m_family, frame, record);
    const uint32_t next = position + (record.bits + 7) / 8;
    if (record.isFiller())
        return next;
    // Records of the background family all have type 75 already, so this test matters only after
    // setCellFamily has chosen an area family.
    if (m_family != familyBackground && record.type != backgroundType) {
        endOfBlock = true;
        return next;
    }
    if (record.count >= 2 && m_painter.isRectVisible(record.rect) &&
        m_painter.isRectLargeEnough(record.rect, 2 * m_sizeThreshold))
        onPolygon(record.points, record.count, record.rect);
    return next;
}

void BackgroundPainter::onPolygon(const gfx::Point* points, uint32_t count, const gfx::Rect& rect)
{
    const MapPainterView* view = m_painter.view();
    const int32_t margin = view ? view->pixelsToMapUnits(m_sizeThreshold) : 0;
    gfx::Rect drawn = rect;
    // clipLargeArea overwrites count, and the statistics are to show the points before clipping.
    const uint32_t original = count;
    points = clipLargeArea(m_map, m_painter, points, count, drawn, margin);
    if (count > 0)
        m_painter.addArea(backgroundType, points, count, drawn, u"", nullptr, 0xFFFFFFFF, &m_map, false);
    RenderStatistics::areaPoints += int32_t(original);
}

BackgroundFiller::BackgroundFiller(uint32_t level, Qm2Map& map, MapPainter& painter, const CoverageRaster& raster,
    uint32_t colour, uint32_t flags)
    : BackgroundVisitor(level, map, painter)
    , flags(flags)
    , m_raster(raster)
    , m_colour(colour)
{
}

void BackgroundFiller::onPolygon(const gfx::Point* points, uint32_t count, const gfx::Rect&)
{
    m_painter.fillAreaPolygon(m_raster, points, count, m_colour, flags);
    RenderStatistics::areaPoints += int32_t(count);
    // Set once a polygon has been handed to the painter, whether or not it covered anything;
    // nothing here sets it back to false.
    filled = true;
}

BackgroundCollector::BackgroundCollector(uint32_t level, Qm2Map& map, MapPainter& painter, gfx::Rect& bounds,
    PointBufferList& polygons)
    : BackgroundVisitor(level, map, painter)
    , m_bounds(bounds)
    , m_polygons(polygons)
{
}

// Clips to the view exactly, without a margin, into a copy the list can own. The polygon is stored
// before the bounds are touched, so one that is clipped away or cannot be stored leaves them as
// they were.
void BackgroundCollector::onPolygon(const gfx::Point* points, uint32_t count, const gfx::Rect& rect)
{
    std::vector<gfx::Point> clipped;
    const int32_t n = gfx::clipPolygonToRect(points, int32_t(count), m_painter.visibleRect(), clipped);
    if (n <= 0)
        return;
    PointBuffer buffer;
    for (int32_t i = 0; i < n; ++i)
        if (!buffer.push_back(clipped[size_t(i)]))
            return;
    if (!m_polygons.push_back(std::move(buffer)))
        return;
    // minX above maxX marks bounds that are still empty, and the caller must pass them in that
    // state: a zeroed rectangle would count as a real one and pull the union to the origin. The
    // rectangle added is the polygon's full one, not its clipped part.
    if (m_bounds.minX > m_bounds.maxX)
        m_bounds = rect;
    else
        gfx::Rect::extendByRect(m_bounds, rect);
}
