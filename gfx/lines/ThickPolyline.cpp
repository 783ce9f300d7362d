/*
 * Draws polylines of a given width, with optional outline, round caps and round joins, on a 32-bit
 * or 16-bit canvas. The canvas entry points set the colours and choose a template instance by
 * pixel format; its draw settles the widths, the grown clip and the pixel region once, then goes
 * through the points. Clipped pieces become segments, caps and joins, and each of these picks its
 * pixel rule from the fill mode. Plain segments and many caps are written from cached shapes, the
 * rest by brush walks and polygon fills. The two coverage masks are shared by the pieces of a
 * line, so the order of drawing decides which pixels a later piece may still write.
 */
#include "gfx/Canvas.h"
#include "gfx/lines/BrushStrokes.h"
#include "gfx/lines/CapStamps.h"
#include "gfx/lines/JoinGeometry.h"
#include "gfx/lines/LineGeometry.h"
#include "gfx/lines/SegmentStamps.h"
#include "gfx/shapes/Hairlines.h"
#include "gfx/shapes/PixelWriters.h"
#include "gfx/shapes/PolygonScanFill.h"
#include "gfx/shapes/PolylineGeometry.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace gfx {

// Prepares a smooth walk from p1 to p2: position, stepper, band profile and coverage, in that
// order because each step uses the one before. False when the points coincide or no profile can be
// had, and then nothing may be walked. The stepper keeps the addresses of walk.x and walk.y, so
// the walk must stay where it is once started.
bool startSmoothWalk(os::Canvas& canvas, Point p1, Point p2, uint32_t profileWidth, SmoothWalk& walk)
{
    walk.x = p1.x, walk.y = p1.y;
    walk.stepper.init(p2.x - p1.x, p2.y - p1.y, &walk.x, &walk.y);
    if (p1 == p2)
        return false;
    LineProfileCache::get(walk.band, profileWidth, canvas.lineProfileParam());
    if (!walk.band.profile)
        return false;
    startCoverageWalk(walk.band, walk.stepper, &walk.x);
    takeEdgeExtension(canvas, walk.stepper);
    return true;
}

namespace {

// The rows of a shape from the pixel of its first column on, rowOf(i) giving row i as a
// SegmentStampRow (or a reference to one), with the mask bits of each row in one mask word
// (Word uint32_t) or two read and written as one (uint64_t, little-endian words), from word
// firstWord at bit shift on: the brush's pixels stored, marked, and claimed where they were
// not marked, then the outline's pixels where nothing is marked.
template <typename Word, typename Pixel, typename RowOf>
[[gnu::always_inline]] inline void writeStampRows(const PixelRegion& r, RowOf rowOf, int32_t count,
                                                  uint32_t firstWord, uint32_t shift, Pixel* row, Pixel pen,
                                                  Pixel outline)
{
    // Both mask pointers move on by whole words per row, so the same shift fits every row.
    uint32_t* marked = r.marked + firstWord;
    uint32_t* claimed = r.claimed + firstWord;
    // Taken before the loop: the pixel stores could alias the region's fields.
    const uint32_t wordsPerRow = r.maskWidth / 32;
    const int64_t stride = r.stride;
    for (int32_t i = 0; i < count; ++i) {
        const SegmentStampRow& stampRow = rowOf(i);
        Word was;
        // Copied with memcpy because a 64-bit Word over two 32-bit mask words need not be aligned
        // for a direct read.
        std::memcpy(&was, marked, sizeof(Word));
        // A row without brush bits leaves both masks untouched. writeStampShape relies on this
        // when it passes a brush in as an outline, to be tested against the marks without adding
        // any.
        if (const Word brush = Word(stampRow.brush << shift)) {
            Word held;
            std::memcpy(&held, claimed, sizeof(Word));
            // Must use the marks as they were before this row. With marks 0110 and brush 0011, the
            // claims gain 0001 and the marks become 0111.
            held |= brush & ~was;
            was |= brush;
            std::memcpy(claimed, &held, sizeof(Word));
            std::memcpy(marked, &was, sizeof(Word));
            // A row in one run is stored as a span whose end is exclusive; runCount 0 means gaps,
            // or a row cut to the region, and takes the bit loop.
            if (stampRow.runCount != 0) {
                storeSpan(row, stampRow.runFirst, stampRow.runFirst + stampRow.runCount, pen);
            } else {
                // Each round takes the lowest set bit and then clears it, so the loop runs once
                // per pixel.
                for (uint64_t open = stampRow.brush; open != 0; open &= open - 1)
                    row[__builtin_ctzll(open)] = pen;
            }
        }
        // Bit b of the words is column b - shift.
        Pixel* const word = row - shift;
        // By now the marks include this row's own brush, so the outline never overwrites a pixel
        // just stored. Outline pixels are not marked themselves.
        for (Word open = Word(stampRow.outline << shift) & ~was; open != 0; open &= open - 1)
            word[__builtin_ctzll(open)] = outline;
        marked += wordsPerRow;
        claimed += wordsPerRow;
        // The stride counts bytes, not pixels, hence the detour through a byte pointer.
        row = reinterpret_cast<Pixel*>(reinterpret_cast<uint8_t*>(row) + stride);
    }
}

// The same for rows whose bits, from bit index bit on, fall in up to three mask words;
// only the words holding some are touched.
template <typename Pixel>
void writeWideStampRows(const PixelRegion& r, const SegmentStampRow* rows, int32_t count, uint32_t bit,
                        int32_t columns, Pixel* row, Pixel pen, Pixel outline)
{
    // Adding the mask width moves the bit index one row down in the same column.
    for (int32_t i = 0; i < count; ++i, bit += r.maskWidth) {
        const SegmentStampRow& stampRow = rows[i];
        if (const uint64_t bits = stampRow.brush) {
            const uint32_t w = bit >> 5, shift = bit & 31;
            const uint64_t low = bits << shift;
            // With shift 20, columns 0 to 11 fall in the first word, 12 to 43 in the second and 44
            // to 63 in the third. The third part is guarded because at shift 0 it would shift by
            // 64, which is undefined.
            const uint32_t parts[3] = {uint32_t(low), uint32_t(low >> 32),
                                       shift != 0 ? uint32_t(bits >> (64 - shift)) : 0u};
            for (uint32_t k = 0; k < 3; ++k) {
                // Besides saving work, this keeps the loop from reaching for a word past the row's
                // last one when the bits end earlier.
                if (parts[k] == 0)
                    continue;
                const uint32_t was = r.marked[w + k];
                r.claimed[w + k] |= parts[k] & ~was;
                r.marked[w + k] = was | parts[k];
            }
            for (uint64_t open = bits; open != 0; open &= open - 1)
                row[__builtin_ctzll(open)] = pen;
        }
        // The marks are read again after the brush went in, so this row's brush pixels count as
        // marked here.
        for (uint64_t open = stampRow.outline & ~regionBits(r.marked, bit, columns); open != 0; open &= open - 1)
            row[__builtin_ctzll(open)] = outline;
        row = reinterpret_cast<Pixel*>(reinterpret_cast<uint8_t*>(row) + r.stride);
    }
}

// The brush bits of rows as in writeWideStampRows, stored where nothing is marked.
template <typename Pixel>
void writeUnmarkedRows(const PixelRegion& r, const SegmentStampRow* rows, int32_t count, uint32_t bit,
                       int32_t columns, Pixel* row, Pixel pen)
{
    // The masks are only read: without an outline these modes leave no marks for a segment.
    for (int32_t i = 0; i < count; ++i, bit += r.maskWidth) {
        for (uint64_t open = rows[i].brush & ~regionBits(r.marked, bit, columns); open != 0; open &= open - 1)
            row[__builtin_ctzll(open)] = pen;
        row = reinterpret_cast<Pixel*>(reinterpret_cast<uint8_t*>(row) + r.stride);
    }
}

// The thick polyline of one pixel format: Store gives the plain writes (one 16-bit
// instance for both 16-bit formats), Blend the blends, Hairline the 1-pixel segment body.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
class ThickPolyline {
public:
    explicit ThickPolyline(os::Canvas& canvas)
        : m_canvas(canvas)
    {
    }

