/*
 * Draws the map's lines by two routes. addLine projects plain points and strokes them at once,
 * while styled polylines are filed by road class and drawn later by drawBuckets, sorted by
 * direction. Each of those passes through drawLine, which settles caps and chain joins,
 * drawInStyle, which turns the type into widths and colours, and drawLinePieces, which files the
 * line in the height layers or strokes it. Most direction arrows wait in m_deferredLineRecords as
 * indexes into the frame's point pools, so they must be drawn while the pools still hold those
 * points.
 */
#include "gfx/Canvas.h"
#include "map/RenderStatistics.h"
#include "map/StyledPolyline.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/painter/DirectionArrows.h"
#include "render/painter/MapPainter.h"
#include "render/painter/WideLines.h"
#include "render/style/ObjectStyles.h"
#include "render/style/StyleLookups.h"
#include "render/view/ProjectedGeometry.h"
#include "render/view/ScaleLadder.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace render {

namespace {

// The bit just above the low six bits of the flags, which fileLine reads as a shift.
constexpr uint8_t arrowsFlag = 0x40;
// Neighbouring layers lie 256 height units apart. The cuts below are made at even layers, so a
// slope between two even layers belongs to the odd layer between them.
constexpr int32_t lowestLayer = -4;
constexpr int32_t highestLayer = 8;

// Heights beyond the outermost layers count as lying in them.
int32_t layerOf(int32_t z)
{
    return std::clamp(SkinStyle::layerIndex(z), lowestLayer, highestLayer);
}

int32_t signOf(int64_t v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// The bucket of a road class: 14 - class for 1..13, else 0 (drawn first).
uint32_t bucketOfClass(uint8_t roadClass)
{
    // Class 1 goes to bucket 13 and class 13 to bucket 1. drawBuckets works upwards, so class 1
    // comes last.
    return roadClass >= 1 && roadClass <= 13 ? 14u - roadClass : 0u;
}

// The drawing kind of a type: the type, -1 from 256, -2 for the profiled route types, -3
// for the manoeuvre line.
int32_t drawKindOf(uint32_t type)
{
    if (type < 256)
        return int32_t(type);
    if (type >= 272 && type <= 287)
        return -2;
    if (type == 304)
        return -3;
    return -1;
}

// Finds where the segment from a to b reaches the height, which must lie between their heights.
// From (0,0,0) to (100,40,400) height 256 is met at (64,25), fractions being cut off. A level
// segment gives a's position, which also avoids dividing by zero.
gfx::MapPoint crossingAt(const gfx::MapPoint& a, const gfx::MapPoint& b, int32_t height)
{
    if (a.z == b.z)
        return {a.x, a.y, height};
    const int64_t num = int64_t(height) - a.z, den = int64_t(b.z) - a.z;
    return {int32_t(a.x + (int64_t(b.x) - a.x) * num / den), int32_t(a.y + (int64_t(b.y) - a.y) * num / den), height};
}

LineChordKey chordKeyOf(const StyledPolyline& line)
{
    const StyledPolyline::PointRange* r = line.range.get();
    // An empty line still gets a key, so that a bucket's keys stay in step with its lines.
    if (!r || r->count == 0)
        return LineChordKey{};
    const gfx::Point a = r->pointAt(0), b = r->pointAt(r->count - 1);
    return chordKey(int64_t(b.x) - a.x, int64_t(b.y) - a.y);
}

}  // namespace

void MapPainter::releasePendingLines()
{
    m_pendingLines.resize(0);
}

bool MapPainter::isSplitByHeight() const
{
    // At coarse levels lines stay whole even in the tilted view.
    return m_view.isTilted() && !isCoarseScaleLevel(m_view.level);
}

bool MapPainter::isFrameLine(const StyledPolyline& line) const
{
    const StyledPolyline::PointRange* range = line.range.get();
    // m_frame is tested first because pools() reads through it.
    return m_frame && range && range->count >= 1 && &range->pools() == &pools() && range->isInPool();
}

// Copies the attributes and one set of points; a line with both map and plane points is copied
// with its map points alone. Gives null when the line is not the frame's or the pool cannot grow.
os::RefPtr<StyledPolyline> MapPainter::copyLine(const StyledPolyline& line) const
{
    if (!isFrameLine(line))
        return nullptr;
    const StyledPolyline::PointRange& from = *line.range;
    os::RefPtr<StyledPolyline> copy(new (pools()) StyledPolyline);
    copy->copyAttributes(line);
    if (from.mapIndex != -1) {
        gfx::MapPoint* out = copy->appendMapPoints(pools(), from.count);
        if (!out)
            return nullptr;
        // The pool may have moved: read the source through its index again.
        std::copy_n(pools().map.data() + from.mapIndex, from.count, out);
    } else {
        gfx::Point* out = copy->appendPlanePoints(pools(), from.count);
        if (!out)
            return nullptr;
        std::copy_n(pools().plane.data() + from.planeIndex, from.count, out);
    }
    return copy;
}

void MapPainter::addLine(uint16_t type, uint8_t kind, const gfx::Point* points, uint32_t count,
                         const gfx::Rect& bounds, uint32_t direction, const LabelCodes&, const char16_t* label,
                         const LabelResult* result, uint32_t nameRef, Map* map)
{
    if (!points || count < 2 || count > uint32_t(INT32_MAX / 2) || isLineTypeHidden(type))
        return;
    // Twice the points leaves room for those that clipping adds. The limit on count above keeps 2
    // * count within a signed 32-bit number.
    if (m_pointBuffer.size() < 2 * count && !m_pointBuffer.resize(2 * count))
        return;
    const int32_t screen =
        ::projectPoints(m_view, points, int32_t(count), m_pointBuffer.data(), int32_t(2 * count), false);
    if (screen < 2)
        return;
    ++RenderStatistics::lineObjects;
    RenderStatistics::linePoints += int32_t(count);
    int32_t width = 0;
    if (m_canvas && m_style) {
        // The cap setting is read and put back afterwards, but the mask mode is simply left at 0.
        m_canvas->setMaskMode(1);
        const uint8_t caps = m_canvas->roundCaps();
        m_canvas->setRoundCaps(1);
        width = drawLineByType(*m_style, m_view, *m_canvas, points, int32_t(count), m_pointBuffer.data(), screen, type,
                               kind);
        m_canvas->setMaskMode(0);
        m_canvas->setRoundCaps(caps);
    }
    // A width other than 0 also proves that m_style is set, since the width is assigned only in
    // the block above.
    if (width != 0 && direction != 0 && !adaptiveDetailEnabled) {
        PolylineStyleLevel* level = objectStyle(*m_style, m_view, type, kind);
        DeferredLineRecord record;
        // The record keeps the map points, because m_pointBuffer is overwritten by the next line.
        // It holds an index and not a pointer, as the pool can move when it grows; the index is
        // the pool's size before the append.
        const uint32_t at = pools().plane.size();
        if (level && pools().plane.append(points, count)) {
            record.planeIndex = int32_t(at);
            record.count = count;
            record.halfWidth = int32_t(uint32_t(width) >> 1);
            record.arrowColour = record.arrowOutlineColour = level->extraColour;
            m_deferredLineRecords.push_back(record);
        }
    }
    LabelStyle labelStyle;
    // The order of the tests matters: isLongEnoughToLabel refuses a missing style, which
    // lineLabelStyleOf would read through.
    if (label && *label && isLongEnoughToLabel(bounds) && lineLabelStyleOf(type, kind, labelStyle)) {
        ++RenderStatistics::lineLabels;
        if (labelPlacer)
            labelPlacer->addLineLabel(m_view, map, type, lineLabelClass(type), result ? *result : LabelTextInfo{},
                                      nameRef, 1, m_pointBuffer.data(), uint32_t(screen), bounds, &labelStyle, label);
    }
}

// Keeps 16 answers, one per slot, the slot being the top four bits of the multiplied key. Type 2
// with kind 5 has key 517 and falls in slot 8. Two pairs that share a slot replace each other, so
// the key is compared as well as the zoom, whose bits are compared exactly. The style is not part
// of the key: the answers have to be forgotten when it changes.
bool MapPainter::lineLabelStyleOf(uint16_t type, uint8_t kind, LabelStyle& out)
{
    const uint32_t key = uint32_t(type) << 8 | kind;
    const uint32_t zoom = std::bit_cast<uint32_t>(m_view.zoom);
    LineLabelAnswer& answer = m_lineLabels[(key * 0x9E3779B1u) >> 28];
    if (answer.key != key || answer.zoom != zoom)
        return answerLineLabelStyle(answer, type, kind, out);
    out = answer.style;
    return answer.found;
}

bool MapPainter::answerLineLabelStyle(LineLabelAnswer& answer, uint16_t type, uint8_t kind, LabelStyle& out)
{
    answer.key = uint32_t(type) << 8 | kind;
    answer.zoom = std::bit_cast<uint32_t>(m_view.zoom);
    // A pair without a label style is remembered too, with found false, so it is not looked up
    // again at this zoom.
    answer.found = lineLabelStyle(*m_style, m_view, type, kind, answer.style);
    out = answer.style;
    return answer.found;
}

void MapPainter::forgetLineLabelStyles()
{
    // An emptied answer has the key 0xFFFFFFFF, which no pair can match: a 16-bit type and an
    // 8-bit kind reach 0xFFFFFF at most.
    for (LineLabelAnswer& answer : m_lineLabels)
        answer = LineLabelAnswer();
}

bool MapPainter::isLongEnoughToLabel(const gfx::Rect& bounds) const
{
    if (!m_style)
        return false;
    const int32_t least = 10 * int32_t(m_style->logPixel);
    return m_view.isRectLargeOnScreen(bounds, least, least);
}

bool MapPainter::placesLineLabel(uint16_t type, uint8_t, const gfx::Rect& bounds) const
{
    // The label style is left to addLine: nearly every line long enough has one, and
    // looking it up twice would cost more than the labels it saves.
    return !isLineTypeHidden(type) && isLongEnoughToLabel(bounds);
}

void MapPainter::fileLine(const os::RefPtr<StyledPolyline>& line)
{
    if (!line || !line->range)
        return;
    const uint32_t bucket = bucketOfClass(line->roadClass);
    // A line the bucket cannot take is not entered in the junction table either, so no other line
    // is joined to one that will not be drawn.
    if (!m_lineBuckets[bucket].push_back(line))
        return;
    // A key that cannot be kept leaves the bucket's keys short: its sort takes them all
    // from the lines.
    if (!m_view.isTilted())
        m_lineChordKeys[bucket].push_back(chordKeyOf(*line));
    StyledPolyline::PointRange& r = *line->range;
    if (m_view.isTilted() && !isCoarseScaleLevel(m_view.level) && junctions && r.count >= 2) {
        // The low six bits of the flags give the line's coordinate shift, capped at 31 because
        // shifting a 32-bit number further is undefined. With a shift of 2 an end at x 400 is
        // filed at 100, so ends of lines with different shifts can meet at the same key.
        const uint32_t shift = std::min<uint32_t>(line->flags & 63u, 31u);
        const gfx::Point a = r.pointAt(0), b = r.pointAt(r.count - 1);
        junctions->addEnd(a.x >> shift, a.y >> shift, LineEnd(line.get(), false));
        junctions->addEnd(b.x >> shift, b.y >> shift, LineEnd(line.get(), true));
    }
}

void MapPainter::addLineObject(os::RefPtr<StyledPolyline> line, const gfx::Rect& bounds, const LabelCodes&,
                               const char16_t* label, const LabelResult* result, uint32_t nameRef, Map* map)
{
    if (!line || !isFrameLine(*line) || line->range->count < 2)
        return;
    const uint16_t type = line->objectType;
    // The line is filed whether or not it gets a label.
    fileLine(line);
    // Projected only when there is a label to place. In a flat view drawLinePieces can use this
    // projection again.
    const int32_t projected = label && *label && m_style ? projectClipped(*line->range, m_view) : 0;
    if (projected >= 2) {
        LabelStyle labelStyle;
        // The label style is asked for with kind 0, not with the line's road class.
        if (lineLabelStyleOf(type, 0, labelStyle)) {
            ++RenderStatistics::lineLabels;
            const gfx::Point* screen = line->range->screenPoints();
            if (labelPlacer && screen)
                labelPlacer->addLineLabel(m_view, map, type, lineLabelClass(type), result ? *result : LabelTextInfo{},
                                          nameRef, 1, screen, uint32_t(projected), bounds, &labelStyle, label);
        }
    }
}

void MapPainter::appendPendingLine(os::RefPtr<StyledPolyline> line)
{
    if (line && isFrameLine(*line))
        m_pendingLines.push_back(line);
}

void MapPainter::drawPendingLines()
{
    // The mask is cleared once before the loop and not between the pending lines.
    if (m_canvas)
        m_canvas->clearMask();
    for (uint32_t i = 0; i < m_pendingLines.size(); ++i)
        drawLine(*m_pendingLines[i]);
    m_pendingLines.resize(0);
}

void MapPainter::drawLineObject(const StyledPolyline& line)
{
    // The drawing shortens and moves points of the line it draws: the caller's stays whole.
    if (os::RefPtr<StyledPolyline> copy = copyLine(line))
        drawLine(*copy);
}

// Starts a chain in which drawLine keeps the latest piece back until its successor comes. endChain
// has to follow, or the last piece is not drawn.
void MapPainter::setChainMode()
{
    chainMode = 1;
    m_chainEnd = LineEnd();
    m_chainVariants[0] = m_chainVariants[1] = 0;
}

void MapPainter::endChain()
{
    // Leaving chain mode first sends the held piece down drawLine's whole-line path. m_chainEnd is
    // reset only after the drawing, because drawLine compares against it to give the piece the
    // caps kept for it.
    chainMode = 0;
    if (StyledPolyline* held = m_chainEnd.line()) {
        os::RefPtr<StyledPolyline> keep(held);
        drawLine(*keep);
    }
    m_chainEnd = LineEnd();
}

void MapPainter::drawLine(StyledPolyline& p)
{
    ++RenderStatistics::lineObjects;
    const StyledPolyline::PointRange* first = p.range.get();
    if (!first || first->count < 2 || !m_style || !m_canvas)
        return;
    const uint32_t type = p.objectType;
    // The manoeuvre line, type 304, has different caps at its start and end. Types 272 to 287 keep
    // 3 in any view, while other lines take 0 at both ends when the view is tilted and their
    // points are not flat.
    uint8_t variants[2] = {3, 3};
    if (type == 304) {
        variants[0] = 1;
        variants[1] = 2;
    } else if (!(type >= 272 && type <= 287) && m_view.isTilted() && !first->isFlat()) {
        variants[0] = variants[1] = 0;
    }
    const bool split = isSplitByHeight();
    if (!chainMode) {
        // Outside a chain a line is drawn once, whole, with its own caps (or those its
        // chain left it).
        const bool chainHeld = m_chainEnd.line() && m_chainEnd.line() == &p;
        const uint8_t caps[2] = {chainHeld ? m_chainVariants[0] : variants[0],
                                 chainHeld ? m_chainVariants[1] : variants[1]};
        drawInStyle(p, caps, split);
        return;
    }
    // In a chain each line waits for the next: the held end is drawn when its successor
    // comes, joined to it, and a split by height draws the line piece by piece.
    os::RefPtr<StyledPolyline::PointRange> range = p.range;
    // Bounded: each split moves at least one layer boundary along a line of limited layers.
    for (int guard = 0; guard < 64 && range; ++guard) {
        os::RefPtr<StyledPolyline::PointRange> rest;
        StyledPolyline* drawn = &p;
        os::RefPtr<StyledPolyline> previous;
        uint8_t caps[2] = {variants[0], variants[1]};
        bool drawNow = true;
        if (split && range->mapIndex != -1 && range->count >= 2) {
            const gfx::MapPoint* pts = pools().map.data() + range->mapIndex;
            const int32_t la = layerOf(pts[0].z), lb = layerOf(pts[range->count - 1].z);
            if (la != lb) {
                const int32_t d = la < lb ? 1 : -1;
                // The cut is made at an even layer: the next one but one from an even layer, the
                // next one from an odd layer. Going from layer 0 to 5 the target is 2 and the
                // height 512; going from 3 down to 0 it is also 2.
                const int32_t target = (la % 2 == 0) ? la + 2 * d : la + d;
                const int32_t t = target * 256;
                const int32_t lastZ = pts[range->count - 1].z;
                // A line that ends exactly at the cut height is not split, as nothing would be
                // left beyond it.
                const bool passes = d > 0 ? lastZ > t : lastZ < t;
                if (passes) {
                    uint32_t i = 1;
                    for (; i + 1 < range->count; ++i)
                        if (d > 0 ? pts[i].z >= t : pts[i].z <= t)
                            break;
                    // A point lying exactly at the cut height serves as the split point, so no new
                    // one is needed.
                    if (i + 1 < range->count && pts[i].z == t) {
                        rest = splitPointRange(*range, i, 0);
                    } else {
                        // The crossing lies between points from and from + 1. With heights 0, 300
                        // and 700 and a cut at 512 the loop runs to the last point, so from is 1
                        // and the crossing falls between 300 and 700.
                        const uint32_t from = i + 1 < range->count ? i - 1 : range->count - 2;
                        const gfx::MapPoint crossing = crossingAt(pts[from], pts[from + 1], t);
                        const gfx::MapPoint last = pts[range->count - 1];
                        const uint32_t at = pools().map.size();
                        const uint32_t tail = range->count - (from + 1);
                        if (pools().map.appendDefault(tail + 1)) {
                            // The append may have moved the pool, so pts is no longer valid and
                            // the source is found again through its index.
                            const gfx::MapPoint* src = pools().map.data() + range->mapIndex;
                            pools().map[at] = crossing;
                            for (uint32_t k = 0; k < tail; ++k)
                                pools().map[at + 1 + k] = src[from + 1 + k];
                            (void)last;
                            rest = new (pools()) StyledPolyline::PointRange(pools());
                            rest->mapIndex = int32_t(at);
                            rest->count = tail + 1;
                            // The crossing replaces the point after the cut, which the loop above
                            // has already copied to the rest; done earlier, that point would be
                            // lost. Both parts now share the crossing. With three points and from
                            // 1, the range keeps 3 points and the rest has 2.
                            pools().map[uint32_t(range->mapIndex) + from + 1] = crossing;
                            range->count = from + 2;
                            // The end has moved, so a projection made earlier no longer fits.
                            range->forgetProjection();
                        }
                    }
                }
            }
        }
        if (m_chainEnd.line()) {
            os::RefPtr<StyledPolyline> piece(new (pools()) StyledPolyline);
            piece->range = range;
            piece->copyAttributes(p);
            LineEnd start(piece.get(), false);
            // Only ends that meet both in plan and in height are joined; otherwise the held piece
            // is drawn unjoined.
            if (start.point(0) == m_chainEnd.point(0) && start.endZ() == m_chainEnd.endZ())
                drawJunctionPair(m_chainEnd, start);
            // This reference keeps the held piece alive while it is drawn and m_chainEnd is
            // replaced. Its end cap is 0 because another piece follows it.
            previous = m_chainEnd.line();
            drawn = previous.get();
            caps[0] = m_chainVariants[0];
            caps[1] = 0;
        } else {
            m_chainVariants[0] = variants[0];
            m_chainVariants[1] = variants[1];
            // The first piece of a chain has nothing before it to draw: it is only held, with its
            // own caps kept for later.
            drawNow = false;
        }
        if (drawNow && drawn->range)
            drawInStyle(*drawn, caps, split);
        // Once a piece has been drawn, the one held next begins inside the chain and gets start
        // cap 0.
        m_chainVariants[0] = drawNow ? 0 : m_chainVariants[0];
        // The held line shares its range with the piece joined above, so an end moved by the join
        // is drawn where it was moved to.
        os::RefPtr<StyledPolyline> held(new (pools()) StyledPolyline);
        held->range = range;
        held->copyAttributes(p);
        m_chainEnd = LineEnd(held.get(), true);
        if (!rest)
            return;
        range = rest;
    }
}

// Turns the type and class into a line style and passes it on. Nothing is drawn when there is no
// style level, its first width is 0 or its first line kind is negative.
void MapPainter::drawInStyle(StyledPolyline& drawn, const uint8_t caps[2], bool split)
{
    SkinStyle& style = *m_style;
    const uint32_t dtype = drawn.objectType;
    PolylineStyleLevel* level = objectStyle(style, m_view, dtype, drawn.roadClass);
    // Types 277 to 287 without a style of their own borrow that of type 273.
    if (!level && dtype >= 277 && dtype <= 287)
        level = objectStyle(style, m_view, 273, drawn.roadClass);
    if (level && level->evaluated.pixelWidthA != 0 && level->lineKindA >= 0) {
        const PolylineStyleLevel::Evaluated& e = level->evaluated;
        const bool arrows = (drawn.flags & arrowsFlag) && !adaptiveDetailEnabled;
        LineStyle s;
        s.colour = e.colourA;
        s.patternKind = drawn.width;
        s.oneSided = arrows && drawn.width != 0;
        s.startCap = caps[0];
        s.endCap = caps[1];
        s.arrowColour = s.arrowOutlineColour = level->extraColour;
        if (s.patternKind)
            s.patternColour = s.colour | 0xFF000000u;
        if (drawn.width != 0) {
            // A line with a width of its own is measured in half mark widths: 3 of them at 4
            // pixels each make 12 pixels. The type's own pixel width is not used then.
            s.width = int32_t(drawn.width) * halfMarkWidth(style, m_view);
            if (level->lineKindB >= 0) {
                s.outlineWidth = style.logPixel;
                s.outlineColour = s.patternColour = level->colourB;
            }
        } else {
            // Kinds 1 and 2 are given -1 in place of a pixel width. Other kinds get at least 1
            // pixel.
            s.width = (e.kindA == 1 || e.kindA == 2) ? -1 : std::max(e.pixelWidthA, 1);
            if (e.pixelWidthB != 0) {
                s.outlineWidth = (e.kindB == 1 || e.kindB == 2) ? -1 : std::max(e.pixelWidthB, 1);
                s.outlineColour = e.colourB;
            } else {
                s.outlineColour = s.colour;
            }
        }
        if (dtype >= 272 && dtype <= 287)
            s.profile = lineProfile(style, dtype);
        const int32_t kind = drawKindOf(dtype);
        if (dtype == 304)
            s.height = 256;
        StyledPolyline::PointRange& r = *drawn.range;
        // Changes the heights in the pool, so it has to run before drawLinePieces cuts the line by
        // height.
        if (split && r.mapIndex != -1 && r.count >= 2)
            spreadZAlongPolyline(pools().map.data() + r.mapIndex, int32_t(r.count));
        drawLinePieces(r, s, kind, arrows);
    }
}

// Records the arrows by pool index, taking the plane points when the range has both kinds.
void MapPainter::deferArrows(const StyledPolyline::PointRange& range, const LineStyle& style)
{
    DeferredLineRecord record;
    record.planeIndex = range.planeIndex;
    record.mapIndex = range.planeIndex == -1 ? range.mapIndex : -1;
    record.count = range.count;
    record.halfWidth = style.width / 2;
    record.arrowColour = style.arrowColour;
    record.arrowOutlineColour = style.arrowOutlineColour;
    m_deferredLineRecords.push_back(record);
}

void MapPainter::beginLineMask(bool maskMode)
{
    if (!m_holdsLineMask) {
        if (maskMode)
            m_canvas->setMaskMode(1);
        return;
    }
    // Held: the mode a line of each kind would find with the mask set and cleared around
    // every masked line.
    if (maskMode && !m_lineMaskOn)
        m_canvas->setMaskMode(1);
    else if (!maskMode && m_lineMaskOn)
        m_canvas->setMaskMode(0);
    m_lineMaskOn = maskMode;
}

// Does nothing while drawBuckets holds the mask: the next line's beginLineMask or the end of the
// hold changes the mode.
void MapPainter::endLineMask(bool maskMode)
{
    if (!m_holdsLineMask && maskMode)
        m_canvas->setMaskMode(0);
}

void MapPainter::drawLinePieces(StyledPolyline::PointRange& range, LineStyle& style, int32_t kind, bool arrows)
{
    // Leaves out the profiled route types (-2) and the manoeuvre line (-3).
    const bool maskMode = kind >= 0 || kind == -1;
    // Lines taken by the levels are not stroked here but later by drawLayers, their arrows going
    // along as an option. In a flat view only types below 256 are offered to the levels.
    if ((m_view.isTilted() || kind >= 0) && !isCoarseScaleLevel(m_view.level) &&
        fileInLevels(range, kind, arrows, style))
        return;
    // A flat view's projection of a range is the same whichever call made it: the label
    // collection's is kept, unless the range's points changed since (a route's chain moves
    // the ends it joins) or it reads both pools (the two calls prefer different ones).
    const bool keepsProjection = !m_view.isTilted() && !m_view.isGlobe() && !chainMode;
    os::RefPtr<StyledPolyline::PointRange> piece(&range);
    for (int guard = 0; piece && guard < 4096; ++guard) {
        const bool projected =
            keepsProjection && piece->screenIndex != -1 && (piece->planeIndex == -1) != (piece->mapIndex == -1);
        // Projecting may hand back a further stretch of the line, which the loop then draws in
        // turn. A kept projection has no such rest.
        os::RefPtr<StyledPolyline::PointRange> rest = projected ? nullptr : projectPointRange(m_view, *piece);
        if (piece->screenIndex != -1 && piece->screenCount >= 2) {
            beginLineMask(maskMode);
            drawLineGeometryForStyle(*m_style, m_view, *m_canvas, *piece, style);
            endLineMask(maskMode);
            if (arrows) {
                // Route arrows are drawn at once, over their own piece; other arrows wait until
                // the layers are done.
                if (kind == -2) {
                    if (piece->mapIndex != -1)
                        drawDirectionArrows3(m_view, *m_canvas, pools().map.data() + piece->mapIndex,
                                             int32_t(piece->count), style.arrowColour, style.arrowOutlineColour,
                                             style.width / 2, 0, 0, true, false);
                    else if (piece->planeIndex != -1)
                        drawDirectionArrows(m_view, *m_canvas, pools().plane.data() + piece->planeIndex,
                                            int32_t(piece->count), style.arrowColour, style.arrowOutlineColour,
                                            style.width / 2, 0, 0, true, false);
                } else {
                    deferArrows(*piece, style);
                }
            }
        }
        piece = rest;
    }
}

void MapPainter::fileLevelPiece(int32_t layer, LineStyle& style, bool isLast, const gfx::MapPoint* points,
                                uint32_t count, int32_t kind, bool arrows)
{
    // A piece of fewer than two points has no length to draw and is dropped.
    if (count < 2 || !lineLevels)
        return;
    LevelPiece piece;
    copyLineStyle(piece.style, style, isLast);
    piece.count = int32_t(count);
    piece.kind = kind;
    piece.option = arrows ? 1 : 0;
    // Layers start at -4, so the bucket number is counted from groundBucket, which is layer 0.
    lineLevels->addRoadPiece(layer + LevelBuckets::groundBucket, piece, points);
}

// Files a line by height, cutting it into runs that rise, fall or stay level, and each steep run
// again at the even layers. False means that nothing was taken and the caller must stroke the line
// itself; true also answers for a single map point, which files nothing.
bool MapPainter::fileInLevels(StyledPolyline::PointRange& range, int32_t kind, bool arrows, LineStyle& style)
{
    if (!lineLevels || range.count == 0 || !range.hasPoints())
        return false;
    const uint32_t n = range.count;
    // Plane points carry no height, so the whole line goes to the ground bucket.
    if (range.mapIndex == -1) {
        LevelPiece piece;
        piece.style = style;
        piece.count = int32_t(n);
        piece.kind = kind;
        piece.option = arrows ? 1 : 0;
        lineLevels->addFlat(LevelBuckets::groundBucket, piece, pools().plane.data() + range.planeIndex);
        return true;
    }
    // The points are copied: filing appends to the pools.
    std::vector<gfx::MapPoint> pts(pools().map.data() + range.mapIndex, pools().map.data() + range.mapIndex + n);
    if (n == 1)
        return true;
    uint32_t s = 0;
    std::vector<gfx::MapPoint> piece;
    while (s + 1 < n) {
        const int32_t sign0 = signOf(int64_t(pts[s + 1].z) - pts[s].z);
        uint32_t e = s + 1;
        // Extends the run while the slope keeps its sign. Heights 0, 100, 300, 300, 50 give a
        // rising run over the first three points, a level one and a falling one.
        while (e + 1 < n && signOf(int64_t(pts[e + 1].z) - pts[e].z) == sign0)
            ++e;
        const int32_t la = layerOf(pts[s].z), lb = layerOf(pts[e].z);
        const bool last = e >= n - 1;
        const int32_t gap = la > lb ? la - lb : lb - la;
        const bool laOdd = (la & 1) != 0;
        // A short run stays in one layer. From 0 to 2 it is layer 1, from 1 to 2 layer 1 and from
        // 0 to 1 also layer 1. From 1 to 3 the run crosses an even layer and has to be cut.
        if (gap < 3 && !(gap == 2 && laOdd)) {
            int32_t layer = la;
            if (!(la == lb || laOdd))
                layer = (lb & 1) == 0 ? (la + lb) / 2 : lb;
            fileLevelPiece(layer, style, last, pts.data() + s, e - s + 1, kind, arrows);
        } else {
            // Walks the run through the odd layers, cutting at the even ones. From layer 0 to
            // layer 4, ending at height 1024, the part up to 512 goes to layer 1. The next
            // boundary is 1024, which the last point does not pass, so the rest goes to layer 3.
            const int32_t d = la < lb ? 1 : -1;
            int32_t current = laOdd ? la : la + d;
            int32_t boundary = (current + d) * 256;
            piece.assign(1, pts[s]);
            for (uint32_t i = s + 1; i <= e; ++i) {
                // A loop and not a single test, since one long segment can cross several
                // boundaries. The limits on current + d stop the cutting at the outermost layers.
                while (current + d >= lowestLayer && current + d <= highestLayer &&
                       (d > 0 ? pts[i].z > boundary : pts[i].z < boundary)) {
                    // A point already on the boundary is used as it is. Otherwise the crossing is
                    // taken on the original segment and not from the previous crossing, so
                    // rounding does not add up.
                    const gfx::MapPoint crossing = piece.back().z == boundary ? piece.back()
                                                                              : crossingAt(pts[i - 1], pts[i], boundary);
                    if (!(piece.back() == crossing))
                        piece.push_back(crossing);
                    fileLevelPiece(current, style, false, piece.data(), uint32_t(piece.size()), kind, arrows);
                    // The next piece starts at the crossing where the last one ended, so no gap
                    // opens between layers.
                    piece.assign(1, crossing);
                    current += 2 * d;
                    boundary = (current + d) * 256;
                }
                piece.push_back(pts[i]);
            }
            int32_t layer = (lb & 1) == 0 ? lb - d : lb;
            // Beyond the highest or lowest boundary the rest lies in the outermost layer.
            if (d > 0 && piece.front().z >= highestLayer * 256)
                layer = highestLayer;
            else if (d < 0 && piece.front().z <= lowestLayer * 256)
                layer = lowestLayer;
            fileLevelPiece(layer, style, last, piece.data(), uint32_t(piece.size()), kind, arrows);
        }
        // The next run begins at this run's last point, which both share.
        s = e;
    }
    return true;
}

// Draws the waiting arrows and empties the list, which is emptied even without a canvas. A record
// whose points no longer fit in the pool is skipped; the sum is taken in 64 bits so that it cannot
// wrap round and pass the test.
void MapPainter::drawDeferredLineRecords()
{
    if (m_canvas) {
        for (uint32_t i = 0; i < m_deferredLineRecords.size(); ++i) {
            const DeferredLineRecord& r = m_deferredLineRecords[i];
            if (r.planeIndex != -1 && uint64_t(uint32_t(r.planeIndex)) + r.count <= pools().plane.size())
                drawDirectionArrows(m_view, *m_canvas, pools().plane.data() + r.planeIndex, int32_t(r.count),
                                    r.arrowColour, r.arrowOutlineColour, r.halfWidth, 0, 0, true, false);
            else if (r.mapIndex != -1 && uint64_t(uint32_t(r.mapIndex)) + r.count <= pools().map.size())
                drawDirectionArrows3(m_view, *m_canvas, pools().map.data() + r.mapIndex, int32_t(r.count),
                                     r.arrowColour, r.arrowOutlineColour, r.halfWidth, 0, 0, true, false);
        }
    }
    m_deferredLineRecords.resize(0);
}

void MapPainter::drawBuckets()
{
    // The lines and their ranges are small heap blocks far apart: each is asked for from
    // memory a few lines before it is read.
    // The points of a line are asked for two lines ahead, once its range has come.
    constexpr uint32_t lineAhead = 8, rangeAhead = 4, pointsAhead = 2;
    auto fetchLine = [](const os::Vector<os::RefPtr<StyledPolyline>>& bucket, uint32_t i) {
        if (i < bucket.size())
            __builtin_prefetch(bucket[i].get());
    };
    // Reads the line to find its range, so it runs fewer lines ahead than fetchLine, which has
    // asked for the line by then.
    auto fetchRange = [](const os::Vector<os::RefPtr<StyledPolyline>>& bucket, uint32_t i) {
        if (i < bucket.size() && bucket[i])
            __builtin_prefetch(bucket[i]->range.get());
    };
    const PointPools& framePools = pools();
    auto fetchPoints = [&framePools](const os::Vector<os::RefPtr<StyledPolyline>>& bucket, uint32_t i) {
        if (i >= bucket.size() || !bucket[i] || !bucket[i]->range)
            return;
        const StyledPolyline::PointRange& range = *bucket[i]->range;
        if (range.planeIndex >= 0 && uint32_t(range.planeIndex) < framePools.plane.size())
            __builtin_prefetch(framePools.plane.data() + range.planeIndex);
    };
    ChordOrder& order = m_bucketOrder;
    // Nearly every bucketed line draws in mask mode: it stays set from one to the next
    // instead of being set and cleared around each (a chain joins its lines in between).
    // The hold ends, the mode cleared, however the drawing ends.
    struct LineMaskHold {
        explicit LineMaskHold(MapPainter& owner)
            : painter(owner)
        {
            // The mask is not held in chain mode or without a canvas, where there is no mode to
            // set or clear.
            painter.m_holdsLineMask = painter.m_canvas && !painter.chainMode;
            painter.m_lineMaskOn = false;
        }
        ~LineMaskHold()
        {
            if (painter.m_lineMaskOn)
                painter.m_canvas->setMaskMode(0);
            painter.m_holdsLineMask = painter.m_lineMaskOn = false;
        }
        MapPainter& painter;
    } hold(*this);
    for (uint32_t b = 0; b < bucketCount; ++b) {
        os::Vector<os::RefPtr<StyledPolyline>>& bucket = m_lineBuckets[b];
        os::Vector<LineChordKey>& keys = m_lineChordKeys[b];
        const uint32_t n = bucket.size();
        // One or two lines are drawn in the order they were filed, without sorting.
        if (n >= 3) {
            order.clear();
            order.reserve(n);
            // The kept keys are used only when there is one for each line. A tilted view takes
            // them from the lines again, because drawJunctions may have moved their ends.
            if (!m_view.isTilted() && keys.size() == n) {
                order.assign(keys.data(), n);
            } else {
                for (uint32_t i = 0; i < n; ++i) {
                    fetchLine(bucket, i + lineAhead);
                    fetchRange(bucket, i + rangeAhead);
                    order.add(chordKeyOf(*bucket[i]));
                }
            }
            order.sort();
            for (uint32_t k = 0; k < n; ++k) {
                if (k + lineAhead < n)
                    fetchLine(bucket, order.at(k + lineAhead));
                if (k + rangeAhead < n)
                    fetchRange(bucket, order.at(k + rangeAhead));
                if (k + pointsAhead < n)
                    fetchPoints(bucket, order.at(k + pointsAhead));
                drawLine(*bucket[order.at(k)]);
            }
        } else {
            for (uint32_t i = 0; i < n; ++i)
                drawLine(*bucket[i]);
        }
        // The references are dropped one by one so that each line can be fetched before its count
        // is touched.
        for (uint32_t i = 0; i < n; ++i) {
            fetchLine(bucket, i + lineAhead);
            fetchRange(bucket, i + rangeAhead);
            bucket[i] = nullptr;
        }
        bucket.resize(0);
        keys.resize(0);
    }
    // The table's ends belong to the lines just released, so they must not stay for the next
    // frame.
    if (junctions)
        junctions->clear();
}

void MapPainter::drawMap()
{
    // Joining moves the ends of lines, so it has to come before any of them is drawn.
    if (m_view.isTilted())
        drawJunctions();
    drawBuckets();
}

void MapPainter::drawQueuedObjects()
{
    // The arrows follow the layers so that they lie on top. The style's layer lists are emptied
    // last.
    drawLayers();
    drawDeferredLineRecords();
    resetStyleLayers();
}

void MapPainter::drawQueuedObjectsV19()
{
    // In a flat view the layers filed so far are drawn first, so that the pending lines come out
    // over them. Drawing a pending line can file new pieces in the levels, hence the second
    // drawLayers; the first has emptied the line levels, so no line is drawn twice. In the tilted
    // view the pending lines are filed among the others and drawn with them, layer by layer.
    if (!m_view.isTilted())
        drawLayers();
    drawDeferredLineRecords();
    drawPendingLines();
    drawLayers();
    drawDeferredLineRecords();
    resetStyleLayers();
}

}  // namespace render
