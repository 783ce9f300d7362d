/*
 * Turns the free pieces found beside a road into a drawn name. placeRoadLabel copies the text into
 * the record, has fitRoadLabel choose a window of free pieces and copy the matching stretch of
 * road into labelPath, then drawRoadLabel lays the glyphs along it and claims their cells. The
 * steps share the placer's members: strip, freePieces and freeRuns must still describe the label
 * being placed, and labelPath and labelPathLength carry the fit to the drawing.
 */
#include "os/core/FastMath.h"
#include "gfx/shapes/PolylineGeometry.h"
#include "render/labels/LabelPath.h"
#include "render/labels/LabelPlacer.h"
#include "render/painter/MapPainter.h"
#include "skin/SkinStyle.h"
#include "skin/text/BidiText.h"
#include "skin/text/Font.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace render {

namespace {

// The sign tells the turn from a to b; with y growing downwards, positive is clockwise. Right then
// down is (1, 0) and (0, 1), which gives 1.
int64_t fitCross(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    return ax * by - ay * bx;
}

uint32_t pieceSpan(const StripSegment& piece)
{
    return roadSegmentLength({piece.x0, piece.y0}, {piece.x1, piece.y1});
}

// A path segment that touches one of the rectangle's edges.
bool touchesEdges(const gfx::Rect& r, const gfx::Point& a, const gfx::Point& b)
{
    const gfx::Point tl{r.minX, r.minY}, tr{r.maxX, r.minY}, br{r.maxX, r.maxY}, bl{r.minX, r.maxY};
    return segmentsTouch(a, b, tl, tr) || segmentsTouch(a, b, tr, br) || segmentsTouch(a, b, br, bl) ||
           segmentsTouch(a, b, bl, tl);
}

// Looks for the meeting of segment k with the endless line through a and b. A meeting at an
// existing vertex leaves the polyline alone; otherwise the new point goes in at k + 1 and later
// vertices move up by one, which inserted reports so that callers can correct their indices.
bool cutSegmentAt(os::Vector<gfx::Point>& polyline, uint32_t k, const gfx::Point& a, const gfx::Point& b,
                  uint32_t& index, bool& inserted)
{
    gfx::Point at;
    if (!gfx::intersectSegmentWithLine(polyline[k], polyline[k + 1], a.x, a.y, b.x - a.x, b.y - a.y, at))
        return false;
    inserted = false;
    if (at == polyline[k]) {
        index = k;
    } else if (at == polyline[k + 1]) {
        index = k + 1;
    } else {
        inserted = polyline.insertAt(k + 1, at);
        index = k + 1;
    }
    return true;
}

// The cut line 50 pixels either side of p, across the direction p -> q.
void crossLineAt(const gfx::Point& p, const gfx::Point& q, gfx::Point& left, gfx::Point& right)
{
    const PathSegment s = PathSegment::between(p, q);
    left = offsetStartLeft(s, 50.0f);
    right = offsetStartRight(s, 50.0f);
}

}  // namespace

// Measures to the endless line, not to the stretch between a and b, and caps the result at
// INT32_MAX. For p (0, 5), a (0, 0) and b (3, 4), t is 15 and d is 25, so the result is 225 / 25 =
// 9, a distance of 3.
int32_t pointLineDistanceSquared(const gfx::Point& p, const gfx::Point& a, const gfx::Point& b)
{
    int64_t value;
    if (a.y == b.y) {
        value = (int64_t(p.y) - a.y) * (int64_t(p.y) - a.y);
    } else if (a.x == b.x) {
        value = (int64_t(p.x) - a.x) * (int64_t(p.x) - a.x);
    } else {
        // Twice the area of the triangle p, a, b. Both coordinates of a and b differ here, so d
        // cannot be zero. The square is formed as double because it may not fit in 64 bits.
        const int64_t t = (int64_t(a.y) - b.y) * p.x + (int64_t(b.x) - a.x) * p.y + (int64_t(b.y) - a.y) * a.x +
                          (int64_t(a.x) - b.x) * a.y;
        const double d = double(int64_t(b.x) - a.x) * double(int64_t(b.x) - a.x) +
                         double(int64_t(a.y) - b.y) * double(int64_t(a.y) - b.y);
        return int32_t(std::min(double(t) * double(t) / d, double(INT32_MAX)));
    }
    return int32_t(std::min<int64_t>(value, INT32_MAX));
}