    void draw(const Point* points, int32_t count, uint32_t width, bool closed, uint32_t outlineWidth);

private:
    using Store_ = PlainPlot<storePixel<Store>>;
    using Stencil = PlainPlot<plotUnmarked<Store>>;
    using Marking = PlainPlot<plotMarking<Store>>;
    using Reopening = PlainPlot<plotOverOwn<Store>>;
    using Agreeing = PlainPlot<plotSameMark<Store>>;
    using Coverage = CoveragePlot<plotPixel<Blend>>;
    using CoverageOnce = CoveragePlot<blendOnce<Blend>>;
    using CoverageMasked = CoveragePlot<blendUnmarked<Blend>>;
    using CoverageReopening = CoveragePlot<blendOverOwn<Blend>>;
    using CoverageAgreeing = CoveragePlot<blendSameMark<Blend>>;

    // A piece is short when neither extent exceeds m_merge: with m_merge 3, (3, -2) is short and
    // (4, 0) is not. The 64-bit absolute value also holds for the smallest int32_t.
    bool isShort(Point d) const { return std::llabs(int64_t(d.x)) <= m_merge && std::llabs(int64_t(d.y)) <= m_merge; }
    // The offset across a line of direction d for the core width, not the full width. It needs
    // m_cw, so draw must have settled the widths.
    Point normalOf(Point d) const
    {
        Point n;
        lineNormalOffset(m_cw, d.x, d.y, n.x, n.y);
        return n;
    }
    void hairline(Point p1, Point p2) { (m_canvas.*Hairline)(p1, p2); }
    void drawTwoPoints(const Point* points);
    void walk(const Point* points, int32_t count, bool closed);
    void join(Point v, Point& s, Point& e, Point dPrev, Point n, Point& start, Point end, Point d, Point m);
    void segment(Point p1, Point p2, Point n);
    void segmentBody(Point p1, Point p2);
    [[gnu::always_inline]] bool stampSegment(Point p1, Point p2, Point n);
    [[gnu::noinline]] void writeCutStampShape(const SegmentStamp& stamp, const SegmentStampRow* rows, int64_t x0,
                                              int64_t y0);
    [[gnu::always_inline]] void writeStampShape(const SegmentStampRow* rows, int32_t left, int32_t top,
                                                int32_t columns, int32_t count);
    void strips(Point p1, Point p2, Point n);
    [[gnu::always_inline]] void cap(Point p, int32_t nx, int32_t ny, bool atStart);
    [[gnu::noinline]] void polygonCap(Point p, int32_t nx, int32_t ny, bool atStart);
    [[gnu::always_inline]] void capDot(Point p, int32_t ux, int32_t uy);
    void softenCapDot(Point q, int32_t ux, int32_t uy, uint32_t value);
    bool stampCap(Point p, int32_t nx, int32_t ny, bool atStart);
    // Whether every pixel of the stamp at the line's end p lies inside the region.
    bool stampFits(Point p, const CapStamp& stamp) const
    {
        const Rect& r = m_region.bounds;
        // The stamp's maximum column and row are inclusive, the region's are exclusive. The 64-bit
        // sums keep a line end near the integer limits from wrapping into the region.
        return int64_t(p.x) + stamp.minX >= r.minX && int64_t(p.x) + stamp.maxX < r.maxX &&
               int64_t(p.y) + stamp.minY >= r.minY && int64_t(p.y) + stamp.maxY < r.maxY;
    }
    bool stampSmoothCap(Point p, int32_t nx, int32_t ny, bool atStart);
    template <typename Fast>
    void paintCapCoverage(Point p, const CapStamp& stamp, uint32_t value);
    void fillCapRows(Point p, const CapStamp& stamp);
    template <typename Fill>
    void stampCapShape(Point p, const CapStamp& stamp, uint32_t value, bool outlineUnmarked);
    void markCapShape(Point p, const CapStamp& stamp, uint32_t value);
    void joinPolygon(const Point* p, int32_t n, bool turn, bool trimmed);
    void joinDot(Point e, int32_t a, int32_t b, bool turn);
    void capJoinFill(const Point* p, int32_t n);
    void fillByMode(const Point* p, int32_t n);
    void outlineEdges(const Point* p, int32_t k, bool side);
    void smoothOutlineEdge(Point p1, Point p2);
    void reopenSeam(Point p1, Point p2, int32_t length, bool atP1, bool atP2);

    os::Canvas& m_canvas;
    uint32_t m_mode = 0;
    bool m_smooth = false;
    // The full width, from 1 to maxLineWidth.
    int32_t m_w = 1;
    // The outline width after clamping; 0 means no outline and selects other pixel rules
    // throughout.
    int32_t m_ow = 0;
    // The core width the brush is built for: a plain line of width 7 with outline 2 has core 3, a
    // smooth line of width 7 has core 6. Never negative, but 0 and 1 occur and are drawn as
    // hairlines.
    int32_t m_cw = 0;
    // The largest extent at which a piece still counts as short and is merged with its neighbours.
    int64_t m_merge = 0;
    bool m_caps = false;
    // The clip rectangle widened by the line's reach. Segments are cut to it rather than to the
    // clip, so the blunt ends that cutting makes stay out of sight.
    Rect m_grown;
    // The plain plots' region, taken once a line.
    PixelRegion m_region;
};

// Derives the state the other methods read, then draws. A count of two takes a shorter route;
// everything else goes through walk, where a single open point draws nothing. The canvas keeps the
// fill value, outline width and line width set here.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::draw(const Point* points, int32_t count, uint32_t width, bool closed,
                                                 uint32_t outlineWidth)
{
    os::Canvas& c = m_canvas;
    if (count <= 0 || !points || !c.isValid())
        return;
    // Width 0 is drawn as 1.
    m_w = int32_t(std::min(width == 0 ? 1u : width, maxLineWidth));
    m_smooth = c.smoothLines() != 0;
    m_mode = c.fillMode();
    // The outline lies inside the width; a smooth band is never wider than its widest
    // profile.
    m_ow = int32_t(std::min(outlineWidth, m_smooth ? LineProfileCache::maxWidth : maxLineWidth));
    // The outline takes at most half the width on each side: width 5 with outline 4 gets outline
    // 2, which leaves a core of 1 and keeps m_cw from going negative.
    if (!m_smooth && 2 * m_ow > m_w)
        m_ow = m_w / 2;
    // Cap and join polygons are filled with the fill colour, so it has to follow the pen.
    c.setFillValue(c.penColour());
    c.setOutlineWidth(m_ow);
    // Stays on while the line is drawn and goes off at the end of draw; a return added in between
    // would leave it on.
    c.setSoftEdges(1);
    c.resetBrushSteps();
    m_cw = m_smooth ? m_w - 1 : m_w - 2 * m_ow;
    // Without an outline the second mask is cleared once for the whole line. With one, each
    // segment and each polygon clears it for itself.
    if (m_smooth && m_cw != 0 && m_mode == 1 && m_ow == 0)
        os::Canvas::zeroMask(c.coverageMask2());
    c.setLineWidth(uint32_t(m_cw));
    const int32_t limit = m_smooth ? 1 : 2;
    // Caps need a core wide enough to round off, and two real ends. One-sided patterns get none.
    m_caps = c.roundCaps() && m_cw > limit && !closed && !c.linePatternOneSided();
    // How far a line's pixels may lie from its path, generously: a plain line of width 6 gives 7,
    // a smooth one 9, a smooth one with outline 2 gives 8.
    const int64_t margin = m_smooth ? (m_ow != 0 ? m_w + m_ow : m_w + 3) : m_w + 1;
    const Rect& clip = c.clipRect();
    m_grown = Rect{int32_t(clip.minX - margin), int32_t(clip.minY - margin), int32_t(clip.maxX + margin),
                   int32_t(clip.maxY + margin)};
    // Width 6 without an outline merges pieces up to 3 pixels in extent; an outline of 2 raises
    // that to 5.
    m_merge = m_ow + m_w / 2;
    // Neither the clip, the bitmap nor the masks change while the line is drawn, and mostly
    // not from one line to the next.
    m_region = keptPixelRegion(c, int32_t(sizeof(typename Store::Pixel)));
    if (count == 2)
        drawTwoPoints(points);
    else
        walk(points, count, closed);
    c.setSoftEdges(0);
}

