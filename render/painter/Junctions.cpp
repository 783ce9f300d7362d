/*
 * Closes the gaps where road ends meet by pulling the ends back and laying a patch between them.
 * Ends are first filed by position in JunctionTable; drawJunctions then walks its nodes, and
 * drawJunctionNode hands two ends to drawJunctionPair and builds the patch for three or more
 * itself. Both change the end points of the lines as well as making the patch, so lines and patch
 * fit only if the lines are projected again afterwards. Patch points go into the frame's pools,
 * and the finished item is either drawn at once or filed under its height layer.
 */
#include "gfx/Canvas.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/painter/MapPainter.h"
#include "render/style/StyleLookups.h"
#include "render/view/ProjectedGeometry.h"
#include "render/view/ScaleLadder.h"

#include <algorithm>
#include <vector>

namespace render {

JunctionTable::JunctionTable()
{
    // The result is not tested here; addEnd compares the slot count and refuses ends if this
    // failed.
    m_slots.resize(slotCount);
}

bool JunctionTable::addEnd(int32_t x, int32_t y, const LineEnd& end)
{
    if (m_endCount >= maxEnds || m_slots.size() != slotCount)
        return false;
    // C++ keeps the sign in a remainder, so x = -1 gives -1 and is moved to slot 999. Only x is
    // hashed: 500 and 1500 share a slot, and the comparison below tells nodes apart by both
    // coordinates.
    int32_t slot = x % int32_t(slotCount);
    if (slot < 0)
        slot += int32_t(slotCount);
    os::Vector<Node>& nodes = m_slots[uint32_t(slot)];
    Node* node = nullptr;
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].x == x && nodes[i].y == y) {
            node = &nodes[i];
            break;
        }
    }
    if (!node) {
        // The slot is noted together with its first node, because first, next and clear reach
        // nodes only through m_usedSlots.
        if (nodes.empty() && !m_usedSlots.push_back(uint32_t(slot)))
            return false;
        if (!nodes.appendSlot())
            return false;
        node = &nodes[nodes.size() - 1];
        node->x = x;
        node->y = y;
        node->ends.reserve(1);
    }
    // A new node may be left without ends when this fails; drawJunctionNode passes over nodes with
    // fewer than two.
    if (!node->ends.push_back(end))
        return false;
    ++m_endCount;
    return true;
}

os::Vector<LineEnd>* JunctionTable::first()
{
    m_cursorSlot = 0;
    m_cursorNode = 0;
    return next();
}

// The cursor lives in the table, so only one walk can run at a time. The pointer leads into the
// table's own storage, which adding an end can move.
os::Vector<LineEnd>* JunctionTable::next()
{
    while (m_cursorSlot < m_usedSlots.size()) {
        os::Vector<Node>& nodes = m_slots[m_usedSlots[m_cursorSlot]];
        if (m_cursorNode < nodes.size())
            return &nodes[m_cursorNode++].ends;
        ++m_cursorSlot;
        m_cursorNode = 0;
    }
    return nullptr;
}

void JunctionTable::clear()
{
    // Only the slots in use are visited, which spares a pass over all 1,000.
    for (uint32_t slot : m_usedSlots)
        m_slots[slot].resize(0);
    m_usedSlots.resize(0);
    m_cursorSlot = m_cursorNode = 0;
    m_endCount = 0;
}

