/*
 * Walks a layered route's path with cursors and turns it into sequences of points, road elements
 * and guidance items. Distances count towards the destination, so they fall as a forward walk goes
 * on and grow as a backward one does. Guidance describes the junction at the start of an element,
 * folds nearby junctions that turn the same way into one, and builds a manoeuvre whose path and
 * exit are point iterators again. The junction descriptions, with their merge marks and summed
 * angles, are stored in the route's steps, so one iterator sees what an earlier one merged. The
 * view iterator runs the same machinery from the destination backwards and skips stretches outside
 * the rectangle.
 */
#include "map/layered/LayeredRouteIterators.h"

#include "map/layered/CachedMapLayer.h"
#include "map/layered/DirectedMapLayer.h"
#include "map/layered/JunctionAnalyser.h"
#include "map/layered/LayerLinkGraph.h"
#include "map/layered/LayeredRoute.h"

#include <cmath>
#include <cstdlib>


namespace layeredroute {

uint32_t keyOf(const RouteStep& step)
{
    return elementKey(step.element, step.forward);
}

float stepLength(RouteStep& step)
{
    return float(step.record().length);
}

// Works for a step of whatever level the cursor stands on, so the same test serves for skipping
// coarse stretches and for checking single elements.
bool meets(RouteStep& step, const gfx::Rect& rect)
{
    return gfx::Rect::intersectsInclusive(step.box(), rect);
}

// The links of the route after a junction, read from a cursor walking on from it.
class CursorLinkSource final : public layered::RouteLinkSource {
public:
    explicit CursorLinkSource(const RouteCursor& at)
        : m_cursor(at)
    {
    }

    // The cursor only moves forward and keeps its place between calls, so keys must be asked for
    // in route order. After a match it rests on the link just returned, and asking for that link
    // next succeeds at once. A key not found within maxWalk nodes gives false and leaves the
    // cursor beyond the nodes searched.
    bool linkAfter(uint32_t key, uint32_t& next) override
    {
        // The analysis asks for the links of the ring it walks, never far from here.
        for (uint32_t walked = 0; m_cursor.onNode() && walked < maxWalk; ++walked) {
            if (keyOf(*m_cursor.step()) == key) {
                m_cursor.nextNode();
                if (!m_cursor.onNode())
                    return false;
                next = keyOf(*m_cursor.step());
                return true;
            }
            m_cursor.nextNode();
        }
        return false;
    }

private:
    static constexpr uint32_t maxWalk = 256;
    RouteCursor m_cursor;
};

}  // namespace layeredroute

using layeredroute::keyOf;
using layeredroute::stepLength;

// The graph is built on the directed layer and the analyser on the graph, so the members must stay
// declared in this order: they are constructed top down and destroyed bottom up.
struct GuidanceContext {
    explicit GuidanceContext(MapLayer& layer)
        : directed(layer)
        , graph(directed)
        , analyser(graph)
    {
    }

    DirectedMapLayer directed;
    LayerLinkGraph graph;
    layered::JunctionAnalyser analyser;
};

RoutePointIterator::RoutePointIterator(std::shared_ptr<LayeredRouteData> data, const RouteCursor& cursor, float remaining,
    uint8_t optionByte, int32_t limit)
    : m_data(std::move(data))
    , m_layer(m_data->layer)
    , m_cursor(cursor)
    , m_remaining(remaining)
    , m_optionByte(optionByte)
    , m_limit(limit)
{
    m_cursor.setLevel(LayeredRoute::finestLevel, true);
    build();
}

RoutePointIterator::RoutePointIterator(const RoutePointIterator& other)
    : route::Iterator<route::RoutePoint>()
    , m_data(other.m_data)
    , m_layer(other.m_layer)
    , m_cursor(other.m_cursor)
    , m_point(other.m_point)
    , m_remaining(other.m_remaining)
    , m_optionByte(other.m_optionByte)
    , m_limit(other.m_limit)
{
}