// One open segment. The clip moves p1 and p2 when it cuts them, and the normal comes from the cut
// segment. A cap is drawn only at an end that still equals the caller's point, since a cut end is
// not an end of the line. Caps come before the segment, as in walk.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::drawTwoPoints(const Point* points)
{
    Point p1 = points[0], p2 = points[1];
    if (!clipSegmentToRect(m_grown, p1, p2) || p1 == p2)
        return;
    const Point n = normalOf(Point{p2.x - p1.x, p2.y - p1.y});
    if (m_caps) {
        if (p1 == points[0])
            cap(p1, n.x, n.y, true);
        if (p2 == points[1])
            cap(p2, n.x, n.y, false);
    }
    segment(p1, p2, n);
}

// Goes through the points with one segment held back: s to e, with direction dir and normal n. It
// is drawn when the next one is known, because a join may move its end and the start of the next.
// Short pieces are merged into the held segment or skipped, as their directions would give
// unsteady normals and joins.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::walk(const Point* points, int32_t count, bool closed)
{
    const int32_t limit = m_smooth ? 1 : 2;
    // The core limit is the same as for caps: 1 when smooth, 2 when plain. A one-sided setting
    // bars joins only while a pattern is in use.
    const bool joins = m_cw > limit && m_canvas.roundJoins() &&
                       (m_canvas.linePatternKind() == 0 || !m_canvas.linePatternOneSided());
    // A closed line starts at its last point, so the closing edge is the first one drawn: points
    // 0, 1, 2 give the edges 2-0, 0-1 and 1-2.
    Point prev = closed ? points[count - 1] : points[0];
    const Point last = points[count - 1];
    bool pending = false;
    Point s, e, dir, n;
    // Draws the held segment with no join or end cap, for when the line leaves the grown clip.
    auto flush = [&] {
        if (pending && !(dir == Point{})) {
            if (!(s == e)) {
                // A held segment that is still short has no normal yet, so it is made here from
                // the merged direction.
                if (isShort(dir))
                    n = normalOf(dir);
                segment(s, e, n);
            }
        }
        pending = false;
    };
    for (int32_t i = closed ? 0 : 1; i < count; ++i) {
        const Point p = points[i];
        // Repeated points have no direction; they are dropped and prev stays.
        if (p == prev)
            continue;
        Point a = prev, b = p;
        // The next piece inside the clip starts afresh, since there is no visible corner to join
        // across the gap.
        if (!clipSegmentToRect(m_grown, a, b) || a == b) {
            flush();
            prev = p;
            continue;
        }
        // A line of width 1 is drawn piece by piece at once. Nothing is ever held, so the code
        // after the loop has nothing to do.
        if (m_w < 2) {
            hairline(a, b);
            prev = p;
            continue;
        }
        const Point d{b.x - a.x, b.y - a.y};
        // The first piece, or the first after a gap. If it is short, the normal stays zero and the
        // start cap waits until merging has made the piece long enough.
        if (!pending) {
            n = Point{};
            if (!isShort(d)) {
                n = normalOf(d);
                // Only an end the clip has not moved away from the line's first point gets the
                // cap.
                if (m_caps && a == points[0])
                    cap(a, n.x, n.y, true);
            }
            pending = true;
            s = a, e = b, dir = d;
            prev = p;
            continue;
        }
        // A short held segment is stretched to the new end and its direction taken from s again.
        // With m_merge 3, (2, 0) followed by (2, 1) becomes (4, 1), which is long enough for a
        // normal and the start cap. No join is made at the vertex passed over.
        if (isShort(dir)) {
            e = b;
            dir = Point{b.x - s.x, b.y - s.y};
            prev = p;
            if (isShort(dir))
                continue;
            n = normalOf(dir);
            if (m_caps && s == points[0])
                cap(s, n.x, n.y, true);
            continue;
        }
        // prev is deliberately left alone: the short piece's end is skipped and the next piece
        // runs from the same vertex. The last point is exempt, or the line would stop short of it.
        if (isShort(d) && i != count - 1)
            continue;
        const Point m = normalOf(d);
        Point start = a;
        // Must come before the held segment is drawn, because it may move that segment's end e and
        // the next one's start.
        if (joins)
            join(prev, s, e, dir, n, start, b, d, m);
        if (!(s == e))
            segment(s, e, n);
        // The new piece becomes the held one, from the start the join left.
        s = start, e = b, dir = d, n = m;
        prev = p;
    }
    if (pending && !(dir == Point{})) {
        // Taken again from the direction, as the last held segment may be short and have no normal
        // yet.
        n = normalOf(dir);
        if (m_caps && e == last)
            cap(e, n.x, n.y, false);
        if (!(s == e))
            segment(s, e, n);
    }
}

// Fills the corner at v between the held segment and the next. Cores under 4 get a cap or a single
// soft pixel; wider ones get a polygon, and e and start are moved to meet it.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::join(Point v, Point& s, Point& e, Point dPrev, Point n, Point& start,
                                                 Point end, Point d, Point m)
{
    // The cross product's sign tells which way the line turns: (10, 0) then (0, 10) gives 100, (0,
    // -10) gives -100. Taken in 64 bits, as the product of two extents can exceed 32.
    const int64_t turn = int64_t(dPrev.x) * d.y - int64_t(dPrev.y) * d.x;
    if (m_cw < 4) {
        if (!m_canvas.linePatternOneSided()) {
            if (m.x == 0) {
                // The two normals point opposite ways here, so the line doubles back and the
                // corner is closed like an end.
                if (m.y == -n.y)
                    cap(e, n.x, n.y, false);
                else if (n.x != 0 && m_smooth)
                    joinDot(e, n.x, m.y, turn < 0);
            } else {
                if (m.x == -n.x)
                    cap(e, n.x, n.y, false);
                else if (n.y != 0 && m_smooth)
                    joinDot(e, m.x, n.y, turn < 0);
            }
        } else if (turn < 0 && int64_t(m.x) + m.y == -(int64_t(n.x) + n.y)) {
            cap(end, n.x, n.y, false);
        }
        return;
    }
    JoinShape shape;
    // Without a shape the corner gets no polygon, and both segments keep their ends.
    if (!wideJoinShape(JoinInput{v, s, e, dPrev, n, start, end, d, m, m_cw, m_smooth, m_grown}, shape))
        return;
    // The segments are drawn later from these points, so they stop where the polygon takes over.
    e = shape.pendingEnd;
    start = shape.nextStart;
    joinPolygon(shape.points, shape.count, shape.negativeTurn, shape.trimmed);
}