// Besides a shared end point, a crossing needs b0 and b1 on opposite sides of the line through a0
// and a1, and b0 inside the wedge that b1 spans with a0 and a1. A zero product is counted with the
// negative side.
bool segmentsTouch(const gfx::Point& a0, const gfx::Point& a1, const gfx::Point& b0, const gfx::Point& b1)
{
    if (a0 == b0 || a0 == b1 || a1 == b0 || a1 == b1)
        return true;
    auto pos = [](int64_t px, int64_t py, int64_t qx, int64_t qy) { return fitCross(px, py, qx, qy) > 0; };
    const int64_t ax = int64_t(a1.x) - a0.x, ay = int64_t(a1.y) - a0.y;
    const bool sides = pos(int64_t(a0.x) - b0.x, int64_t(a0.y) - b0.y, ax, ay) !=
                       pos(int64_t(a0.x) - b1.x, int64_t(a0.y) - b1.y, ax, ay);
    const int64_t cx = int64_t(a1.x) - b1.x, cy = int64_t(a1.y) - b1.y;
    const bool first = pos(int64_t(b1.x) - b0.x, int64_t(b1.y) - b0.y, cx, cy) ==
                       pos(int64_t(b1.x) - a0.x, int64_t(b1.y) - a0.y, cx, cy);
    const int64_t ex = int64_t(b1.x) - a0.x, ey = int64_t(b1.y) - a0.y;
    const bool second = pos(int64_t(a0.x) - b0.x, int64_t(a0.y) - b0.y, ex, ey) ==
                        pos(int64_t(a0.x) - a1.x, int64_t(a0.y) - a1.y, ex, ey);
    return sides && first && second;
}

// Puts the vertex at which the road is cut in index; true means it was inserted, so the caller has
// to raise the indices at or behind it. The tries go from the best match to the weakest: a
// crossing inside the range, a range end less than 4 pixels from the line, a crossing anywhere on
// the polyline, and finally the nearer end of the range.
bool cutPolylineAtLine(os::Vector<gfx::Point>& polyline, uint32_t from, uint32_t to, const gfx::Point& a,
                       const gfx::Point& b, uint32_t& index)
{
    const uint32_t n = polyline.size();
    index = from;
    if (n == 0)
        return false;
    from = std::min(from, n - 1);
    to = std::min(to, n - 1);
    bool inserted = false;
    for (uint32_t k = from; k < to; ++k)
        if (cutSegmentAt(polyline, k, a, b, index, inserted))
            return inserted;
    const int32_t d1 = pointLineDistanceSquared(polyline[from], a, b);
    if (d1 < 16) {
        index = from;
        return false;
    }
    const int32_t d2 = pointLineDistanceSquared(polyline[to], a, b);
    if (d2 < 16) {
        index = to;
        return false;
    }
    for (uint32_t k = 0; k + 1 < n; ++k)
        if (cutSegmentAt(polyline, k, a, b, index, inserted))
            return inserted;
    index = d1 < d2 ? from : to;
    return false;
}