RoutePointIterator::~RoutePointIterator()
{
    // The body runs before the members are destroyed, so the cursor lets go of its place while
    // m_data still keeps the path alive.
    m_cursor = RouteCursor();
}

const route::RoutePoint* RoutePointIterator::current() const
{
    // A limit of zero still shows a point, so a limit of n gives up to n + 1 points: with 2,
    // points appear at 2, 1 and 0, and the iterator ends at -1.
    return m_cursor.onPoint() && m_limit >= 0 ? &m_point : nullptr;
}

void RoutePointIterator::next()
{
    if (!current())
        return;
    --m_limit;
    // Uses the section length of the point being left, so it has to come before build replaces
    // m_point.
    m_remaining -= m_point.sectionLength;
    m_cursor.nextPoint();
    build();
}

void RoutePointIterator::build()
{
    if (!m_cursor.onPoint())
        return;
    RouteStep& step = *m_cursor.step();
    // Rounds to a whole number at the first point of each element, 120.6 becoming 121, so that
    // point distances agree with those of guidance items, which testNode rounds in the same way.
    if (m_cursor.pointIndex() == 0)
        m_remaining = std::floor(m_remaining + 0.5f);
    const LayerElement& record = step.record();
    // An element id equal to the element count marks a piece that is not in the layer. It has no
    // details to read, so its names stay empty and its kind and speed stay 0.
    const bool virtualPiece = step.element == m_layer->elementCount();
    os::String name;
    os::String second;
    uint32_t kind = 0;
    uint32_t speed = 0;
    if (!virtualPiece) {
        const ElementDetails& details = step.details();
        name = details.name2;
        second = details.name1;
        // Takes bits 3 to 5 of the attribute: 0x2B shifted right by 3 is 5, and the mask keeps 5.
        kind = ((record.attribute & 0xFFFF) >> 3) & 7;
        speed = details.speed;
    }
    const float toNext = m_cursor.distanceToNext();
    uint32_t flags = route::RoutePoint::isRoadPointFlag | (speed & 0xFF);
    if (m_optionByte)
        flags |= route::RoutePoint::uTurnRightFlag;
    m_point = route::RoutePoint(m_cursor.point(), keyOf(step), name, second, flags, kind, 0, toNext, m_remaining, record.time);
}

RouteElementIterator::RouteElementIterator(std::shared_ptr<LayeredRouteData> data, const RouteCursor& cursor, bool backward)
    : m_data(std::move(data))
    , m_layer(m_data->layer)
    , m_cursor(cursor)
    , m_backward(backward)
{
    m_cursor.setLevel(LayeredRoute::finestLevel, false);
    build();
}

RouteElementIterator::RouteElementIterator(const RouteElementIterator& other)
    : route::Iterator<route::RoadObjects>()
    , m_data(other.m_data)
    , m_layer(other.m_layer)
    , m_cursor(other.m_cursor)
    , m_backward(other.m_backward)
    , m_valid(other.m_valid)
    , m_item(other.m_item)
{
}

RouteElementIterator::~RouteElementIterator()
{
    m_cursor = RouteCursor();
}

const route::RoadObjects* RouteElementIterator::current() const
{
    return m_valid ? &m_item : nullptr;
}

void RouteElementIterator::next()
{
    if (!m_valid)
        return;
    if (m_backward)
        m_cursor.previousNode();
    else
        m_cursor.nextNode();
    build();
}

void RouteElementIterator::build()
{
    m_valid = m_cursor.onNode();
    if (!m_valid)
        return;
    RouteStep& step = *m_cursor.step();
    const LayerElement& record = step.record();
    uint32_t start = m_layer->startNode(record);
    uint32_t end = record.endNode;
    // The record holds its nodes in stored direction; swapping them puts the ids in the order of
    // travel, matching the direction bit in the key.
    if (step.forward == 0)
        std::swap(start, end);
    m_item.ids[0] = keyOf(step);
    m_item.ids[1] = start;
    m_item.ids[2] = end;
}