// Draws one straight piece: hairline, or brush band and then the pattern strips inside it. p1 and
// p2 must differ, and n must be the normal for the core width.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::segment(Point p1, Point p2, Point n)
{
    // In this case the second mask records the pixels of the current piece alone, so it starts
    // empty for each segment.
    if (m_smooth && m_mode == 1 && m_ow != 0)
        os::Canvas::zeroMask(m_canvas.coverageMask2());
    // Cores of 0 and 1 have no brush to build and no room for strips.
    if (uint32_t(m_cw) < 2) {
        hairline(p1, p2);
        return;
    }
    // Must precede both routes: the stamp cache reads the brush's points on a miss, and the walk
    // stamps them at each position.
    m_canvas.buildBrush(n.x, n.y);
    // Most segments of a frame are stamped: they skip the walks' set-up. Without an
    // outline, modes 1 and 2 only store the brush where nothing is marked, which does not
    // depend on the order of the writes either.
    const bool stamps = !m_smooth && (m_ow != 0 ? m_mode == 1 : m_mode == 1 || m_mode == 2);
    // The walk is the fallback for shapes too large to hold, a missing mask or short memory.
    // stampSegment writes nothing before it returns false, so no pixel is drawn twice.
    if (!(stamps && stampSegment(p1, p2, n)))
        segmentBody(p1, p2);
    // After the band, since the strips are drawn over its pixels.
    strips(p1, p2, n);
}

// Walks the brush along the segment with the pixel rules of the mode. The first writer takes the
// brush's pixels, the second the soft edge or the outline. Modes without a case draw nothing; mode
// 3 has one only when there is no outline.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::segmentBody(Point p1, Point p2)
{
    os::Canvas* c = &m_canvas;
    const uint32_t pen = c->penColour(), outline = c->outlineColour();
    if (m_smooth) {
        // Without an outline the soft edge is blended in the pen colour; with one, in the outline
        // colour.
        if (m_ow == 0) {
            switch (m_mode) {
            case 0:
            case 4:
                return drawSmoothBrushLine(*c, p1, p2, Store_{c, pen, m_region}, Coverage{c, pen, m_region});
            case 1:
            case 2:
                return drawSmoothBrushLine(*c, p1, p2, Stencil{c, pen, m_region}, CoverageOnce{c, pen, m_region});
            case 3:
                return drawSmoothBrushLine(*c, p1, p2, Reopening{c, pen, m_region}, CoverageReopening{c, pen, m_region});
            default:
                return;
            }
        }
        switch (m_mode) {
        case 0:
        case 4:
            return drawSmoothOutlinedBrushLine(*c, p1, p2, Store_{c, pen, m_region}, Coverage{c, outline, m_region});
        case 1:
            // The brush marks what it covers, and the edge may blend over the marks of its own
            // piece but not those of earlier ones.
            return drawSmoothOutlinedBrushLine(*c, p1, p2, Marking{c, pen, m_region}, CoverageReopening{c, outline, m_region});
        case 2:
            return drawSmoothOutlinedBrushLine(*c, p1, p2, Stencil{c, pen, m_region}, CoverageMasked{c, outline, m_region});
        default:
            return;
        }
    }
    if (m_ow == 0) {
        switch (m_mode) {
        case 0:
        case 4:
            return drawBrushLine(*c, p1, p2, Store_{c, pen, m_region});
        case 1:
        case 2:
            return drawBrushLine(*c, p1, p2, Stencil{c, pen, m_region});
        case 3:
            return drawBrushLine(*c, p1, p2, Reopening{c, pen, m_region});
        default:
            return;
        }
    }
    switch (m_mode) {
    case 0:
    case 4:
        return drawOutlinedBrushLine(*c, p1, p2, Store_{c, pen, m_region}, Store_{c, outline, m_region});
    case 1:
        // The brush marks and the outline stays off marked pixels, so the outline of one segment
        // does not cut through the band of another drawn before it.
        return drawOutlinedBrushLine(*c, p1, p2, Marking{c, pen, m_region}, Stencil{c, outline, m_region});
    case 2:
        return drawOutlinedBrushLine(*c, p1, p2, Stencil{c, pen, m_region}, Stencil{c, outline, m_region});
    default:
        return;
    }
}

// A plain segment of the marking mode, or one without an outline of modes 1 and 2, is
// written from its traced shape, a row at a time, as the walk leaves it: with an outline,
// the brush's pixels stored, marked, and claimed where they were not marked, then the
// outline's pixels where nothing is marked; without one, the brush's pixels where nothing
// is marked. The walk writes nothing outside the region, so a shape that lies partly
// outside is written cut to it. False for segments whose shape is not held, which are
// walked.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
inline bool ThickPolyline<Store, Blend, Hairline>::stampSegment(Point p1, Point p2, Point n)
{
    os::Canvas& c = m_canvas;
    const PixelRegion& r = m_region;
    // The stamped modes decide by the marks, so they need the mask; the cache in turn needs a
    // brush with points.
    if (!r.marked || c.brushIsEmpty())
        return false;
    // Part of the key, as the same normal gives a brush in another position when it lies to one
    // side of the path. The one-sided setting counts only with a pattern.
    const bool centred = !(c.linePatternKind() != 0 && c.linePatternOneSided() != 0);
    // The key holds extents, not positions: (10, 5) to (30, 9) and (0, 0) to (20, 4) share one
    // shape.
    const SegmentStamp* stamp =
        c.segmentStamps().find(c, p2.x - p1.x, p2.y - p1.y, n.x, n.y, centred, m_ow);
    if (!stamp)
        return false;
    // Valid until the next find, so the rows are used up within this call.
    const SegmentStampRow* rows = c.segmentStamps().rowsOf(*stamp);
    // In 64 bits, so that a box far outside the region compares correctly before it is cut.
    const int64_t x0 = int64_t(p1.x) + stamp->minX, y0 = int64_t(p1.y) + stamp->minY;
    if (x0 < r.bounds.minX || x0 + stamp->columns > r.bounds.maxX || y0 < r.bounds.minY ||
        y0 + stamp->rows > r.bounds.maxY) [[unlikely]] {
        writeCutStampShape(*stamp, rows, x0, y0);
        // True even when the cut leaves nothing, as the segment is dealt with and must not be
        // walked as well.
        return true;
    }
    writeStampShape(rows, int32_t(x0), int32_t(y0), stamp->columns, stamp->rows);
    return true;
}

// A shape from (x0, y0) on that the region cuts: the columns and rows inside it, as bits
// from the first column inside, written bit by bit.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::writeCutStampShape(const SegmentStamp& stamp, const SegmentStampRow* rows,
                                                                int64_t x0, int64_t y0)
{
    const Rect& bounds = m_region.bounds;
    const int32_t left = int32_t(std::max<int64_t>(x0, bounds.minX));
    const int32_t top = int32_t(std::max<int64_t>(y0, bounds.minY));
    const int32_t right = int32_t(std::min<int64_t>(x0 + stamp.columns, bounds.maxX));
    const int32_t bottom = int32_t(std::min<int64_t>(y0 + stamp.rows, bounds.maxY));
    // Wholly outside. Past this point there is at least one column, which the mask below depends
    // on.
    if (left >= right || top >= bottom)
        return;
    // Columns to drop on the left: with x0 at -5 and the region from 0, skip is 5 and the shape's
    // column 5 becomes bit 0.
    const uint32_t skip = uint32_t(left - x0);
    const int32_t columns = right - left, count = bottom - top;
    // The lowest bits, one per visible column: 3 columns give 111. With 1 to 64 columns the shift
    // stays between 0 and 63.
    const uint64_t visible = ~uint64_t(0) >> (64 - columns);
    rows += top - y0;
    SegmentStampRow cut[SegmentStamp::maxExtent];
    // runFirst and runCount keep their zeros, because the traced run counts from the uncut first
    // column; the writer then goes by the bits.
    for (int32_t i = 0; i < count; ++i) {
        cut[i].brush = rows[i].brush >> skip & visible;
        cut[i].outline = rows[i].outline >> skip & visible;
    }
    writeStampShape(cut, left, top, columns, count);
}