// Gives 0 for a first past the end. Between neighbours it may measure straight from start to
// start, when these are closer than labelArcRadius and the path does not turn clockwise there, so
// the result is not the plain sum of the piece lengths.
uint32_t LabelPlacer::windowLength(uint32_t first, uint32_t last) const
{
    if (first >= freePieces.size())
        return 0;
    if (first == last)
        return freePieces[first].length;
    if (first > last)
        return pieceSpan(freePieces[first]);
    last = std::min(last, freePieces.size() - 1);
    uint64_t sum = 0;
    uint32_t j = first;
    while (j < last) {
        const StripSegment &p = freePieces[j], &q = freePieces[j + 1];
        const int64_t c = fitCross(int64_t(p.x1) - p.x0, int64_t(p.y1) - p.y0, int64_t(q.x0) - p.x1,
                                   int64_t(q.y0) - p.y1);
        const gfx::Point ps{p.x0, p.y0}, qs{q.x0, q.y0};
        if (c <= 0 && squaredDistance(ps, qs) < int64_t(labelArcRadius) * labelArcRadius) {
            sum += roadSegmentLength(ps, qs);
            if (j + 2 > last)
                break;
            j += 2;
        } else {
            sum += pieceSpan(p);
            ++j;
        }
    }
    sum += pieceSpan(freePieces[j]);
    return uint32_t(std::min<uint64_t>(sum, UINT32_MAX));
}