RouteMergedIterator::RouteMergedIterator(route::IteratorPtr<route::RoutePoint> points, route::IteratorPtr<route::RoutePoint> items)
    : m_points(std::move(points))
    , m_items(std::move(items))
{
}

// Merges two sequences that both run towards the destination, so the larger distance comes first.
// At equal distance the item takes the point's place: points at 500 and 300 with an item at 300
// give the point at 500, then the item. The points decide the end, so items left over after the
// last point are not shown.
const route::RoutePoint* RouteMergedIterator::current() const
{
    const route::RoutePoint* point = m_points ? m_points->current() : nullptr;
    const route::RoutePoint* item = m_items ? m_items->current() : nullptr;
    if (!item)
        return point;
    if (!point)
        return nullptr;
    if (point->routeDistance > item->routeDistance)
        return point;
    // The item belongs to its own iterator and is const here, so a copy is kept to carry the
    // section length of the point it replaces. The returned pointer stays the same from item to
    // item, and its content changes with the position.
    if (!m_spareBuilt || m_spare.routeDistance != item->routeDistance) {
        m_spare = *item;
        m_spareBuilt = true;
    }
    m_spare.sectionLength = point->sectionLength;
    return &m_spare;
}

void RouteMergedIterator::next()
{
    const route::RoutePoint* point = m_points ? m_points->current() : nullptr;
    const route::RoutePoint* item = m_items ? m_items->current() : nullptr;
    if (point && item) {
        // Must make the same comparison as current: when the item was shown, both sequences
        // advance, otherwise the replaced point would appear after it.
        const bool pointFirst = point->routeDistance > item->routeDistance;
        m_points->next();
        if (!pointFirst)
            m_items->next();
    } else if (point) {
        m_points->next();
    }
}

// Clones both sources, since sharing them would make a step of the copy move the original too. A
// null source stays null.
route::Iterator<route::RoutePoint>* RouteMergedIterator::clone() const
{
    auto* copy = new RouteMergedIterator(m_points ? route::IteratorPtr<route::RoutePoint>(m_points->clone()) : m_points,
        m_items ? route::IteratorPtr<route::RoutePoint>(m_items->clone()) : m_items);
    copy->m_spare = m_spare;
    copy->m_spareBuilt = m_spareBuilt;
    return copy;
}

bool isItemWorthy(const layered::JunctionInfo& info)
{
    if (info.merged)
        return false;
    if (!info.otherRoads && !info.nameChanges && !info.entersRoundabout)
        return false;
    // The manoeuvre built at the roundabout's entry already runs to its exit, so junctions inside
    // and at the exit give no item of their own.
    if (info.withinRoundabout || info.leavesRoundabout)
        return false;
    // Going straight on at a classified junction needs no instruction below 60 degrees: 59 is
    // dropped and 60 is kept, to either side.
    if (info.classified && std::abs(info.turnAngle) < 60 && info.side == layered::JunctionInfo::straight)
        return false;
    return true;
}

uint32_t packAngles(const std::vector<int32_t>& degrees)
{
    route::OtherAngles angles;
    for (int32_t d : degrees)
        angles.add(float(d));
    return angles.packed();
}

// Angles are stored halved so that a full circle fits in a byte, and 0xFF marks a free slot. A
// stored 45 comes back as 90.
std::vector<int32_t> unpackAngles(const uint8_t halved[4])
{
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < 4; ++i)
        if (halved[i] != 0xFF)
            out.push_back(int32_t(halved[i]) * 2);
    return out;
}

// With find false the iterator is left unpositioned, so that a derived class can first set the
// members its own search needs and then call findFirst.
GuidanceItemIterator::GuidanceItemIterator(std::shared_ptr<LayeredRouteData> data, const RouteCursor& cursor, float remaining,
    uint8_t optionByte, Direction direction, bool seek, bool extend, float extension, bool find)
    : m_data(std::move(data))
    , m_layer(m_data->layer)
    , m_context(std::make_shared<GuidanceContext>(*m_layer))
    , m_cursor(cursor)
    , m_remaining(remaining)
    , m_optionByte(optionByte)
    , m_direction(direction)
    , m_extend(extend)
    , m_extension(extension)
{
    if (seek)
        seekNextElement();
    if (find)
        findFirst();
}