// The rows of a segment shape from (left, top) on, inside the region, through the writes
// of the outline width (see stampSegment).
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
inline void ThickPolyline<Store, Blend, Hairline>::writeStampShape(const SegmentStampRow* rows, int32_t left, int32_t top,
                                                             int32_t columns, int32_t count)
{
    using Pixel = typename Store::Pixel;
    const PixelRegion& r = m_region;
    const Pixel pen = Pixel(m_canvas.penColour()), outline = Pixel(m_canvas.outlineColour());
    // Mask rows are whole words, so every row's bits start at the same place in a word.
    const uint32_t bit = r.bitIndex(left, top), shift = bit & 31, end = shift + uint32_t(columns);
    Pixel* row = r.pixel<Pixel>(left, top);
    if (m_ow == 0) {
        // The brush's pixels go where nothing is marked: the outline's rule, in the pen.
        auto rowOf = [rows](int32_t i) {
            SegmentStampRow unmarked;
            unmarked.outline = rows[i].brush;
            return unmarked;
        };
        // The two-word form relies on little-endian order, where bit 32 of the 64-bit value is bit
        // 0 of the second word.
        if (end <= 32)
            writeStampRows<uint32_t>(r, rowOf, count, bit >> 5, shift, row, pen, pen);
        else if (end <= 64 && std::endian::native == std::endian::little)
            writeStampRows<uint64_t>(r, rowOf, count, bit >> 5, shift, row, pen, pen);
        else
            writeUnmarkedRows(r, rows, count, bit, columns, row, pen);
        return;
    }
    // Told to the region because this route sets mask bits; the route above sets none and skips
    // it.
    noteRegionArea(r, top, top + count - 1, left, left + columns - 1);
    auto rowOf = [rows](int32_t i) -> const SegmentStampRow& { return rows[i]; };
    if (end <= 32)
        writeStampRows<uint32_t>(r, rowOf, count, bit >> 5, shift, row, pen, outline);
    else if (end <= 64 && std::endian::native == std::endian::little)
        writeStampRows<uint64_t>(r, rowOf, count, bit >> 5, shift, row, pen, outline);
    else
        writeWideStampRows(r, rows, count, bit, columns, row, pen, outline);
}

// Draws kind - 1 pattern lines along the segment, spaced evenly across its width. They share the
// canvas's pattern phase, which runs on from strip to strip and segment to segment.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::strips(Point p1, Point p2, Point n)
{
    os::Canvas* c = &m_canvas;
    const int64_t kind = c->linePatternKind();
    // Fewer than two parts leave no strip between them, and a normal under two pixels per part
    // along both axes leaves the strips no room.
    if (kind < 2 || (std::llabs(int64_t(n.x)) < 2 * kind && std::llabs(int64_t(n.y)) < 2 * kind))
        return;
    // A centred brush starts half a normal before the path, a one-sided one on the path itself.
    const Point base = c->linePatternOneSided() ? Point{} : Point{-halfOf(n.x), -halfOf(n.y)};
    const uint32_t colour = c->linePatternColour();
    const Rect& clip = c->clipRect();
    const int32_t reach = m_smooth ? 3 : 0;
    const uint32_t period = c->linePatternPeriod();
    uint32_t& phase = c->linePatternPhase();
    for (int64_t i = 1; i < kind; ++i) {
        // For normal (0, 12), kind 3 and a centred brush, the strips lie at offsets -2 and 2. The
        // product is 64-bit because i is.
        const int32_t ox = int32_t(i * n.x / kind) + base.x, oy = int32_t(i * n.y / kind) + base.y;
        const Point a{p1.x + ox, p1.y + oy}, b{p2.x + ox, p2.y + oy};
        if (std::max(a.x, b.x) < clip.minX - reach || std::min(a.x, b.x) >= clip.maxX + reach ||
            std::max(a.y, b.y) < clip.minY - reach || std::min(a.y, b.y) >= clip.maxY + reach) {
            // A strip the clip hides: its pixels only advance the phase.
            const uint64_t pixels = uint64_t(std::max(std::abs(b.x - a.x), std::abs(b.y - a.y))) + 1;
            phase = period == 0 ? 0 : uint32_t((pixels + phase) % period);
            continue;
        }
        if (m_smooth)
            drawSmoothPatternLine(*c, a, b, CoverageAgreeing{c, colour});
        else
            drawPatternLine(*c, a, b, Agreeing{c, colour, m_region});
    }
}

// Most caps of a frame's narrow lines are dots: they are drawn in place, the others by
// polygonCap.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
inline void ThickPolyline<Store, Blend, Hairline>::cap(Point p, int32_t nx, int32_t ny, bool atStart)
{
    // Done before the size test, so a normal that shortening brings under 3 becomes a dot.
    if (!m_smooth)
        shortenAxisNormal(nx, ny);
    if (std::abs(nx) < 3 && std::abs(ny) < 3) {
        // The unit vector has one non-zero part, along the normal's axis. Start and end pass
        // opposite signs, which puts the dot on opposite sides along the line.
        if (nx == 0)
            capDot(p, 0, atStart ? signOf(ny) : -signOf(ny));
        else
            capDot(p, atStart ? -signOf(nx) : signOf(nx), 0);
        return;
    }
    polygonCap(p, nx, ny, atStart);
}

// The cap polygon of a normal past a dot's (already shortened when not smooth): stamped,
// or filled and outlined.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::polygonCap(Point p, int32_t nx, int32_t ny, bool atStart)
{
    // The stamps hold hard-edged rows, so an outline-free cap under smooth fills has to go to the
    // antialiased fill instead.
    if (!m_smooth && m_mode <= 2 && (m_ow != 0 || !m_canvas.smoothFills()) && stampCap(p, nx, ny, atStart))
        return;
    if (m_smooth && m_mode <= 2 && m_ow != 0 && stampSmoothCap(p, nx, ny, atStart))
        return;
    Point polygon[4];
    roundCapPolygon(p, nx, ny, atStart, polygon);
    if (m_ow == 0) {
        capJoinFill(polygon, 4);
        return;
    }
    // The fill goes first: in the marking mode the outline reads the marks it leaves.
    fillByMode(polygon, 4);
    outlineEdges(polygon, 4, atStart);
}