// Works on the free pieces that findFreeStretches left for the same label. On success labelPath
// holds the line for the text, moved half a cell height to the left of the road. A false return
// can leave labelPath half prepared.
bool LabelPlacer::fitRoadLabel(uint32_t index)
{
    if (index >= lineLabels.size())
        return false;
    const LineLabelRecord& record = lineLabels[index];
    if (record.pathIndex >= std::min(usedRoadPaths, roadPaths.size()))
        return false;
    // A reference, so points inserted by the cuts stay in the stored road.
    os::Vector<gfx::Point>& road = roadPaths[record.pathIndex].points;
    // A quarter of a cell per glyph is added as slack: 12 glyphs on cells 8 wide and a text of 80
    // need 80 + 24 = 104.
    const uint32_t required = record.textWidth + ((uint32_t(record.glyphCount) * cellWidth) >> 2);
    uint32_t best = required;
    const FreeRun* run = nullptr;
    for (const FreeRun& r : freeRuns) {
        if (r.length >= best && r.first <= r.last && r.last < freePieces.size()) {
            best = r.length;
            run = &r;
        }
    }
    if (!run)
        return false;
    uint32_t seed = run->first;
    for (uint32_t j = run->first; j <= run->last; ++j)
        if (freePieces[j].length > freePieces[seed].length)
            seed = j;
    uint32_t first = seed, last = seed;
    uint32_t w = freePieces[seed].length;
    bool growRight = seed != run->last;
    // While both sides have room, one pass adds a piece on the right and one on the left before
    // the length is tested again: from seed 2 in a run of 0 to 4 the window becomes 1 to 3, then 0
    // to 4. Once a side is used up, the other grows alone.
    while (w < required && (first > run->first || last < run->last)) {
        if (growRight && last < run->last) {
            ++last;
            w = windowLength(first, last);
            if (first > run->first)
                growRight = false;
            else
                continue;
        }
        if (first > run->first) {
            --first;
            w = windowLength(first, last);
        }
        growRight = last < run->last;
    }
    if (w <= required)
        return false;

    const StripSegment& startPiece = freePieces[first];
    const StripSegment& endPiece = freePieces[last];
    if (startPiece.ordinal >= strip.size() || endPiece.ordinal >= strip.size())
        return false;
    // Copies, because b.origin0 is corrected below while the strip keeps its own numbers. The
    // origins are indices into road.
    const StripSegment a = strip[startPiece.ordinal];
    StripSegment b = strip[endPiece.ordinal];
    uint32_t s = a.origin0, e = b.origin1;
    if (s >= road.size() || e >= road.size() || a.origin1 >= road.size() || b.origin0 >= road.size())
        return false;
    gfx::Point left, right;
    // A strip segment that bridges a bend has equal origins and so no road segment to cut. A piece
    // that begins where its strip segment begins needs no cut either.
    if (a.origin0 != a.origin1 && startPiece.startsInside) {
        const gfx::Point p{startPiece.x0, startPiece.y0}, aStart{a.x0, a.y0}, aEnd{a.x1, a.y1};
        // The direction is taken from the near end of the strip segment unless that is within 6
        // pixels, where rounding would make it coarse; then the far end serves.
        crossLineAt(p, squaredDistance(p, aStart) <= 36 ? aEnd : aStart, left, right);
        uint32_t cut = s;
        if (cutPolylineAtLine(road, s, a.origin1, left, right, cut)) {
            // The insertion moved the vertices from cut onwards: with a cut at 4, an end at 7 is
            // now at 8.
            if (e >= cut)
                ++e;
            if (b.origin0 >= cut)
                ++b.origin0;
        }
        s = cut;
    }
    if (b.origin0 != e && endPiece.endsInside) {
        const gfx::Point p{endPiece.x1, endPiece.y1}, bStart{b.x0, b.y0}, bEnd{b.x1, b.y1};
        crossLineAt(p, squaredDistance(p, bEnd) <= 36 ? bStart : bEnd, left, right);
        uint32_t cut = e;
        cutPolylineAtLine(road, b.origin0, e, left, right, cut);
        e = cut;
    }
    // Without the first test e - s + 1 would wrap around as an unsigned number.
    if (s > e || e >= road.size())
        return false;
    if (!PathPoint::resize(labelPath, e - s + 1))
        return false;
    for (uint32_t j = s; j <= e; ++j)
        labelPath[j - s] = PathPoint{road[j].x, road[j].y, 0, 0, 0};
    if (labelPath.size() < 2)
        return false;

    uint32_t k = 0;
    uint32_t longest = 0;
    for (uint32_t j = 0; j + 1 < labelPath.size(); ++j) {
        const uint32_t len = roadSegmentLength(labelPath[j].point(), labelPath[j + 1].point());
        if (len > longest) {
            longest = len;
            k = j;
        }
    }
    // For now this is the longest single segment; the curved case below replaces it with the whole
    // length.
    labelPathLength = int32_t(std::min<uint32_t>(longest, INT32_MAX));
    const float h = float(cellHeight >> 1);
    if (labelPathLength >= int32_t(record.textWidth)) {
        // One straight segment carries the whole name.
        const gfx::Point p0 = labelPath[k].point(), p1 = labelPath[k + 1].point();
        const gfx::Point start = offsetStartLeft(PathSegment::between(p0, p1), h);
        const gfx::Point end{int32_t(p1.x + int64_t(start.x) - p0.x), int32_t(p1.y + int64_t(start.y) - p0.y)};
        PathPoint::resize(labelPath, 2);
        labelPath[0] = PathPoint{start.x, start.y, 0, 0, 0};
        labelPath[1] = PathPoint{end.x, end.y, 0, 0, 0};
        return !(hasExclusion() && touchesEdges(exclusion, start, end));
    }
    smoothLabelPath(labelPath);
    if (labelPath.size() < 2)
        return false;
    const gfx::Point f = labelPath[0].point();
    // One shift, at right angles to the line from first to last point, serves the whole path and
    // so keeps its shape. It has to be computed before the loop starts moving points.
    const gfx::Point shifted = offsetStartLeft(PathSegment::between(f, labelPath.back().point()), h);
    const int64_t sx = int64_t(shifted.x) - f.x, sy = int64_t(shifted.y) - f.y;
    int64_t total = 0;
    for (uint32_t j = 0; j < labelPath.size(); ++j) {
        if (j > 0 && hasExclusion() && touchesEdges(exclusion, labelPath[j - 1].point(), labelPath[j].point()))
            return false;
        labelPath[j].x = int32_t(labelPath[j].x + sx);
        labelPath[j].y = int32_t(labelPath[j].y + sy);
        if (j > 0)
            total += roadSegmentLength(labelPath[j - 1].point(), labelPath[j].point());
    }
    labelPathLength = int32_t(std::min<int64_t>(total, INT32_MAX));
    return labelPathLength > int32_t(record.textWidth);
}