namespace {

struct Offset {
    int32_t x = 0;
    int32_t y = 0;
};

// Point 0 is the junction end. With p0 = (10, 0) and p1 = (40, 0) the result is (-30, 0) toward
// the junction and (30, 0) away from it. The subtraction is done in 64 bits and then narrowed.
Offset firstSegment(const LineEnd& e, bool towardJunction)
{
    const gfx::Point p0 = e.point(0), p1 = e.point(1);
    if (towardJunction)
        return {int32_t(int64_t(p0.x) - p1.x), int32_t(int64_t(p0.y) - p1.y)};
    return {int32_t(int64_t(p1.x) - p0.x), int32_t(int64_t(p1.y) - p0.y)};
}

// A pull-back along the first segment, each coordinate held to 3/4 of the segment.
void limitPullBack(int32_t& px, int32_t& py, const Offset& segment, bool& limited)
{
    // The limit carries the segment's sign, so the pull must be measured in the same direction.
    // For a segment of -40 the limit is -30: a pull of -35 becomes -30 and sets limited, while -20
    // stays.
    const int64_t lx = int64_t(segment.x) * 3 / 4, ly = int64_t(segment.y) * 3 / 4;
    auto hold = [&](int32_t& v, int64_t limit) {
        if ((limit >= 0 && v > limit) || (limit < 0 && v < limit)) {
            v = int32_t(limit);
            limited = true;
        }
    };
    hold(px, lx);
    hold(py, ly);
}

// Whether the crossing lies beyond the end's first segment (from e0 to e1, an offset
// edge of it) and the end has a next segment that runs on the same way.
bool continuesBeyond(const LineEnd& end, const gfx::Point& e0, const gfx::Point& e1, const gfx::Point& crossing)
{
    // Three points are needed because point 2 is read below.
    const StyledPolyline::PointRange* range = end.line() ? end.line()->range.get() : nullptr;
    if (!range || range->count < 3)
        return false;
    const int64_t sx = int64_t(e1.x) - e0.x, sy = int64_t(e1.y) - e0.y;
    // The dot product is compared with the squared segment length: from (0, 0) to (10, 0), a
    // crossing at (15, 3) gives 150 against 100 and lies beyond, one at (8, 3) gives 80 and does
    // not. Coordinate differences can take 33 bits, so the products need more than 64.
    const __int128 along = __int128(int64_t(crossing.x) - e0.x) * sx + __int128(int64_t(crossing.y) - e0.y) * sy;
    if (along <= __int128(sx) * sx + __int128(sy) * sy)
        return false;
    const gfx::Point p1 = end.point(1), p2 = end.point(2);
    const int64_t nx = int64_t(p2.x) - p1.x, ny = int64_t(p2.y) - p1.y;
    // A positive dot product means the next segment turns by less than a right angle.
    return __int128(nx) * sx + __int128(ny) * sy > 0;
}

bool isRouteType(uint32_t type)
{
    return type >= 256 && type <= 304;
}

}  // namespace

int32_t MapPainter::endWidth(const StyledPolyline& line) const
{
    // A width of 0 fails the callers' test for at least 3 pixels, so no patch is made without a
    // style.
    if (!m_style)
        return 0;
    int32_t w = line.width != 0 ? int32_t(line.width) * halfMarkWidth(*m_style, m_view)
                                : lineWidthFor(*m_style, m_view, line.objectType, line.roadClass);
    uint8_t lines = 0, fills = 0;
    int32_t param = 0;
    if (m_canvas)
        m_canvas->getSmoothing(lines, fills, param);
    // Under smoothing a width of 3 becomes 2 and drops below the callers' minimum, while 4 becomes
    // 3 and still gets a patch.
    if ((lines || fills) && w >= 3)
        w -= 1;
    return w;
}

int32_t MapPainter::endRank(const StyledPolyline& line) const
{
    const int32_t c = line.roadClass;
    // The class sits above the low 8 bits, so it outweighs type ranks below 256: class 1 gives 13
    // << 8 = 3328, class 13 gives 256, and a class outside 1 to 13 gives 0.
    return (c >= 1 && c <= 13 ? 14 - c : 0) << 8 | roadTypeRank(line.objectType);
}

bool MapPainter::addLayerItem(int32_t z, const LayerItem& item)
{
    const int32_t layer = LevelBuckets::clampBucket(SkinStyle::layerIndex(z) + LevelBuckets::groundBucket);
    return m_layerPatches[layer].push_back(item);
}