// A plain cap that lies wholly inside the region is stamped from its traced shape: the same
// polygon spans through the fill mode's writer and the same outline pixels under the
// outline rule as fillByMode and outlineEdges give an outlined cap, or the spans of
// capJoinFill's plain fill when there is no outline. False for any other cap.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
bool ThickPolyline<Store, Blend, Hairline>::stampCap(Point p, int32_t nx, int32_t ny, bool atStart)
{
    os::Canvas& c = m_canvas;
    // Mode 0 stores without looking at the marks, so it alone can do without the mask.
    if (m_mode != 0 && !m_region.marked)
        return false;
    const CapStamp* stamp = c.capStamps().find(nx, ny, atStart, m_ow);
    if (!stamp)
        return false;
    // Unlike segments, caps are not cut to the region; one that crosses its edge takes the polygon
    // route.
    if (!stampFits(p, *stamp))
        return false;
    const uint32_t value = c.fillColour();
    if (m_ow == 0) {
        if (m_mode == 0)
            stampCapShape<RegionStore<Store>>(p, *stamp, value, false);
        else
            stampCapShape<RegionUnmarked<Store>>(p, *stamp, value, false);
        return true;
    }
    // The brush the outline edges leave behind; made first, as a brush that cannot be had
    // sends the cap the general way.
    if (stamp->hasEdge && !setOutlinePenBrush(c, OutlinePenSide{stamp->lastXMajor, stamp->lastSign}))
        return false;
    switch (m_mode) {
    case 0:
        stampCapShape<RegionStore<Store>>(p, *stamp, value, false);
        return true;
    case 1:
        // The same clearing fillByMode does, so that the claims belong to this cap alone.
        os::Canvas::zeroMask(c.coverageMask2());
        markCapShape(p, *stamp, value);
        return true;
    default:
        stampCapShape<RegionUnmarked<Store>>(p, *stamp, value, true);
        return true;
    }
}

// A smooth outlined cap that lies wholly inside the region: the polygon's rows as
// fillByMode fills them, then its outline edges' band pixels from the traced shape, each
// through the outline rule of the fill mode at its coverage, in the order outlineEdges
// paints them. False for any other cap.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
bool ThickPolyline<Store, Blend, Hairline>::stampSmoothCap(Point p, int32_t nx, int32_t ny, bool atStart)
{
    os::Canvas& c = m_canvas;
    // The coverage pixels depend on the canvas's line profile as well as on the normal, so the
    // canvas is passed along.
    const CapStamp* stamp = c.capStamps().findSmooth(c, nx, ny, atStart, m_ow);
    if (!stamp)
        return false;
    if (!stampFits(p, *stamp))
        return false;
    // The polygon's rows go first, because in mode 1 the blends ask which marks are this cap's
    // own.
    fillCapRows(p, *stamp);
    const uint32_t outline = c.outlineColour();
    switch (m_mode) {
    case 0:
        paintCapCoverage<typename Coverage::Fast>(p, *stamp, outline);
        break;
    case 1:
        paintCapCoverage<typename CoverageReopening::Fast>(p, *stamp, outline);
        break;
    default:
        paintCapCoverage<typename CoverageMasked::Fast>(p, *stamp, outline);
        break;
    }
    return true;
}

// The cap polygon's rows of a stamp inside the region through fillByMode's writer, a pixel
// or a span a row as the convex fill hands them to it.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::fillCapRows(Point p, const CapStamp& stamp)
{
    os::Canvas& c = m_canvas;
    const uint32_t value = c.fillColour();
    // A generic lambda, so the one row loop is compiled for each of the three writer types.
    auto rows = [&](auto& writer) {
        for (int32_t i = 0; i <= stamp.maxY - stamp.minY; ++i) {
            // low above high stands for a row the polygon does not reach.
            if (stamp.low[i] > stamp.high[i])
                continue;
            // low and high are inclusive columns relative to the line's end, while span takes an
            // exclusive end, hence the + 1 below.
            const int32_t y = p.y + stamp.minY + i, x1 = p.x + stamp.low[i], x2 = p.x + stamp.high[i];
            if (x1 == x2)
                writer.pixel(x1, y);
            else
                writer.span(x1, x2 + 1, y);
        }
    };
    switch (m_mode) {
    case 0: {
        SolidSpanWriter<Store> writer{c, value};
        rows(writer);
        return;
    }
    case 1: {
        os::Canvas::zeroMask(c.coverageMask2());
        MarkingSpanWriter<Store> writer{c, value};
        rows(writer);
        return;
    }
    case 2: {
        StencilSpanWriter<Store> writer{c, value};
        rows(writer);
        return;
    }
    default:
        return;
    }
}

template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
template <typename Fast>
void ThickPolyline<Store, Blend, Hairline>::paintCapCoverage(Point p, const CapStamp& stamp, uint32_t value)
{
    using Pixel = typename Fast::Pixel;
    // Blends the stamp's soft pixels one by one in their stored order. The order matters, since
    // the same pixel can be met twice and the mode's rule then depends on the first visit.
    const PixelRegion& r = m_region;
    const CapCoverage* pixels = m_canvas.capStamps().coverageOf(stamp);
    // Taken before the loop: the pixel stores could alias the region's fields.
    const int64_t stride = r.stride;
    const int32_t maskWidth = int32_t(r.maskWidth);
    uint8_t* const base = reinterpret_cast<uint8_t*>(r.pixel<Pixel>(p.x, p.y));
    const uint32_t bit = r.bitIndex(p.x, p.y);
    for (uint32_t i = 0; i < stamp.coverageCount; ++i) {
        const CapCoverage& q = pixels[i];
        // Offsets above or left of p are negative; added as uint32_t they wrap round to the right
        // index. From bit 1000 with mask width 64, one row up and two columns right is 1000 - 62 =
        // 938.
        Fast::blendAt(r, reinterpret_cast<Pixel*>(base + q.dy * stride + q.dx * int64_t(sizeof(Pixel))),
                      bit + uint32_t(q.dy * maskWidth + q.dx), p.x + q.dx, p.y + q.dy, value, q.coverage);
    }
}

// The polygon's rows through the region writer of the fill mode (storing, marking, or
// storing where nothing is marked), then the outline.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
template <typename Fill>
void ThickPolyline<Store, Blend, Hairline>::stampCapShape(Point p, const CapStamp& stamp, uint32_t value,
                                                          bool outlineUnmarked)
{
    using Pixel = typename Store::Pixel;
    const PixelRegion& r = m_region;
    const int32_t rows = stamp.maxY - stamp.minY + 1, width = stamp.maxX - stamp.minX + 1;
    const int32_t x0 = p.x + stamp.minX, y0 = p.y + stamp.minY;
    // Decided at compile time: writers that set no mask bits have no area to report.
    if constexpr (Fill::setsBits)
        noteRegionArea(r, y0, y0 + rows - 1, x0, x0 + width - 1);
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t y = y0 + i;
        const int32_t x1 = p.x + stamp.low[i], x2 = p.x + stamp.high[i];
        Fill::writeRun(r, r.pixel<Pixel>(x1, y), r.bitIndex(x1, y), x2 - x1 + 1, value);
    }
    // The outline goes on after the polygon, where nothing is marked (the outline rule of
    // modes 1 and 2), or everywhere.
    const Pixel outline = Pixel(m_canvas.outlineColour());
    // One bit per column of the box. The inverted marks carry ones beyond the box, which this
    // removes.
    const uint64_t columns = ~uint64_t(0) >> (64 - width);
    // A second pass after all the polygon's rows, so the outline lies on top where it ignores the
    // marks and sees the finished marks where it heeds them.
    for (int32_t i = 0; i < rows; ++i) {
        uint64_t bits = stamp.outline[i];
        if (bits == 0)
            continue;
        const int32_t y = y0 + i;
        if (outlineUnmarked)
            bits &= ~regionBits(r.marked, r.bitIndex(x0, y), width) & columns;
        Pixel* row = r.pixel<Pixel>(x0, y);
        for (; bits != 0; bits &= bits - 1)
            row[__builtin_ctzll(bits)] = outline;
    }
}

