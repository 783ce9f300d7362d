/*
 * Finds where beside a road there is room for its name. prepareRoadLabel takes the longest path of
 * the name's road group, turns it to run right, thins a copy and has buildOffsetStrip lay a
 * parallel line half a text height to the left. findFreeStretches then walks that strip over the
 * text grid as a line as thick as the text, and the visitor cuts it wherever cells change between
 * free and occupied. The results stay in strip, freePieces and freeRuns, which the next label
 * overwrites.
 */
#include "os/core/FastMath.h"
#include "render/labels/LabelPlacer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace render {

namespace {

// Caps the strip at 2 * 2047 = 4094 segments; points of a longer path beyond the limit get no
// strip.
constexpr uint32_t stripPointLimit = 2048;

// A left-hand normal of length 64. A segment running right has (0, -64), which is up on the
// screen.
struct StripNormal {
    int32_t x = 0;
    int32_t y = 0;
};

int64_t stripCross(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    return ax * by - ay * bx;
}

gfx::Point offsetByNormal(const PathPoint& p, const StripNormal& n, int32_t d)
{
    return {int32_t(p.x + ((int64_t(n.x) * d) >> 6)), int32_t(p.y + ((int64_t(n.y) * d) >> 6))};
}

uint16_t stripLength(const gfx::Point& a, const gfx::Point& b)
{
    return uint16_t(std::min<uint32_t>(roadSegmentLength(a, b), 0xFFFF));
}

}  // namespace

void reversePoints(os::Vector<gfx::Point>& points)
{
    std::reverse(points.begin(), points.end());
}

void prepareRoadPath(PathPoints& path)
{
    const uint32_t n = path.size();
    if (n > 2)
        path.resize(n - std::min(n, simplifyLabelPath(path, n, 0, n - 1)));
    if (path.size() < 3)
        return;
    // Slight counterclockwise kinks would only bend the text for nothing.
    uint32_t j = path.size() - 2;
    // Position j is tested again after an erasure, as it then has new neighbours. Steps of (20, 0)
    // and (20, -5) give -100 and the middle point goes; (20, 0) and (20, -20) give -400 and it
    // stays.
    while (j >= 1) {
        if (j + 1 >= path.size()) {
            --j;
            continue;
        }
        const PathPoint &a = path[j - 1], &b = path[j], &c = path[j + 1];
        const int64_t cross = stripCross(int64_t(b.x) - a.x, int64_t(b.y) - a.y, int64_t(c.x) - b.x, int64_t(c.y) - b.y);
        if (cross > -400 && cross < 0)
            path.erase(j);
        else
            --j;
    }
}

