/*
 * Turns a layered route into the polylines drawn on the map, cut to the view and split where the
 * traffic class changes, and sums its length into sections by class. buildLines looks for steps
 * that meet the view at a coarse level, refines them and hands the cursor to LineWalk, which
 * writes points until the walk leaves the view or the route; the two take turns until the route
 * ends. Classes come from nodeTrafficClass, and LineWalk smooths them over runs of short steps.
 * The smoothing state lives in the route's m_histogram, which buildLines must reset before a walk.
 */
#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/OnlineDataLayer.h"
#include "map/StyledPolyline.h"
#include "map/layered/LayeredRoute.h"
#include "map/layered/RoutePointRun.h"
#include "os/core/FastMath.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace layeredlines {

// The pool reservation of a layered route line: its length is not known ahead.
constexpr uint32_t unboundedPoints = 0xFFFFFFFF;
// A run that reached the route's end.
constexpr uint32_t routeEnd = 0xFFFFFFFE;
// With 5 metres to a pixel this gives a minimum section of 200 metres and, at half of that, a
// smoothing threshold of 100 metres.
constexpr int32_t minimumSectionPixels = 40;

bool meets(RouteStep& step, const gfx::Rect& rect)
{
    // The box is already widened by the step's precision, so a coarse step whose finer shape may
    // reach into the view is not passed over.
    return gfx::Rect::intersectsInclusive(step.box(), rect);
}