// The marking mode's cap: its rows as the cache keeps them are written as a segment's, the
// polygon's pixels as the brush and the outline's that the polygon leaves as the outline.
// A row's outline only
// meets mask bits of its own row, so it may follow that row's polygon pixels at once.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::markCapShape(Point p, const CapStamp& stamp, uint32_t value)
{
    using Pixel = typename Store::Pixel;
    // At most 31 bits of shift plus 32 columns make 63, so a cap's row fits two mask words and
    // needs no three-word route.
    static_assert(CapStamp::maxExtent <= 32);
    const PixelRegion& r = m_region;
    const int32_t count = stamp.maxY - stamp.minY + 1, width = stamp.maxX - stamp.minX + 1;
    const int32_t x0 = p.x + stamp.minX, y0 = p.y + stamp.minY;
    noteRegionArea(r, y0, y0 + count - 1, x0, x0 + width - 1);
    const uint32_t bit = r.bitIndex(x0, y0), shift = bit & 31;
    const SegmentStampRow* rows = m_canvas.capStamps().rowsOf(stamp);
    auto rowOf = [rows](int32_t i) -> const SegmentStampRow& { return rows[i]; };
    Pixel* row = r.pixel<Pixel>(x0, y0);
    // The polygon's pixels take the passed fill value, not the pen, though draw has made the two
    // agree.
    const Pixel pen = Pixel(value), outline = Pixel(m_canvas.outlineColour());
    if (shift + uint32_t(width) <= 32)
        writeStampRows<uint32_t>(r, rowOf, count, bit >> 5, shift, row, pen, outline);
    else if (std::endian::native == std::endian::little)
        writeStampRows<uint64_t>(r, rowOf, count, bit >> 5, shift, row, pen, outline);
    else
        stampCapShape<RegionMarking<Store>>(p, stamp, value, true);
}

// The dot's one pixel; smooth lines soften it round about.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
inline void ThickPolyline<Store, Blend, Hairline>::capDot(Point p, int32_t ux, int32_t uy)
{
    os::Canvas& c = m_canvas;
    // (ux, uy) runs across the line, so swapping its parts steps along it. At a start with normal
    // (0, 2) the unit is (0, 1) and the dot lies at p.x - 1; at an end the sign flips and it lies
    // at p.x + 1.
    const Point q{p.x - uy, p.y - ux};
    uint32_t value;
    switch (m_mode) {
    case 0:
        value = m_ow != 0 ? c.outlineColour() : c.penColour();
        Store_::plotAt(m_region, c, q.x, q.y, value);
        break;
    case 1:
    case 2:
        value = c.penColour();
        Stencil::plotAt(m_region, c, q.x, q.y, value);
        break;
    default:
        return;
    }
    // The colour is the one the dot was stored in, so dot and softening match.
    if (m_smooth)
        softenCapDot(q, ux, uy, value);
}

template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::softenCapDot(Point q, int32_t ux, int32_t uy, uint32_t value)
{
    os::Canvas& c = m_canvas;
    // One pixel further out than the dot, in the same direction the dot was moved from the line's
    // end.
    const Point q2{q.x - uy, q.y - ux};
    const CoverageRule soft =
        m_mode == 0 ? plotPixel<Blend> : m_ow != 0 ? blendUnmarked<Blend> : blendOnce<Blend>;
    // For a dot at (10, 5) and unit (0, 1), 127 goes to (10, 4), (10, 6) and (9, 5), and 64 to
    // (10, 3), (10, 7), (9, 4) and (9, 6).
    soft(c, q.x - ux, q.y - uy, value, 127);
    soft(c, q.x + ux, q.y + uy, value, 127);
    soft(c, q.x - 2 * ux, q.y - 2 * uy, value, 64);
    soft(c, q.x + 2 * ux, q.y + 2 * uy, value, 64);
    soft(c, q2.x, q2.y, value, 127);
    soft(c, q2.x - ux, q2.y - uy, value, 64);
    soft(c, q2.x + ux, q2.y + uy, value, 64);
}

template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::joinDot(Point e, int32_t a, int32_t b, bool turn)
{
    os::Canvas& c = m_canvas;
    // The pixel is diagonal to e, on the side the turn selects: a = 2 and b = -2 give (1, -1) for
    // a negative turn and (-1, 1) otherwise.
    const int32_t sx = turn ? signOf(a) : -signOf(a), sy = turn ? signOf(b) : -signOf(b);
    const uint32_t value = m_ow != 0 ? c.outlineColour() : c.penColour();
    switch (m_mode) {
    case 0:
        plotPixel<Blend>(c, e.x + sx, e.y + sy, value, 127);
        return;
    case 1:
    case 2:
        if (m_ow != 0)
            blendUnmarked<Blend>(c, e.x + sx, e.y + sy, value, 127);
        else
            blendOnce<Blend>(c, e.x + sx, e.y + sy, value, 127);
        return;
    default:
        return;
    }
}

// Fills a wide join and outlines its free edges. The polygon's first and last points lie on the
// sides where it meets the two segments, and no outline is drawn from the last point back to the
// first.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::joinPolygon(const Point* p, int32_t n, bool turn, bool trimmed)
{
    if (m_ow == 0) {
        if (m_mode == 3) {
            // The segments of a trimmed join end short of the corner: their reopening
            // rule fills the join too, or the corners of area outlines would be cut.
            ReopeningSpanWriter<Store> writer{m_canvas, m_canvas.fillColour()};
            PolygonScanFill(m_canvas, p, n, writer);
            return;
        }
        capJoinFill(p, n);
        return;
    }
    fillByMode(p, n);
    // Between the fill and the outline on purpose: the seam is found by the marks the fill has
    // just made in the second mask, and the marks cleared here open those pixels to what is drawn
    // next.
    if (m_smooth && m_mode == 1) {
        // Outline 1 gives 2 pixels, outline 4 gives 3.
        const int32_t length = (m_ow + 3) >> 1;
        // Coinciding points have no direction to run along.
        if (!(p[0] == p[1]))
            reopenSeam(p[0], p[1], length, trimmed, p[1] == p[2]);
        if (!(p[n - 2] == p[n - 1]))
            reopenSeam(p[n - 1], p[n - 2], length, trimmed, p[n - 2] == p[n - 3]);
    }
    // A trimmed join leaves out its first and last edge, which border the segments: with 6 points,
    // edges 1-2, 2-3 and 3-4 are drawn. An untrimmed one starts at point 0 and draws 0-1 too.
    if (trimmed)
        outlineEdges(p + 1, n - 2, turn);
    else
        outlineEdges(p, n - 1, turn);
}

// The fill of caps and joins without an outline, and the one that honours the canvas's smooth
// fills. Modes 1 and 2 share the rule of storing where nothing is marked.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::capJoinFill(const Point* p, int32_t n)
{
    os::Canvas& c = m_canvas;
    const uint32_t value = c.fillColour();
    const bool antialiased = c.smoothFills() != 0;
    switch (m_mode) {
    case 0: {
        SolidSpanWriter<Store> writer{c, value};
        // Four-point polygons try the faster convex fill first; when it declines, the general scan
        // fill does the work.
        if (antialiased)
            AntialiasedPolygonScanFill<Blend>(c, p, n, writer);
        else if (n != 4 || !fillConvexQuad(c, p, writer))
            PolygonScanFill(c, p, n, writer);
        return;
    }
    case 1:
    case 2: {
        StencilSpanWriter<Store> writer{c, value};
        if (antialiased)
            AntialiasedPolygonScanFill<Blend>(c, p, n, writer);
        else if (n != 4 || !fillConvexQuad(c, p, writer))
            PolygonScanFill(c, p, n, writer);
        return;
    }
    default:
        return;
    }
}