// Builds a line d pixels to the left of the path. A joint yields one strip segment on the inside
// of a turn and two on the outside, hence the room of 2 * (n - 1). Fails when the path has fewer
// than two points or no length, or when memory runs out.
bool buildOffsetStrip(const PathPoints& path, os::Vector<StripSegment>& strip, int32_t d)
{
    const uint32_t n = std::min<uint32_t>(path.size(), stripPointLimit);
    strip.resize(0);
    if (n < 2)
        return false;
    const uint32_t room = 2 * (n - 1);
    if (!strip.resize(room))
        return false;
    for (StripSegment& s : strip)
        s = StripSegment{};
    os::Vector<StripNormal> normals;
    os::Vector<uint32_t> lengths;
    if (!normals.resize(n) || !lengths.resize(n))
        return false;
    for (uint32_t s = 0; s + 1 < n; ++s) {
        const int64_t dx = int64_t(path[s + 1].x) - path[s].x, dy = int64_t(path[s + 1].y) - path[s].y;
        const uint32_t len = roadSegmentLength(path[s].point(), path[s + 1].point());
        lengths[s] = len;
        // A step of (30, 40) with length 50 gives (51, -38). Repeated points get a zero normal and
        // are skipped below.
        normals[s] = len == 0 ? StripNormal{} : StripNormal{int32_t(dy * 64 / len), int32_t(-(dx * 64 / len))};
    }
    lengths[n - 1] = 0;
    normals[n - 1] = normals[n - 2];
    uint32_t s0 = 0;
    while (s0 + 1 < n && lengths[s0] == 0)
        ++s0;
    if (s0 + 1 >= n)
        return false;
    gfx::Point start = offsetByNormal(path[s0], normals[s0], d);
    uint32_t origin = path[s0].origin;
    uint32_t written = 0;
    auto write = [&](const gfx::Point& a, uint32_t originA, const gfx::Point& b, uint32_t originB) {
        StripSegment& r = strip[written];
        r.x0 = a.x;
        r.y0 = a.y;
        r.origin0 = originA;
        r.x1 = b.x;
        r.y1 = b.y;
        r.origin1 = originB;
        r.length = stripLength(a, b);
        r.ordinal = written;
        ++written;
    };
    uint32_t i = s0;
    while (written < room) {
        while (i + 1 < n && lengths[i] == 0)
            ++i;
        const StripNormal n1 = i + 1 >= n ? StripNormal{} : normals[i];
        const uint32_t j = i + 1;
        if (j >= n)
            break;
        uint32_t t = j;
        while (t + 1 < n && lengths[t] == 0)
            ++t;
        const StripNormal n2 = t + 1 < n ? normals[t] : n1;
        // The mitre lies along the sum of the normals. Going right and then up with d = 8, the
        // normals are (0, -64) and (-64, 0), q is 8192 and the mitre is 8 left and 8 up of the
        // joint. Opposite normals sum to zero and would divide by zero, so they are bridged.
        const int64_t qx = int64_t(n1.x) + n2.x, qy = int64_t(n1.y) + n2.y;
        const int64_t q = qx * qx + qy * qy;
        const PathPoint& joint = path[j];
        if (stripCross(n1.x, n1.y, n2.x, n2.y) <= 0 && q != 0) {
            // The left side is the inside of the turn: the two offsets meet at the mitre.
            const gfx::Point mitre{int32_t(joint.x + ((qx * d) << 7) / q), int32_t(joint.y + ((qy * d) << 7) / q)};
            write(start, origin, mitre, joint.origin);
            start = mitre;
        } else {
            // The outside of a clockwise turn: the offsets are bridged.
            const gfx::Point end = offsetByNormal(joint, n1, d);
            write(start, origin, end, joint.origin);
            start = end;
            if (written < room) {
                const gfx::Point next = offsetByNormal(joint, n2, d);
                // The equal origins mark a bridge, which fitRoadLabel does not cut.
                write(end, joint.origin, next, joint.origin);
                start = next;
            }
        }
        origin = joint.origin;
        i = j;
    }
    strip.resize(written);
    return true;
}

// Lays out the cells across the line, relative to its centre cell. For a line running right with
// width 3 these are the rows -1, 0 and 1, so m is 3 and k is 0. A line without length, or a failed
// allocation, leaves m at 0, which stands for an empty walk.
void ThickLineWalk::init(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width)
{
    baseX = x0;
    baseY = y0;
    index = 0;
    phase = 0;
    m = k = 0;
    const int32_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0)
        return;
    const float length = gfx::segmentLength(gfx::Segment{x0, y0, x1, y1});
    const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
    const int32_t a = -int32_t(std::lround(float(int64_t(dy) * width) * inverse));
    const int32_t b = int32_t(std::lround(float(int64_t(dx) * width) * inverse));
    const int32_t a1 = a == 0 ? 1 : a, b1 = b == 0 ? 1 : b;
    int32_t sx = x0 - a1 / 2, sy = y0 - b1 / 2;
    const int32_t ex = a1 >= 1 ? sx + a1 - 1 : sx + a1 + 1;
    const int32_t ey = b1 >= 1 ? sy + b1 - 1 : sy + b1 + 1;
    const uint32_t spanX = uint32_t(std::abs(ex - sx)), spanY = uint32_t(std::abs(ey - sy));
    m = std::max(spanX, spanY) + 1;
    k = std::min(spanX, spanY);
    if (!cross.resize(m) || !gaps.resize(k)) {
        release();
        return;
    }
    std::fill(cross.begin(), cross.end(), gfx::Point{0, 0});
    std::fill(gaps.begin(), gaps.end(), gfx::Point{0, 0});
    gfx::BresenhamStepper across;
    across.init(ex - sx, ey - sy, &sx, &sy);
    uint32_t gap = 0;
    for (uint32_t e = 0; e < m; ++e) {
        cross[e] = {sx - x0, sy - y0};
        const int32_t ox = sx, oy = sy;
        if (!across.step())
            break;
        if (sx != ox && sy != oy && gap < k) {
            // The cell beside the diagonal step keeps the cross-section free of holes.
            gaps[gap++] = sx + oy == sy + ox ? gfx::Point{ox - x0, sy - y0} : gfx::Point{sx - x0, oy - y0};
        }
    }
    // The stepper moves baseX and baseY through these pointers, so the object must stay in place
    // while it is walked.
    stepper.init(dx, dy, &baseX, &baseY);
}

gfx::Point ThickLineWalk::cell() const
{
    if (phase == 1 && index < k)
        return {baseX + gaps[index].x, baseY + gaps[index].y};
    if (index < m)
        return {baseX + cross[index].x, baseY + cross[index].y};
    return {baseX, baseY};
}