namespace {

// The part of the path that a text width pixels long covers from start, which lies on the
// segment that begins at point segment.
os::Vector<gfx::Point> glyphStretch(const PathPoints& path, uint32_t segment, gfx::Point start, int32_t width)
{
    // A width of 50 on segments of 30 and 40 ends 20 pixels into the second. A path that ends too
    // early gives its remaining points.
    os::Vector<gfx::Point> out;
    out.push_back(start);
    int64_t left = std::max(width, 1);
    gfx::Point from = start;
    for (uint32_t i = segment + 1; i < path.size(); ++i) {
        const gfx::Point to = path[i].point();
        const uint32_t length = roadSegmentLength(from, to);
        if (int64_t(length) >= left) {
            out.push_back(length == 0 ? to : pointAlongSegment(PathSegment::between(from, to), float(left)));
            return out;
        }
        left -= length;
        if (!(to == out.back()))
            out.push_back(to);
        from = to;
    }
    if (out.size() < 2 && path.size() >= 2)
        out.push_back(path.back().point());
    return out;
}

// Whether the glyphs' band (height pixels around the line half pixels left of the stretch)
// lies on the screen.
bool bandInsideScreen(const os::Vector<gfx::Point>& stretch, float half, int32_t height, const gfx::Rect& screen)
{
    // With half 5 and height 16 the band reaches from -3 to 13, so the near side can lie on the
    // right of the line.
    const float nearSide = half - float(height) / 2.0f, farSide = half + float(height) / 2.0f;
    auto inside = [&](const gfx::Point& p) {
        return p.x >= screen.minX && p.y >= screen.minY && p.x < screen.maxX && p.y < screen.maxY;
    };
    for (uint32_t i = 0; i + 1 < stretch.size(); ++i) {
        const PathSegment forward = PathSegment::between(stretch[i], stretch[i + 1]);
        const PathSegment backward = PathSegment::between(stretch[i + 1], stretch[i]);
        for (const float d : {nearSide, farSide}) {
            // The left of the forward segment at its start is the right of the backward one at its start.
            if (!inside(offsetStartLeft(forward, d)) || !inside(offsetStartRight(backward, d)))
                return false;
        }
    }
    return true;
}

}  // namespace

// record must be the label at index, since fitRoadLabel reads the width and glyph count through
// index. The name is copied once, before the fit that needs its glyph count; UINT32_MAX then marks
// it as done.
bool LabelPlacer::placeRoadLabel(uint32_t index, LineLabelRecord& record)
{
    if (record.textName < roadNames.size()) {
        record.glyphCount = uint16_t(copyRoadName(record.text, roadNames.text(roadNames.name(record.textName))));
        record.textName = UINT32_MAX;
    }
    if (record.glyphCount == 0)
        return false;
    const uint32_t length = std::min<uint32_t>(record.glyphCount, LineLabelRecord::textRoom - 1);
    char16_t text[LineLabelRecord::textRoom];
    std::copy(record.text, record.text + length, text);
    text[length] = 0;
    if (!fitRoadLabel(index))
        return false;
    // Centres the text: a path of 130 and a text of 100 give 15. An offset of less than 10 pixels
    // is dropped and the text starts at the path's beginning.
    int32_t startOffset = (labelPathLength - int32_t(record.textWidth)) / 2;
    if (startOffset < 10)
        startOffset = 0;
    return drawRoadLabel(painter ? painter->canvas() : nullptr, text, length, record, index,
                         startOffset);
}