// The copy shares the analysis context but has its own cursor and item, so the two advance
// independently.
GuidanceItemIterator::GuidanceItemIterator(const GuidanceItemIterator& other)
    : route::Iterator<route::RoutePoint>()
    , m_data(other.m_data)
    , m_layer(other.m_layer)
    , m_context(other.m_context)
    , m_cursor(other.m_cursor)
    , m_item(other.m_item)
    , m_valid(other.m_valid)
    , m_remaining(other.m_remaining)
    , m_optionByte(other.m_optionByte)
    , m_direction(other.m_direction)
    , m_extend(other.m_extend)
    , m_extension(other.m_extension)
{
}

GuidanceItemIterator::~GuidanceItemIterator()
{
    m_cursor = RouteCursor();
    m_context.reset();
}

const route::RoutePoint* GuidanceItemIterator::current() const
{
    return m_valid && m_cursor.onNode() ? &m_item : nullptr;
}

void GuidanceItemIterator::next()
{
    if (!m_cursor.onNode())
        return;
    do
        step();
    while (!m_valid && m_cursor.onNode());
}

// From the middle of an element, moves to the start of the next one and takes off the sections
// passed, because step subtracts whole element lengths and needs m_remaining to belong to an
// element's start. At point 0 that already holds.
void GuidanceItemIterator::seekNextElement()
{
    if (!m_cursor.onPoint() || m_cursor.pointIndex() == 0)
        return;
    RouteStep* start = m_cursor.step();
    while (m_cursor.onPoint() && m_cursor.step() == start) {
        m_remaining -= m_cursor.distanceToNext();
        m_cursor.nextPoint();
    }
}

void GuidanceItemIterator::findFirst()
{
    m_cursor.setLevel(LayeredRoute::finestLevel, true);
    m_valid = m_cursor.onNode() && testNode();
    while (!m_valid && m_cursor.onNode())
        step();
}

// Going forward, m_remaining is the distance from the current element's start; going backward,
// from its end. Either way the length to account for is that of the element being left, so it is
// read before the cursor moves.
void GuidanceItemIterator::step()
{
    m_valid = false;
    if (!m_cursor.onNode())
        return;
    const float length = stepLength(*m_cursor.step());
    if (m_direction == forward) {
        m_remaining -= length;
        m_cursor.nextNode();
    } else {
        m_remaining += length;
        m_cursor.previousNode();
    }
    m_valid = m_cursor.onNode() && testNode();
}

// Describes the junction between the previous element and this one, so the first element of the
// route has none and gives null. The result points to the copy stored in the step: changes the
// callers make to it last, and later calls return them.
layered::JunctionInfo* GuidanceItemIterator::junctionAt(const RouteCursor& at)
{
    if (!at.onNode())
        return nullptr;
    RouteStep* step = at.step();
    if (layered::JunctionInfo* known = step->junction())
        return known;
    RouteCursor previous(at);
    previous.previousNode();
    if (!previous.onNode())
        return nullptr;
    layered::JunctionInfo info;
    layeredroute::CursorLinkSource links(at);
    m_context->analyser.describe(keyOf(*previous.step()), keyOf(*step), &links, info);
    step->setJunction(info);
    return step->junction();
}