// Goes through the m cells of the cross-section, then moves the centre one step. After a diagonal
// step the gap cells come first, closing the holes between two slanted cross-sections, and then
// the cross-section at the same centre.
bool ThickLineWalk::next()
{
    if (m == 0)
        return false;
    if (phase == 0 && index + 1 >= m) {
        const int32_t ox = baseX, oy = baseY;
        if (!stepper.step())
            return false;
        phase = baseX != ox && baseY != oy && k > 0 ? 1 : 0;
        index = 0;
        return true;
    }
    if (phase == 1 && index + 1 >= k) {
        index = 0;
        phase = 0;
        return true;
    }
    ++index;
    return true;
}

void ThickLineWalk::release()
{
    cross.resize(0);
    cross.shrinkToFit();
    gaps.resize(0);
    gaps.shrinkToFit();
    m = k = 0;
}

StripCellVisitor::StripCellVisitor(LabelPlacer& owner)
    : placer(owner)
    , halfCellWidth(owner.cellWidth >> 1)
    , halfCellHeight(owner.cellHeight >> 1)
{
}

StripCellVisitor::~StripCellVisitor() = default;

// Gathers the cells of one cross-section in columnOccupied and judges them when the centre moves
// on. A change against stretchOccupied cuts the strip at the previous centre cell; if
// recordGridRun refuses the cut, the state stays and the next column tries again.
bool StripCellVisitor::visit(int32_t, int32_t, int32_t centreX, int32_t centreY, uint32_t* cell)
{
    if (centreX != lastX || centreY != lastY) {
        if (!first && placer.stretchOccupied != columnOccupied) {
            const int32_t x = int32_t(halfCellWidth + int64_t(placer.cellWidth) * lastX);
            const int32_t y = int32_t(halfCellHeight + int64_t(placer.cellHeight) * lastY);
            if (placer.recordGridRun(x, y))
                placer.stretchOccupied = columnOccupied;
        }
        first = 0;
        lastX = centreX;
        lastY = centreY;
        columnOccupied = 0;
    }
    if (cell && !placer.firstPass && cellword::stateOf(*cell) != cellword::free)
        columnOccupied = 1;
    return true;
}

bool LabelPlacer::walkThickLine(LabelGrid& grid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
                                StripCellVisitor& visitor)
{
    if (x0 == x1 && y0 == y1)
        return true;
    ThickLineWalk walk;
    walk.init(x0, y0, x1, y1, width);
    if (walk.m == 0)
        return true;
    do {
        const gfx::Point c = walk.cell();
        if (c.x >= 0 && c.y >= 0 && uint32_t(c.x) < grid.width() && uint32_t(c.y) < grid.height() &&
            !visitor.visit(c.x, c.y, walk.baseX, walk.baseY, &grid.at(uint32_t(c.x), uint32_t(c.y)))) {
            walk.release();
            return false;
        }
    } while (walk.next());
    walk.release();
    return true;
}

// Projects (x, y) onto the current strip segment along its longer axis and ends the running
// stretch there. On a segment from (0, 0) to (100, 50) of length 112, x = 44 gives the point (44,
// 22) at p = 49. False means the cut was refused and nothing changed.
bool LabelPlacer::recordGridRun(int32_t x, int32_t y)
{
    if (cutSegment >= strip.size())
        return false;
    const StripSegment& t = strip[cutSegment];
    const int64_t dx = int64_t(t.x1) - t.x0, dy = int64_t(t.y1) - t.y0;
    if (dx == 0 && dy == 0)
        return false;
    int64_t px, py, p;
    if (std::llabs(dx) > std::llabs(dy)) {
        px = x;
        py = t.y0 + (px - t.x0) * dy / dx;
        p = (px - t.x0) * t.length / dx;
    } else {
        py = y;
        px = t.x0 + (py - t.y0) * dx / dy;
        p = (py - t.y0) * t.length / dy;
    }
    if (p < 1 || p > t.length)
        return false;
    if (stretchOccupied) {
        // An occupied stretch reaches at least two cells past its start.
        if (cutPosition >= 0 && p <= cutPosition + 2 * int64_t(cellWidth))
            return false;
    } else if (p <= cutPosition) {
        return false;
    }
    // Segments running left give no pieces, but the cut still moves on, so the next stretch starts
    // where this one ended.
    if (!stretchOccupied && dx >= 0) {
        StripSegment piece;
        piece.x0 = cutX;
        piece.y0 = cutY;
        piece.x1 = int32_t(px);
        piece.y1 = int32_t(py);
        piece.length = uint16_t(std::min<int64_t>(p - cutPosition, 0xFFFF));
        piece.ordinal = t.ordinal;
        piece.startsInside = cutX != t.x0 || cutY != t.y0;
        piece.endsInside = piece.x1 != t.x1 || piece.y1 != t.y1;
        // A run is an unbroken chain of pieces; a piece that does not begin where the last one
        // ended closes it.
        if (!freePieces.empty() && (freePieces.back().x1 != piece.x0 || freePieces.back().y1 != piece.y0)) {
            freeRuns.push_back(FreeRun{runStart, freePieces.size() - 1, runLength});
            runStart = freePieces.size();
            runLength = piece.length;
        } else {
            runLength += piece.length;
        }
        freePieces.push_back(piece);
    }
    cutX = int32_t(px);
    cutY = int32_t(py);
    cutPosition = int32_t(p);
    return true;
}