// The refusals come before addDrawn, so a name that is turned down leaves no record and claims no
// cells. labelPath may be reversed here, and startOffset counts from its beginning after that.
bool LabelPlacer::drawRoadLabel(os::Canvas* canvas, const char16_t* text, uint32_t n, const LineLabelRecord& record,
                                uint32_t index, int32_t startOffset)
{
    if (!m_style || labelPath.size() < 2 || n == 0)
        return false;
    Font* font = m_style->fontClamped(record.style.font);
    if (!font)
        return false;
    const float half = float((int32_t(font->accentedCapHeight()) + font->descender()) / 2);
    std::unique_ptr<os::Char[]> visual(new os::Char[n + 1]());
    BidiText::toVisualOrder(text, n, visual.get());
    visual[n] = 0;
    // The text always runs towards growing x.
    if (!pointLess(labelPath[0].point(), labelPath.back().point()))
        reversePathPoints(labelPath);

    // The claimed line runs half pixels to the left of the text's line, in the middle of the
    // glyphs' band.
    auto markBand = [&](const gfx::Point& from, const gfx::Point& to) {
        const gfx::Point a = offsetStartLeft(PathSegment::between(from, to), half);
        const gfx::Point b{int32_t(to.x + int64_t(a.x) - from.x), int32_t(to.y + int64_t(a.y) - from.y)};
        occupySegment(a.x, a.y, b.x, b.y, index, true);
    };
    const uint32_t count = labelPath.size();
    uint32_t segment = 0;
    gfx::Point start = labelPath[0].point();
    if (startOffset > 0 && count > 2) {
        int64_t sum = 0;
        // Finds the segment that holds the offset: with segments of 30 and 40 and an offset of 45,
        // the text starts 15 pixels into the second. The last segment takes whatever is left.
        for (; segment + 1 < count; ++segment) {
            const gfx::Point a = labelPath[segment].point(), b = labelPath[segment + 1].point();
            const uint32_t len = roadSegmentLength(a, b);
            if (sum + len >= startOffset || segment + 2 == count) {
                start = len == 0 ? a : pointAlongSegment(PathSegment::between(a, b), float(startOffset - sum));
                break;
            }
            sum += len;
        }
    } else if (startOffset > 0) {
        const gfx::Point a = labelPath[0].point(), b = labelPath[1].point();
        if (!(a == b))
            start = pointAlongSegment(PathSegment::between(a, b), float(startOffset));
    }
    PlacedRoadLabel placed;
    placed.labelIndex = index;
    placed.centreOffset = int32_t(half);
    placed.path = glyphStretch(labelPath, segment, start, int32_t(record.textWidth));
    // A name that would be cut at the screen's edge is left out.
    if (!bandInsideScreen(placed.path, half, int32_t(record.textHeight), screen))
        return false;
    addDrawn(record.map, record.objectId, labelPath[0].x, labelPath[0].y, 1);
    placedRoadLabels.push_back(std::move(placed));

    const uint32_t colour = record.style.colour, halo = record.style.haloColour;
    if (count == 2) {
        uint32_t drawnCount = 0;
        const gfx::Point end = labelPath[1].point();
        if (canvas)
            font->drawTextAlongLine(*canvas, visual.get(), n, drawnCount, start, end, colour, halo, halo != 0, true);
        markBand(start, end);
        return true;
    }
    uint32_t done = 0;
    // A segment that takes no glyph leaves start where it is, and the next line runs from there
    // straight to the following vertex. done counts the characters drawn so far, the place where
    // visual goes on.
    for (; segment + 1 < count; ++segment) {
        const bool lastSegment = segment + 2 == count;
        const gfx::Point next = labelPath[segment + 1].point();
        uint32_t c = 0;
        gfx::Point end = start;
        if (canvas)
            end = font->drawTextAlongLine(*canvas, visual.get() + done, n - done, c, start, next, colour, halo,
                                          halo != 0, lastSegment);
        if (c > 0)
            markBand(start, end);
        if (lastSegment)
            return true;
        if (c > 0) {
            // This index is valid because the last segment has returned already. A text that ran
            // (10, 0) and goes on by (5, -4) gives a turn of -40, sharp enough to move the start
            // by 2 pixels.
            const gfx::Point after = labelPath[segment + 2].point();
            const int64_t turn = fitCross(int64_t(end.x) - start.x, int64_t(end.y) - start.y,
                                          int64_t(after.x) - end.x, int64_t(after.y) - end.y);
            // After a sharp counterclockwise bend the next glyph keeps clear of the last one.
            start = turn <= -30 && !(end == after) ? pointAlongSegment(PathSegment::between(end, after), 2.0f) : end;
        }
        done += c;
        if (done >= n)
            return true;
    }
    return true;
}

}  // namespace render