// The fill of caps and joins that get an outline. Smooth fills are ignored here, unlike in
// capJoinFill, since outlineEdges goes over the rim afterwards.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::fillByMode(const Point* p, int32_t n)
{
    os::Canvas& c = m_canvas;
    const uint32_t value = c.fillColour();
    switch (m_mode) {
    case 0: {
        SolidSpanWriter<Store> writer{c, value};
        if (n != 4 || !fillConvexQuad(c, p, writer))
            PolygonScanFill(c, p, n, writer);
        return;
    }
    case 1: {
        // The claims of the previous piece must go before this polygon makes its own; reopenSeam
        // and the reopening blends read them.
        os::Canvas::zeroMask(c.coverageMask2());
        MarkingSpanWriter<Store> writer{c, value};
        if (n != 4 || !fillConvexQuad(c, p, writer))
            PolygonScanFill(c, p, n, writer);
        return;
    }
    case 2: {
        StencilSpanWriter<Store> writer{c, value};
        if (n != 4 || !fillConvexQuad(c, p, writer))
            PolygonScanFill(c, p, n, writer);
        return;
    }
    default:
        return;
    }
}

// Draws the open path through k points, k - 1 edges at most, in the outline colour. side tells the
// pen on which side of the edge to lie; the smooth edges are centred and do not use it.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::outlineEdges(const Point* p, int32_t k, bool side)
{
    os::Canvas* c = &m_canvas;
    const uint32_t outline = c->outlineColour();
    for (int32_t i = 1; i < k; ++i) {
        if (p[i - 1] == p[i])
            continue;
        if (m_smooth) {
            smoothOutlineEdge(p[i - 1], p[i]);
            continue;
        }
        switch (m_mode) {
        case 0:
            drawOutlinePenEdge(*c, p[i - 1], p[i], side, Store_{c, outline, m_region});
            break;
        case 1:
        case 2:
            drawOutlinePenEdge(*c, p[i - 1], p[i], side, Stencil{c, outline, m_region});
            break;
        default:
            break;
        }
    }
}

// Draws one soft outline edge of width m_ow - 1: outline 3 uses a brush of width 2, outlines 1 and
// 2 a smooth hairline. It replaces the canvas's brush, which segment builds anew before each use.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::smoothOutlineEdge(Point p1, Point p2)
{
    os::Canvas* c = &m_canvas;
    const uint32_t saved = c->lineWidth(), outline = c->outlineColour();
    const int32_t width = m_ow != 0 ? m_ow - 1 : 0;
    c->setLineWidth(uint32_t(width));
    if (width > 1) {
        int32_t nx, ny;
        lineNormalOffset(width, p2.x - p1.x, p2.y - p1.y, nx, ny);
        c->buildBrush(nx, ny);
        switch (m_mode) {
        case 0:
            drawSmoothBrushLine(*c, p1, p2, Store_{c, outline, m_region}, Coverage{c, outline, m_region});
            break;
        case 1:
            drawSmoothBrushLine(*c, p1, p2, Reopening{c, outline, m_region}, CoverageReopening{c, outline, m_region});
            break;
        case 2:
            drawSmoothBrushLine(*c, p1, p2, Stencil{c, outline, m_region}, CoverageMasked{c, outline, m_region});
            break;
        default:
            break;
        }
    } else {
        switch (m_mode) {
        case 0:
            drawSmoothHairline(*c, p1, p2, Coverage{c, outline, m_region});
            break;
        case 1:
            drawSmoothHairline(*c, p1, p2, CoverageReopening{c, outline, m_region});
            break;
        case 2:
            drawSmoothHairline(*c, p1, p2, CoverageMasked{c, outline, m_region});
            break;
        default:
            break;
        }
    }
    // The segments that follow rely on the core width, so every path has to come through here.
    c->setLineWidth(saved);
}

// Clears first-mask marks in a short run from one or both ends of an edge, where the second mask
// shows the pixel to be the current polygon's own. Marks of earlier pieces stay.
template <typename Store, typename Blend, void (os::Canvas::*Hairline)(Point, Point)>
void ThickPolyline<Store, Blend, Hairline>::reopenSeam(Point p1, Point p2, int32_t length, bool atP1, bool atP2)
{
    os::Canvas& c = m_canvas;
    const int64_t dx = int64_t(p2.x) - p1.x, dy = int64_t(p2.y) - p1.y;
    // The run follows the longer axis only and does not slope with the edge: from (4, 7) toward
    // (20, 9) with length 3 it visits (4, 7), (5, 7) and (6, 7).
    const bool alongX = std::llabs(dy) < std::llabs(dx);
    auto run = [&](Point from, int32_t step) {
        for (int32_t i = 0; i < length; ++i) {
            const int32_t x = alongX ? from.x + i * step : from.x, y = alongX ? from.y : from.y + i * step;
            // The clip test comes first, as the run may leave the area the masks cover.
            if (c.inClip(x, y) && c.coverageMask2().isSet(x, y))
                c.coverageMask1().clear(x, y);
        }
    };
    const int32_t toward = alongX ? (dx > 0 ? 1 : -1) : (dy > 0 ? 1 : -1);
    if (atP1)
        run(p1, toward);
    // From the far end the run goes back toward p1, so both runs stay on the edge's own side.
    if (atP2)
        run(p2, -toward);
}

}  // namespace

}  // namespace gfx

namespace os {

// Draws with the pen and outline colours already set on the canvas; callers set them first. A
// canvas of another format is left alone.
void Canvas::drawPolyline32(const Point* points, int32_t count, uint32_t width, bool closed, uint32_t outlineWidth)
{
    if (format() == format32)
        gfx::ThickPolyline<gfx::Format32, gfx::Format32, &Canvas::drawHairline32>(*this).draw(points, count, width,
                                                                                           closed, outlineWidth);
}

void Canvas::drawPolyline565(const Point* points, int32_t count, uint32_t width, bool closed, uint32_t outlineWidth)
{
    if (format() == format565)
        gfx::ThickPolyline<gfx::Format565, gfx::Format565, &Canvas::drawHairline565>(*this).draw(points, count, width,
                                                                                              closed, outlineWidth);
}

void Canvas::drawPolyline555(const Point* points, int32_t count, uint32_t width, bool closed, uint32_t outlineWidth)
{
    if (format() == format555)
        gfx::ThickPolyline<gfx::Format565, gfx::Format555, &Canvas::drawHairline555>(*this).draw(points, count, width,
                                                                                              closed, outlineWidth);
}

namespace {

void drawPolylineByFormat(Canvas& canvas, const Point* points, int32_t count, uint32_t width, bool closed,
                          uint32_t outlineWidth)
{
    switch (canvas.format()) {
    case format32:
        canvas.drawPolyline32(points, count, width, closed, outlineWidth);
        break;
    case format565:
        canvas.drawPolyline565(points, count, width, closed, outlineWidth);
        break;
    case format555:
        canvas.drawPolyline555(points, count, width, closed, outlineWidth);
        break;
    default:
        break;
    }
}

}  // namespace

void Canvas::drawPolyline(const Point* points, int32_t count, uint32_t colour, uint32_t width, bool closed)
{
    // Converted to the canvas's pixel format up front, since the drawing code stores the pen as it
    // stands. It remains the canvas's pen afterwards.
    m_penColour = convertColour(colour);
    drawPolylineByFormat(*this, points, count, width, closed, 0);
}

void Canvas::drawPolylineOutlined(const Point* points, int32_t count, uint32_t colour, uint32_t outline,
                                  uint32_t width, uint32_t outlineWidth, bool closed)
{
    m_penColour = convertColour(colour);
    m_outlineColour = convertColour(outline);
    drawPolylineByFormat(*this, points, count, width, closed, outlineWidth);
}

void Canvas::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, uint32_t width)
{
    const Point points[2] = {{x1, y1}, {x2, y2}};
    // Two points and not closed, so the line takes the short route of drawTwoPoints.
    drawPolyline(points, 2, colour, width, false);
}

}  // namespace os