// The sign of the height change along the step: -1, 0 or 1.
int32_t heightSign(RouteStep& step)
{
    const os::Vector<gfx::MapPoint>& p = step.points();
    if (p.empty())
        return 0;
    // The points lie in travel order, so 1 means climbing in the direction of travel.
    const int32_t d = p[p.size() - 1].z - p[0].z;
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// Climbs the parent links from step; a step counts as within itself, and a null step is within
// nothing.
bool within(const RouteStep* step, const RouteStep* ancestor)
{
    for (const RouteStep* s = step; s; s = s->parent)
        if (s == ancestor)
            return true;
    return false;
}

uint32_t histogramSlot(int8_t trafficClass)
{
    // Classes -1 to 5 take slots 0 to 6. Other values share slot 0 with -1, which keeps the index
    // inside the seven counters that runClass reads.
    return trafficClass < -1 || trafficClass > 5 ? 0 : uint32_t(trafficClass + 1);
}

// One drawing pass of buildLines.
class LineWalk {
public:
    LineWalk(route::RouteLines& lines, const gfx::Rect& rect, OnlineDataLayer* traffic, TrafficHistogram& histogram,
        bool tilted)
        : m_lines(lines)
        , m_rect(rect)
        , m_traffic(traffic)
        , m_histogram(histogram)
        , m_tilted(tilted)
    {
    }

    // Draws from the cursor's point while its steps meet the view, leaving out the runs of
    // segments that do not (each line keeps the segments by which it enters and leaves);
    // false once the walk has left the route.
    bool build(RouteCursor& at)
    {
        int32_t sign = m_tilted ? heightSign(*at.step()) : 0;
        int8_t lineClass = m_traffic ? runClass(at, sign, -1) : -1;
        gfx::MapPoint previous = at.point();
        bool open = false;
        while (true) {
            // nextPoint passes over a joint's double point, so p may already be the first point of
            // the next step while the segment that ends in it still belongs to this one. The
            // segment is therefore written before the class of the new step is looked at.
            RouteStep* was = at.step();
            at.nextPoint();
            if (!at.onPoint()) {
                if (open)
                    end();
                return false;
            }
            const gfx::MapPoint p = at.point();
            const bool inside = segmentMeets(previous, p);
            if (open && inside) {
                m_run->write(p);
            } else if (open) {
                // The line left the view with the segment before.
                end();
                open = false;
            } else if (inside) {
                start(lineClass);
                m_run->write(previous);
                m_run->write(p);
                open = true;
            }
            previous = p;
            if (at.step() == was)
                continue;
            if (!meets(*at.step(), m_rect)) {
                if (open)
                    end();
                // The cursor stays on the first step outside the view, from where buildLines
                // searches on at the coarse level instead of point by point.
                return true;
            }
            const int32_t nextSign = m_tilted ? heightSign(*at.step()) : 0;
            const int8_t nextClass = m_traffic ? runClass(at, nextSign, lineClass) : -1;
            if (nextClass != lineClass || nextSign != sign) {
                lineClass = nextClass;
                sign = nextSign;
                if (open) {
                    // The joint p is the last point of the old line and the first of the new one,
                    // so that no gap shows where the class changes.
                    end();
                    start(lineClass);
                    m_run->write(p);
                }
            }
        }
    }

private:
    void start(int8_t trafficClass)
    {
        m_run.emplace(m_lines.pools(), unboundedPoints);
        m_line = new StyledPolyline;
        // Class -1 is stored as 255.
        m_line->styleByte = uint8_t(trafficClass);
    }

    // Closes the open line. The range takes its first index and count from the run, so the run is
    // reset last.
    void end()
    {
        m_run->finish();
        m_line->range = new (m_lines.pools()) StyledPolyline::PointRange(m_lines.pools());
        m_line->range->mapIndex = int32_t(m_run->first());
        m_line->range->count = m_run->written();
        m_lines.append(m_line);
        m_line = nullptr;
        m_run.reset();
    }

    // The closed boxes of the segment and the view meet; a tilted view tests the points
    // lifted by their height (the third word), as it draws them.
    bool segmentMeets(const gfx::MapPoint& a, const gfx::MapPoint& b) const
    {
        // The sum is made in 64 bits so that adding the height cannot overflow.
        const int64_t ya = m_tilted ? int64_t(a.y) + a.z : a.y;
        const int64_t yb = m_tilted ? int64_t(b.y) + b.z : b.y;
        return std::min(a.x, b.x) <= m_rect.maxX && std::max(a.x, b.x) >= m_rect.minX
            && std::min(ya, yb) <= m_rect.maxY && std::max(ya, yb) >= m_rect.minY;
    }

    // The class a step is drawn with: its own, or with a minimum section length the class
    // that holds most of the run of short steps it belongs to.
    int8_t runClass(const RouteCursor& at, int32_t sign, int8_t current)
    {
        RouteStep& step = *at.step();
        const int8_t own = nodeTrafficClass(m_traffic, at);
        const uint32_t threshold = m_histogram.threshold;
        if (threshold == 0)
            return own;
        const uint32_t key = elementKey(step.element, step.forward);
        RouteCursor walk(at);
        // A long step keeps its own class. The key of its visible successor goes into runEnd, so a
        // short successor opens a new run instead of inheriting this class.
        if (step.record().length >= threshold) {
            walk.nextNode();
            m_histogram.runEnd = walk.onNode() && meets(*walk.step(), m_rect)
                ? elementKey(walk.step()->element, walk.step()->forward)
                : key;
            return own;
        }
        // A run decided at an earlier step still covers this one until the step in runEnd is
        // reached; returning current keeps the line whole.
        if (m_histogram.runEnd != TrafficHistogram::none) {
            if (m_histogram.runEnd != key)
                return current;
            m_histogram.runEnd = TrafficHistogram::none;
        }
        m_histogram.counters[histogramSlot(own)] += step.record().length;
        m_histogram.accumulated += step.record().length;
        // Looks ahead with a copy of the cursor. With a threshold of 100 and short steps of 30
        // (class 2), 50 (class 4) and 40 (class 2) metres, the sum reaches 120: class 2 holds 70
        // metres against 50 and wins, and the fourth step becomes runEnd.
        if (meets(step, m_rect)) {
            while (true) {
                walk.nextNode();
                if (!walk.onNode()) {
                    m_histogram.runEnd = routeEnd;
                    break;
                }
                RouteStep& next = *walk.step();
                const uint32_t nextKey = elementKey(next.element, next.forward);
                if (m_histogram.accumulated >= threshold || !meets(next, m_rect) || next.record().length >= threshold
                    || (m_tilted && heightSign(next) != sign)) {
                    m_histogram.runEnd = nextKey;
                    break;
                }
                const int8_t c = nodeTrafficClass(m_traffic, walk);
                m_histogram.counters[histogramSlot(c)] += next.record().length;
                m_histogram.accumulated += next.record().length;
            }
        }
        // A later slot must hold strictly more, so a tie goes to the lower class; if no length was
        // counted, current stays.
        int8_t best = current;
        uint32_t most = 0;
        for (uint32_t i = 0; i < 7; ++i) {
            if (m_histogram.counters[i] > most) {
                most = m_histogram.counters[i];
                best = int8_t(int32_t(i) - 1);
            }
        }
        m_histogram.clear();
        return best;
    }

    route::RouteLines& m_lines;
    gfx::Rect m_rect;
    OnlineDataLayer* m_traffic;
    TrafficHistogram& m_histogram;
    bool m_tilted;
    os::RefPtr<StyledPolyline> m_line;
    // Holds a run just while a line is open, as m_line holds its line.
    std::optional<RoutePointRun> m_run;
};

}  // namespace layeredlines