void MapPainter::drawJunctionPair(LineEnd& e1, LineEnd& e2)
{
    StyledPolyline* l1 = e1.line();
    StyledPolyline* l2 = e2.line();
    if (!l1 || !l2 || !l1->range || !l2->range || l1->range->count < 2 || l2->range->count < 2 || !m_style)
        return;
    int32_t z = e1.endZ();
    // Ends at a height that is not a multiple of 512 are left as they are, neither pulled back nor
    // patched.
    if (z % 512 != 0)
        return;
    const bool tilted = m_view.isTilted();
    // Only the patch's points are raised; the layer further down is still chosen by the end's own
    // height.
    if (tilted && l1->objectType == 304)
        z += 256;
    const int32_t w1 = endWidth(*l1), w2 = endWidth(*l2);
    uint16_t type = 0, secondType = 0;
    uint8_t roadClass = 0;
    int32_t width = 0;
    // A route patch keeps both types and takes class and width from the wider end. Any other patch
    // takes everything from the higher-ranked end. In both cases a tie goes to the second.
    const bool route = isRouteType(l1->objectType) || isRouteType(l2->objectType);
    if (route) {
        type = l1->objectType;
        secondType = l2->objectType;
        const bool second = w2 >= w1;
        roadClass = second ? l2->roadClass : l1->roadClass;
        width = second ? w2 : w1;
    } else {
        const bool second = endRank(*l2) >= endRank(*l1);
        const StyledPolyline& chosen = second ? *l2 : *l1;
        type = secondType = chosen.objectType;
        roadClass = chosen.roadClass;
        width = second ? w2 : w1;
    }
    if (width < 3)
        return;
    const int32_t hw1 = m_view.pixelsToMapUnits(w1) / 2, hw2 = m_view.pixelsToMapUnits(w2) / 2;
    // One direction runs into the junction and the other out of it, as if travelling from the
    // first line to the second, so both offsets fall on the same side of the way.
    const Offset d1 = firstSegment(e1, true), d2 = firstSegment(e2, false);
    Offset o1, o2;
    perpendicularOffset(m_view, hw1, d1.x, d1.y, o1.x, o1.y);
    perpendicularOffset(m_view, hw2, d2.x, d2.y, o2.x, o2.y);
    int32_t hwPull1 = hw1, hwPull2 = hw2;
    if (tilted && type == 304)
        hwPull1 = hwPull2 = hw2 + m_view.pixelsToMapUnits(lineWidthFor(*m_style, m_view, 272, 0)) / 2;
    // Route pieces of the shaded types get a bevelled or rounded outer corner.
    bool shaded = type >= 272 && type <= 287 && secondType >= 272 && secondType <= 287;
    Offset p1, p2;
    // The second end moves forward along its direction and the first moves back along its own, so
    // both draw away from the junction.
    const int32_t length2 = alongOffset(m_view, hwPull2, d2.x, d2.y, p2.x, p2.y);
    const int32_t length1 = alongOffset(m_view, -hwPull1, d1.x, d1.y, p1.x, p1.y);
    if (length1 < hw1 || length2 < hw2)
        shaded = false;
    bool limited = false;
    // The first pull points against d1, so its limit needs the reversed segment.
    const Offset back1{-d1.x, -d1.y};
    limitPullBack(p1.x, p1.y, back1, limited);
    limitPullBack(p2.x, p2.y, d2, limited);
    if (limited)
        shaded = false;
    // The patch is built from the moved ends, so this comes before the points are read again.
    // Projections made from the old ends no longer hold and are dropped.
    e1.moveEnd(p1.x, p1.y);
    e2.moveEnd(p2.x, p2.y);
    l1->range->forgetProjection();
    l2->range->forgetProjection();

    gfx::Point a = e1.point(0), b = e2.point(0);
    Offset oa = o1, ob = o2;
    uint8_t flip = 0;
    // The sign of the cross product tells which way the line turns. For the negative turn the ends
    // change places and both offsets are negated, so the corner to be shaped lies between quad[1]
    // and quad[2] either way. With o1 = (0, 5) and o2 = (5, 0) the product is -25; the new pair
    // (-5, 0) and (0, -5) gives +25. The types swap along, and flip records it.
    if (int64_t(o2.y) * o1.x - int64_t(o1.y) * o2.x < 0) {
        std::swap(a, b);
        oa = {-o2.x, -o2.y};
        ob = {-o1.x, -o1.y};
        std::swap(type, secondType);
        flip = 1;
    }
    const gfx::Point quad[4] = {{b.x + ob.x, b.y + ob.y}, {b.x - ob.x, b.y - ob.y}, {a.x - oa.x, a.y - oa.y},
                                {a.x + oa.x, a.y + oa.y}};
    // The map box is tested only in an untilted view. Both ends have already been pulled back by
    // now, whether or not the patch is drawn.
    if (!tilted) {
        gfx::Rect box;
        box.setEmpty();
        box.extendByPoints(quad, 4);
        if (!isRectVisible(box))
            return;
    }
    // Ten points are the most a patch can have: the four corners and three arc points, each
    // entered twice.
    gfx::Point shape[10];
    uint32_t count = 4;
    std::copy(quad, quad + 4, shape);
    // 0 keeps the plain quad, 1 adds a single bevel point, and other values add a three-point arc.
    const int32_t corner = shaded && !isVeryCoarseScaleLevel(m_view.level)
                               ? classifyCornerArc(m_view.scaleByCosLatitude(ob.x - oa.x), ob.y - oa.y, hw2)
                               : 0;
    if (corner != 0) {
        // Worked in the ground plane around the midpoint of the two offset corners.
        const gfx::Point mid{int32_t((int64_t(quad[0].x) + quad[3].x) / 2),
                             int32_t((int64_t(quad[0].y) + quad[3].y) / 2)};
        const gfx::Point g = m_view.groundOffset(mid);
        const gfx::Point ga = m_view.groundOffset(quad[2]), gb = m_view.groundOffset(quad[1]);
        if (corner == 1) {
            const gfx::Point c = pointTowardMidpoint(g, gb, ga, hw2);
            // The bevel point is entered twice, giving quad[0], quad[1], c, c, quad[2], quad[3].
            shape[2] = shape[3] = m_view.fromGroundOffset(c.x, c.y);
            count = 6;
        } else {
            gfx::Point arc[3];
            cornerArcPoints(g, ga, gb, arc, hw2);
            // The arc is asked for from quad[2]'s side to quad[1]'s, while the outline runs the
            // other way, so it is written in reverse.
            for (uint32_t i = 0; i < 3; ++i)
                shape[2 + 2 * i] = shape[3 + 2 * i] = m_view.fromGroundOffset(arc[2 - i].x, arc[2 - i].y);
            count = 10;
        }
        // The inserted points have overwritten slots 2 and 3, so the last two corners are put back
        // at the end.
        shape[count - 2] = quad[2];
        shape[count - 1] = quad[3];
    }
    os::RefPtr<StyledPolyline::PointRange> range(new (pools()) StyledPolyline::PointRange(pools()));
    // Ground patches go into the pool without heights, others into the one with z. The range keeps
    // an index taken before the append, which stays good when the pool grows.
    if (z == 0) {
        const uint32_t at = pools().plane.size();
        if (!pools().plane.append(shape, count))
            return;
        range->planeIndex = int32_t(at);
    } else {
        const uint32_t at = pools().map.size();
        if (!pools().map.appendDefault(count))
            return;
        for (uint32_t i = 0; i < count; ++i)
            pools().map[at + i] = gfx::MapPoint{shape[i].x, shape[i].y, z};
        range->mapIndex = int32_t(at);
    }
    range->count = count;
    projectAll(*range, m_view);
    LayerItem item;
    item.range = range;
    item.type = type;
    item.secondType = secondType;
    // A split equal to the point count leaves the second outline run empty.
    item.outlineSplit = uint16_t(count);
    item.profileFlip = flip;
    item.styleKind = roadClass;
    // Coarse scales, and routes in an untilted view, are painted straight away; the rest wait in
    // their layer.
    if ((!tilted && route) || isCoarseScaleLevel(m_view.level))
        drawPatch(item, LevelBuckets::groundBucket);
    else
        addLayerItem(e1.endZ(), item);
}