// Adds the angles of following junctions to this one while they lie within mergeMetres and turn
// the same way: 40 followed by 45 becomes 85, while 40 followed by -30 stops. The merged mark
// keeps a later pass over the same steps from adding an angle twice. reached stays untouched when
// nothing merges.
bool GuidanceItemIterator::mergeForward(layered::JunctionInfo& info, float& reached)
{
    RouteCursor walk(m_cursor);
    std::vector<layered::JunctionInfo*> passed;
    float d = 0;
    bool merged = false;
    while (walk.onNode()) {
        d += stepLength(*walk.step());
        walk.nextNode();
        if (!walk.onNode() || uint32_t(d) > mergeMetres)
            break;
        layered::JunctionInfo* other = junctionAt(walk);
        if (!other)
            break;
        if (!isItemWorthy(*other)) {
            // Held back until a later junction really merges. Then these are marked as well,
            // because buildManoeuvre follows the chain only as far as the marks are unbroken.
            passed.push_back(other);
            continue;
        }
        if (other->entersRoundabout || other->leavesRoundabout || other->turnAngle * info.turnAngle < 0)
            break;
        info.turnAngle += other->turnAngle;
        other->merged = 1;
        for (layered::JunctionInfo* p : passed)
            p->merged = 1;
        passed.clear();
        merged = true;
        reached = d;
    }
    return merged;
}

// The counterpart for walking backward: the later junction is met first, so it gives its angle to
// the nearest earlier worthy one and disappears. That one is reported when the walk gets there,
// and may itself be folded into one still earlier.
bool GuidanceItemIterator::mergedBackward(layered::JunctionInfo& info, float& reached)
{
    if (info.entersRoundabout || info.leavesRoundabout)
        return false;
    RouteCursor walk(m_cursor);
    std::vector<layered::JunctionInfo*> passed;
    float d = 0;
    while (true) {
        walk.previousNode();
        if (!walk.onNode())
            return false;
        d += stepLength(*walk.step());
        if (uint32_t(d) > mergeMetres)
            return false;
        layered::JunctionInfo* other = junctionAt(walk);
        if (!other)
            return false;
        if (!isItemWorthy(*other)) {
            passed.push_back(other);
            continue;
        }
        if (other->turnAngle * info.turnAngle < 0)
            return false;
        other->turnAngle += info.turnAngle;
        info.merged = 1;
        for (layered::JunctionInfo* p : passed)
            p->merged = 1;
        reached = d;
        return true;
    }
}

// Leaves m_item set only when it returns true. Merging comes before building, since the manoeuvre
// needs the summed angle and the marks that show how far the chain goes.
bool GuidanceItemIterator::testNode()
{
    layered::JunctionInfo* junction = junctionAt(m_cursor);
    if (!junction || !isItemWorthy(*junction))
        return false;
    float reached = 0;
    if (m_direction == forward)
        mergeForward(*junction, reached);
    else if (mergedBackward(*junction, reached))
        return false;
    os::RefPtr<route::Manoeuvre> manoeuvre = buildManoeuvre(*junction);
    if (!manoeuvre)
        return false;
    m_remaining = std::floor(m_remaining + 0.5f);
    // The junction lies at the element's start, but a backward walk counts from its end. With 80
    // remaining and an element of 120, the junction is 200 from the destination.
    const float distance = m_remaining + (m_direction == backward ? stepLength(*m_cursor.step()) : 0.0f);
    uint32_t flags = (uint32_t(junction->speed) & 0xFF) | route::RoutePoint::isRoadPointFlag;
    if (junction->type67)
        flags |= route::RoutePoint::flag24;
    if (junction->nameChanges)
        flags |= route::RoutePoint::nameChangesFlag;
    if (m_optionByte)
        flags |= route::RoutePoint::uTurnRightFlag;
    const uint32_t link = junction->linkId != LinkRecord::none ? junction->linkId : keyOf(*m_cursor.step());
    m_item = route::RoutePoint(junction->point, link, junction->name, junction->secondText, flags,
        junction->attribute, junction->turnAngle, reached, distance, junction->attribute, manoeuvre);
    return true;
}