// Gives -1 where there is no class to show. A reported state decides first, then a reported time;
// without either, a step coarser than the finest level is searched part by part.
int8_t nodeTrafficClass(OnlineDataLayer* traffic, const RouteCursor& at)
{
    if (!traffic || !at.onNode())
        return -1;
    RouteStep& step = *at.step();
    const uint32_t key = elementKey(step.element, step.forward);
    uint32_t level = 3;
    uint32_t b = 1;
    uint32_t c = 1;
    if (traffic->elementState(key, level, b, c) != OnlineDataLayer::stateNone)
        return int8_t(level);
    uint32_t value = 0;
    if (!traffic->elementTime(key, value)) {
        if (at.level >= LayeredRoute::finestLevel)
            return -1;
        RouteCursor fine(at);
        fine.setLevel(LayeredRoute::finestLevel, false);
        // The walk ends when the cursor leaves the step. One part with a state is enough to give
        // the whole step class 3, whatever level that part reports.
        for (; fine.onNode() && layeredlines::within(fine.step(), &step); fine.nextNode()) {
            const RouteStep& part = *fine.step();
            uint32_t l = 3;
            uint32_t pb = 1;
            uint32_t pc = 1;
            if (traffic->elementState(elementKey(part.element, part.forward), l, pb, pc) != OnlineDataLayer::stateNone)
                return 3;
        }
        return -1;
    }
    // A reported time equal to the step's own, or one the traffic layer does not accept, yields no
    // class.
    const uint32_t cost = step.record().time;
    int8_t accepted = -1;
    if (value == cost || !traffic->acceptsValue(value, cost, accepted))
        return -1;
    return accepted;
}