void LabelPlacer::findFreeStretches(uint32_t index)
{
    freePieces.resize(0);
    freePieces.reserve(strip.size());
    freeRuns.resize(0);
    freeRuns.reserve(strip.size() / 2);
    runStart = 0;
    runLength = 0;
    if (index >= lineLabels.size())
        return;
    // The thickness is the text height in cells, rounded up: 17 pixels on cells of 8 are 3.
    const LineLabelRecord& record = lineLabels[index];
    // A text of no height still looks at one cell.
    const uint32_t thickness = record.textHeight == 0 ? 1 : (uint32_t(record.textHeight) - 1) / cellHeight + 1;
    const int32_t cw = int32_t(cellWidth), ch = int32_t(cellHeight);
    for (uint32_t t = 0; t < strip.size(); ++t) {
        const StripSegment s = strip[t];
        cutX = s.x0;
        cutY = s.y0;
        cutPosition = -1;
        cutSegment = t;
        stretchOccupied = 0;
        StripCellVisitor visitor(*this);
        walkThickLine(textGrid, s.x0 / cw, s.y0 / ch, s.x1 / cw, s.y1 / ch, int32_t(thickness), visitor);
        // The visitor reacts to a change of centre, so the stretch still open at the segment's end
        // is closed here.
        recordGridRun(s.x1, s.y1);
    }
    if (!freePieces.empty())
        freeRuns.push_back(FreeRun{runStart, freePieces.size() - 1, runLength});
}

bool LabelPlacer::prepareRoadLabel(uint32_t index)
{
    if (index >= lineLabels.size())
        return false;
    LineLabelRecord& record = lineLabels[index];
    const uint32_t name =
        record.roadName < roadNames.size() ? record.roadName : roadNames.firstOf(record.map, record.objectId);
    if (name == RoadNameCollection::none)
        return false;
    // The chord test below on a bound of the path: most names of a town frame belong to
    // roads far too short for them, and are refused before their group is built.
    if (roadNameTooShort(name, record.textWidth))
        return false;
    RoadNameGroup* group = roadGroupOf(name);
    if (!group)
        return false;
    // Entries behind usedRoadPaths are spare and are reused before the list grows.
    usedRoadPaths = std::min(usedRoadPaths, roadPaths.size());
    if (usedRoadPaths == roadPaths.size() && !roadPaths.push_back(RoadPath{}))
        return false;
    const uint32_t pathIndex = usedRoadPaths++;
    RoadPath& entry = roadPaths[pathIndex];
    entry.objectId = record.objectId;
    group->joinAtSimpleNodes();
    group->longestPath(entry.points);
    if (entry.points.empty())
        return false;
    const gfx::Point f = entry.points[0], e = entry.points.back();
    const int64_t ex = int64_t(f.x) - e.x, ey = int64_t(f.y) - e.y;
    // Refuses a road whose ends lie too close together: for a width of 160 the limit is 800, so 28
    // pixels (784) fail and 29 (841) pass.
    if (ex * ex + ey * ey < int64_t(record.textWidth) * record.textWidth / 32)
        return false;
    // recordGridRun takes no pieces from segments running left, so the road has to be turned
    // before the strip is built.
    if (!runsMostlyRight(entry.points.data(), entry.points.size()))
        reversePoints(entry.points);
    // Thinning works on a copy, as fitRoadLabel later cuts the full road through the origins.
    if (!PathPoint::fromPoints(workPath, entry.points))
        return false;
    prepareRoadPath(workPath);
    if (!buildOffsetStrip(workPath, strip, record.textHeight >> 1))
        return false;
    record.pathIndex = pathIndex;
    findFreeStretches(index);
    return !freePieces.empty();
}

}  // namespace render