// Counts in points how far the manoeuvre reaches on both sides of the junction, then makes two
// iterators: path over that range and exit from its last point onward. Returns null when the
// junction deserves no instruction, which testNode treats as no item.
os::RefPtr<route::Manoeuvre> GuidanceItemIterator::buildManoeuvre(layered::JunctionInfo& info)
{
    // The walk bound of a roundabout that never lets the route leave.
    constexpr uint32_t maxRingPoints = 4096;
    const uint32_t sideRoads = packAngles(unpackAngles(info.otherAngles));
    const float startRemaining = m_remaining + (m_direction == backward ? stepLength(*m_cursor.step()) : 0.0f);

    RouteCursor ahead(m_cursor);
    RouteCursor behind(m_cursor);
    int32_t aheadSteps = 0;
    int32_t behindSteps = 0;
    float behindWalked = 0;
    if (info.entersRoundabout) {
        for (uint32_t i = 0; i < maxRingPoints && ahead.onPoint(); ++i) {
            RouteStep* was = ahead.step();
            ahead.nextPoint();
            ++aheadSteps;
            if (!ahead.onPoint())
                break;
            // Junctions lie only between elements, so points inside the same element need no test.
            if (ahead.step() == was)
                continue;
            layered::JunctionInfo* j = junctionAt(ahead);
            if (j && j->leavesRoundabout) {
                ahead.nextPoint();
                ++aheadSteps;
                break;
            }
        }
    } else {
        // Carries the end forward over the junctions merged into this one, so that the path covers
        // the whole combined turn. Past the end of the route junctionAt gives null and the loop
        // stops.
        while (true) {
            RouteCursor following(ahead);
            following.nextNode();
            layered::JunctionInfo* j = junctionAt(following);
            if (!j || !j->merged)
                break;
            while (ahead.onPoint() && ahead.step() != following.step()) {
                ahead.nextPoint();
                ++aheadSteps;
            }
        }
    }
    if (m_extend) {
        // The extension must not run into a neighbouring manoeuvre, so it halts at junctions that
        // are worthy or already part of a merge.
        const auto stops = [this](const RouteCursor& at) {
            layered::JunctionInfo* j = junctionAt(at);
            return j && (j->merged || isItemWorthy(*j));
        };
        float walked = 0;
        while (ahead.onPoint()) {
            const float segment = ahead.distanceToNext();
            RouteCursor n(ahead);
            n.nextPoint();
            // Stops before the section that would reach the extension: with 40 and sections of 15,
            // two are taken, because a third would make 45. The extra point added below then goes
            // beyond that mark.
            if (!n.onPoint() || walked + segment >= m_extension)
                break;
            if (n.step() != ahead.step() && stops(n))
                break;
            ahead = n;
            walked += segment;
            ++aheadSteps;
        }
        while (behind.onPoint()) {
            RouteCursor p(behind);
            p.previousPoint();
            if (!p.onPoint())
                break;
            const float segment = p.distanceToNext();
            if (behindWalked + segment >= m_extension)
                break;
            // The walk starts on this manoeuvre's own junction, which is itself worthy, so that
            // element is exempt; otherwise the path could never extend backward.
            if (behind.pointIndex() == 0 && stops(behind) && behind.step() != m_cursor.step())
                break;
            behind = p;
            behindWalked += segment;
            ++behindSteps;
        }
        // Takes one more point behind, as extra does ahead, whatever ended the loop, provided the
        // route has one.
        RouteCursor p(behind);
        p.previousPoint();
        if (p.onPoint()) {
            behindWalked += p.distanceToNext();
            behind = p;
            ++behindSteps;
        }
    }
    const int32_t extra = m_extend ? 1 : 0;
    // The path starts behindWalked farther from the destination than the junction. With 3 steps
    // behind, 4 ahead and 1 extra the limit is 8, which gives nine points, the junction included.
    route::IteratorPtr<route::RoutePoint> path(new RoutePointIterator(m_data, behind, startRemaining + behindWalked,
        m_optionByte, behindSteps + aheadSteps + extra));
    // Advances by the same number of points as the path does after the junction, so the exit
    // begins on the path's last point, with the distance reduced to match.
    RouteCursor exitAt(m_cursor);
    float exitRemaining = startRemaining;
    for (int32_t i = 0; i < aheadSteps + extra && exitAt.onPoint(); ++i) {
        exitRemaining -= exitAt.distanceToNext();
        exitAt.nextPoint();
    }
    route::IteratorPtr<route::RoutePoint> exit(new RoutePointIterator(m_data, exitAt, exitRemaining, m_optionByte));

    os::RefPtr<route::Manoeuvre> manoeuvre;
    if (info.entersRoundabout) {
        manoeuvre = route::Manoeuvre::numberedTurn(info.exitNumber, sideRoads, path, exit);
    } else if (info.classified) {
        // Makes the angle agree with the classified side, left being negative: a left of -12
        // becomes -30, while -45 stays. Straight keeps only a sign, and 0 becomes -1.
        int32_t angle = info.turnAngle;
        if (info.side == layered::JunctionInfo::left && angle >= -29)
            angle = -30;
        else if (info.side == layered::JunctionInfo::right && angle < 30)
            angle = 30;
        else if (info.side == layered::JunctionInfo::straight)
            angle = angle > 0 ? 1 : -1;
        manoeuvre = route::Manoeuvre::sidedTurn(info.side, info.rank, angle, sideRoads, path, exit);
    } else if (info.otherRoads) {
        manoeuvre = route::Manoeuvre::turn(info.turnAngle, sideRoads, path, exit);
    }
    if (manoeuvre && manoeuvre->turnClass == 0 && !info.nameChanges)
        return {};
    return manoeuvre;
}