void MapPainter::drawJunctionNode(os::Vector<LineEnd>& ends)
{
    const uint32_t n = ends.size();
    if (n < 2)
        return;
    // One end without a drawable line gives up the whole node, before any end has been moved.
    for (uint32_t i = 0; i < n; ++i) {
        const StyledPolyline* line = ends[i].line();
        if (!line || !line->range || line->range->count < 2)
            return;
    }
    if (n == 2) {
        if (ends[0].line()->range->isFlat() && ends[1].line()->range->isFlat())
            return;
        // The end filed later goes first, so drawJunctionPair's ties fall to the one filed
        // earlier.
        drawJunctionPair(ends[1], ends[0]);
        return;
    }
    LineEnd& last = ends[n - 1];
    const int32_t z = last.endZ();
    if (z % 512 != 0)
        return;
    bool allFlat = true;
    for (uint32_t i = 0; i < n; ++i)
        allFlat = allFlat && ends[i].line()->range->isFlat();
    if (allFlat)
        return;

    // The patch's type and class come from the highest-ranked end, its test width from the
    // most frequent type.
    const StyledPolyline* best = last.line();
    int32_t bestRank = endRank(*best);
    int32_t testWidth = endWidth(*best);
    // Counts start at 0 and so number the repeats of a type. With the last end of type A 8 wide,
    // then B 4, B 4 and C 6, the test width starts at 8 and becomes 4 at the second B; C has no
    // repeat and changes nothing.
    std::vector<std::pair<uint16_t, int32_t>> typeCounts{{best->objectType, 0}};
    int32_t highest = 0;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const StyledPolyline* line = ends[i].line();
        if (endRank(*line) > bestRank) {
            best = line;
            bestRank = endRank(*line);
        }
        int32_t count = 0;
        auto found = std::find_if(typeCounts.begin(), typeCounts.end(),
                                  [&](const auto& entry) { return entry.first == line->objectType; });
        if (found == typeCounts.end())
            typeCounts.emplace_back(line->objectType, 0);
        else
            count = ++found->second;
        const int32_t w = endWidth(*line);
        if (count > highest) {
            highest = count;
            testWidth = w;
        } else if (count == highest && w > testWidth) {
            testWidth = w;
        }
    }
    if (testWidth < 3)
        return;

    // The other ends ordered by direction around the last one, which comes after them.
    const Offset r = firstSegment(last, true);
    // An end's direction seen from the last line's: x grows along it and y to one side, both
    // scaled by its length.
    struct Keyed {
        int64_t x = 0;
        int64_t y = 0;
        uint32_t index = 0;
    };
    std::vector<Keyed> order;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const Offset d = firstSegment(ends[i], false);
        order.push_back({int64_t(d.x) * r.x + int64_t(d.y) * r.y, int64_t(d.y) * r.x - int64_t(d.x) * r.y, i});
    }
    // Positive y comes first, then 0, then negative, each side by x / y ascending. For r = (1, 0)
    // this gives (-1, 1), (0, 1), (1, 1), (1, 0), (1, -1), (0, -1), (-1, -1), a single turn around
    // the junction. Cross-multiplying avoids the division, and 128 bits hold the products.
    std::stable_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) {
        if (a.y != 0 && b.y != 0 && (a.y > 0) == (b.y > 0))
            return (__int128)a.x * b.y < (__int128)b.x * a.y;
        return a.y > b.y;
    });
    // The sort is done and only the index is read from here on, so the zeros have no effect.
    order.push_back({0, 0, n - 1});

    // The order turns from the offset side to the other: an end's far side faces the next
    // end's offset side. Facing edges are crossed; an end gives up the longest stretch found
    // for it, held to 3/4 of its segment, and its corners go offset side first so that
    // neighbouring corners meet and the patch does not cross itself.
    std::vector<Offset> dirs(n), offsets(n), pulls(n);
    // Squared lengths of the pulls; 0 means nothing has been found for that end yet.
    std::vector<int64_t> pulled(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        dirs[i] = firstSegment(ends[i], false);
        const int32_t hw = m_view.pixelsToMapUnits(endWidth(*ends[i].line())) / 2;
        perpendicularOffset(m_view, hw, dirs[i].x, dirs[i].y, offsets[i].x, offsets[i].y);
    }
    auto keepLonger = [&](uint32_t i, int32_t dx, int32_t dy) {
        const int64_t length = int64_t(dx) * dx + int64_t(dy) * dy;
        if (length > pulled[i]) {
            pulled[i] = length;
            pulls[i] = {dx, dy};
        }
    };
    // An end whose facing edge crosses its neighbour's only beyond its first segment moves
    // on to its next segment when that runs on the same way: the end point goes, and what
    // was found for the end is kept as an offset from the new one.
    auto moveOnToNextSegment = [&](uint32_t i) {
        const gfx::Point before = ends[i].point(0);
        ends[i].dropEnd();
        const gfx::Point after = ends[i].point(0);
        dirs[i] = firstSegment(ends[i], false);
        const int32_t hw = m_view.pixelsToMapUnits(endWidth(*ends[i].line())) / 2;
        perpendicularOffset(m_view, hw, dirs[i].x, dirs[i].y, offsets[i].x, offsets[i].y);
        if (pulled[i] != 0) {
            // The pull keeps its place on the map: with the end going from (0, 0) to (10, 0), a
            // pull of (4, 0) becomes (-6, 0). Its squared length is taken again so later finds
            // compare with the new value.
            pulls[i] = {int32_t(int64_t(pulls[i].x) + before.x - after.x),
                        int32_t(int64_t(pulls[i].y) + before.y - after.y)};
            pulled[i] = int64_t(pulls[i].x) * pulls[i].x + int64_t(pulls[i].y) * pulls[i].y;
        }
    };
    for (uint32_t k = 0; k < n; ++k) {
        // The last in the order is paired with the first, which closes the ring.
        const uint32_t a = order[k].index, b = order[(k + 1) % n].index;
        // Each further round has dropped a point from at least one end, and continuesBeyond
        // demands three, so the loop runs out.
        while (true) {
            const gfx::Point a0 = ends[a].point(0), a1 = ends[a].point(1);
            const gfx::Point b0 = ends[b].point(0), b1 = ends[b].point(1);
            const Offset& oa = offsets[a];
            const Offset& ob = offsets[b];
            const gfx::Point ea0{a0.x - oa.x, a0.y - oa.y}, ea1{a1.x - oa.x, a1.y - oa.y};
            const gfx::Point eb0{b0.x + ob.x, b0.y + ob.y}, eb1{b1.x + ob.x, b1.y + ob.y};
            int32_t dxa = 0, dya = 0, dxb = 0, dyb = 0;
            // When the facing edges cross within both segments, each end learns how far it must
            // draw back and the pair is settled.
            if (crossSegmentOffsets(ea0.x, ea0.y, ea1.x, ea1.y, eb0.x, eb0.y, eb1.x, eb1.y, dxa, dya, dxb, dyb,
                                    false)) {
                keepLonger(a, dxa, dya);
                keepLonger(b, dxb, dyb);
                break;
            }
            gfx::Point crossing;
            bool onA = false, onB = false;
            // Edges with no crossing to use leave both ends with what their other neighbours
            // found.
            if (!intersectSegments(ea0, ea1, eb0, eb1, crossing, onA, onB))
                break;
            const bool dropA = !onA && continuesBeyond(ends[a], ea0, ea1, crossing);
            const bool dropB = !onB && continuesBeyond(ends[b], eb0, eb1, crossing);
            if (!dropA && !dropB)
                break;
            if (dropA)
                moveOnToNextSegment(a);
            if (dropB && b != a)
                moveOnToNextSegment(b);
        }
    }
    std::vector<gfx::MapPoint> corners;
    corners.reserve(2 * n);
    for (const Keyed& k : order) {
        LineEnd& e = ends[k.index];
        Offset pull = pulls[k.index];
        bool limited = false;
        // Held against the current first segment, which may be a later one than the line began
        // with. Whether the limit took effect does not matter here.
        limitPullBack(pull.x, pull.y, dirs[k.index], limited);
        e.moveEnd(pull.x, pull.y);
        e.line()->range->forgetProjection();
        const Offset& o = offsets[k.index];
        const gfx::Point p = e.point(0);
        corners.push_back({p.x + o.x, p.y + o.y, z});
        corners.push_back({p.x - o.x, p.y - o.y, z});
    }
    // Only a patch on the ground is tested against the visible area; a raised one goes on
    // untested.
    if (z == 0) {
        gfx::Rect box;
        box.setEmpty();
        box.extendByPoints3(corners.data(), int32_t(corners.size()));
        if (!isRectVisible(box))
            return;
    }
    const uint32_t at = pools().map.size();
    if (!pools().map.append(corners.data(), uint32_t(corners.size())))
        return;
    os::RefPtr<StyledPolyline::PointRange> range(new (pools()) StyledPolyline::PointRange(pools()));
    range->mapIndex = int32_t(at);
    range->count = uint32_t(corners.size());
    projectAll(*range, m_view);
    LayerItem item;
    item.range = range;
    item.type = item.secondType = best->objectType;
    // All 2n corners belong to the first outline run, so three ends give 6; the cap keeps the
    // value within 16 bits.
    item.outlineSplit = uint16_t(std::min<uint32_t>(2 * n, 65535));
    item.styleKind = best->roadClass;
    addLayerItem(z, item);
}

// The table is left filled, and a second call before it is cleared would pull the same ends back
// again.
void MapPainter::drawJunctions()
{
    if (!junctions)
        return;
    for (os::Vector<LineEnd>* ends = junctions->first(); ends; ends = junctions->next())
        drawJunctionNode(*ends);
}

}  // namespace render