// Returns the number of lines, 0 if the route's bounds miss the view. first and last keep their
// old values when the route's cursor is not on a point.
uint32_t LayeredRoute::buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
    route::RouteLines& lines, OnlineDataLayer* traffic)
{
    lines.clear();
    const gfx::Rect rect = layeredroute::viewRectWithMargin(view);
    RouteCursor& at = begin();
    if (at.onPoint()) {
        first = at.point();
        RouteCursor end(at);
        // Stepping back from the sentinel lands on the very last point of the route, not on the
        // last but one as between two steps.
        end.place(m_path->sentinel(), 0);
        end.previousPoint();
        last = end.onPoint() ? end.point() : first;
    }
    if (traffic)
        startCurrentLine(rect, traffic, lines);
    if (!gfx::Rect::intersectsInclusive(bounds(), rect)) {
        // Also drops the line that startCurrentLine may have added.
        lines.clear();
        return 0;
    }

    const bool tilted = view.tilt() != MapPainterView::topDownTilt && !view.isCoarseLevel(view.levelIndex());
    const uint32_t unitBits = os::highestBit(uint32_t(std::max(1, view.pixelsToMapUnits(1))));
    // As in RouteStep::box(), precision n stands for 2^(31 - n) map units, so the detail falls as
    // a pixel covers more units: unitBits 11 gives detail 20.
    const uint8_t detail = tilted ? uint8_t(finestLevel) : uint8_t(unitBits >= 31 ? 0 : 31 - unitBits);
    uint32_t minimumSection = 0;
    if (!tilted && traffic)
        minimumSection = uint32_t(float(view.pixelsToMapUnits(layeredlines::minimumSectionPixels))
            * MapMetrics::metresPerMapUnit);
    m_histogram.clear();
    // A threshold of 0 turns the smoothing off, as in a tilted view or without traffic.
    m_histogram.threshold = minimumSection / 2;
    m_histogram.runEnd = TrafficHistogram::none;

    layeredlines::LineWalk walk(lines, rect, traffic, m_histogram, tilted);
    RouteCursor c(at);
    while (c.onNode()) {
        // Into the view at the coarsest level, then down to the detail the view asks for.
        c.level = 0;
        c.position = 0;
        // enterChild goes to the first half, which is then tested against the view itself; if it
        // misses, nextNode goes on to the second half. With level and position at 0 these moves do
        // not descend by themselves.
        while (c.onNode()) {
            while (c.onNode() && !layeredlines::meets(*c.step(), rect))
                c.nextNode();
            if (!c.onNode())
                break;
            RouteStep& s = *c.step();
            const bool coarse = s.record().precision < detail
                || (minimumSection != 0 && s.record().length >= minimumSection);
            if (!coarse || !c.enterChild(0))
                break;
        }
        if (!c.onNode())
            break;
        // From here the cursor's own moves halve steps that are less precise than level or longer
        // than position.
        c.level = detail;
        c.position = minimumSection;
        // Either step may be the finer one, so both directions are tested.
        if (layeredlines::within(at.step(), c.step()) || layeredlines::within(c.step(), at.step())) {
            // The vehicle is on this step: draw from its position.
            const uint32_t index = at.pointIndex();
            RouteStep* onStep = at.step();
            c.place(onStep, index);
        } else if (tilted) {
            c.setLevel(finestLevel, false);
        }
        if (!c.onPoint() || !walk.build(c))
            break;
    }
    return lines.size();
}

// Adds a line with a style but no points when the class at the start differs from that of the
// cursor's step, or when that step is out of view and the start has a class. It must run before
// the walk so that this line comes first in the list.
void LayeredRoute::startCurrentLine(const gfx::Rect& rect, OnlineDataLayer* traffic, route::RouteLines& lines)
{
    if (m_passed == 0 || !begin().onNode())
        return;
    uint32_t level = 3;
    uint32_t b = 1;
    uint32_t c = 1;
    const uint32_t state = traffic->elementState(m_start.objectId, level, b, c);
    const int8_t startClass = state == OnlineDataLayer::stateNone ? int8_t(-1) : int8_t(level);
    const int8_t beginClass = nodeTrafficClass(traffic, begin());
    const bool beginVisible = gfx::Rect::intersectsInclusive(begin().step()->box(), rect);
    if (startClass != beginClass || (!beginVisible && startClass != -1)) {
        os::RefPtr<StyledPolyline> line(new StyledPolyline);
        line->styleByte = uint8_t(startClass);
        lines.append(line);
    }
}

// Joins neighbouring steps of equal class: 100 and 50 metres of class 2, then 70 of class -1, give
// sections of 150 and 70 and a total of 220. The cursor's step counts in full, wherever on it the
// cursor stands.
uint32_t LayeredRoute::jamSections(uint32_t maximumLength, std::vector<route::JamSection>& sections,
    OnlineDataLayer* traffic)
{
    sections.clear();
    RouteCursor c(begin());
    // Serves as a length limit: longer steps are halved as far as they can be, and 0 sets no
    // limit. Level 0 leaves precision out of it.
    c.position = maximumLength;
    c.setLevel(0, true);
    uint32_t total = 0;
    route::JamSection section;
    bool any = false;
    for (; c.onNode(); c.nextNode()) {
        const int8_t cls = traffic ? nodeTrafficClass(traffic, c) : int8_t(-1);
        const uint32_t length = c.step()->record().length;
        if (any && cls != section.trafficClass) {
            sections.push_back(section);
            section = route::JamSection();
        }
        section.trafficClass = cls;
        section.length += length;
        total += length;
        any = true;
    }
    if (any)
        sections.push_back(section);
    return total;
}