// The base is told not to search, because m_view and m_length are set only after its constructor
// has run. The walk starts at the destination end with nothing remaining.
ViewItemIterator::ViewItemIterator(const gfx::Rect& view, std::shared_ptr<LayeredRouteData> data, const RouteCursor& last,
    float length, uint8_t optionByte, float extension)
    : GuidanceItemIterator(std::move(data), last, 0, optionByte, backward, false, true, extension, false)
    , m_view(view)
    , m_length(length)
{
    seekIntoView();
    findFirst();
}

// Starts at the coarsest level and skips whole steps whose box misses the view, adding their
// lengths. A step that meets it is entered through its second half, the one nearer the
// destination, since the walk goes backward. It ends on an undivided step in the view or off the
// route.
void ViewItemIterator::seekIntoView()
{
    m_cursor.level = 0;
    while (m_cursor.onNode()) {
        while (m_cursor.onNode() && !layeredroute::meets(*m_cursor.step(), m_view)) {
            m_remaining += stepLength(*m_cursor.step());
            m_cursor.previousNode();
        }
        if (!m_cursor.onNode() || !m_cursor.step()->half(1))
            break;
        m_cursor.enterChild(1);
    }
    m_cursor.setLevel(LayeredRoute::finestLevel, false);
}

// Items farther from the destination than the route's length lie behind the current position and
// end the sequence. Both sides lose their fractions first, so an item at 500 still counts for a
// length of 500.4.
const route::RoutePoint* ViewItemIterator::current() const
{
    const route::RoutePoint* item = GuidanceItemIterator::current();
    if (!item || std::floor(item->routeDistance) > std::floor(m_length))
        return nullptr;
    return item;
}

void ViewItemIterator::next()
{
    if (!m_cursor.onNode())
        return;
    do {
        if (std::floor(m_remaining) > std::floor(m_length)) {
            m_valid = false;
            return;
        }
        // While the current element is in view the walk goes one element at a time. Outside it
        // seekIntoView jumps ahead, and is sure to move because the current element fails its
        // test; called in view, it could stay and find the same item again.
        if (layeredroute::meets(*m_cursor.step(), m_view)) {
            step();
        } else {
            seekIntoView();
            m_valid = m_cursor.onNode() && testNode();
        }
    } while (!m_valid && m_cursor.onNode());
}
