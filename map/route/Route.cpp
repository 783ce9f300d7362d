/*
 * Strings several legs together so that they answer as one route. m_legs and m_targets run in
 * parallel, target i ending leg i, and the methods that add or drop a leg change both. Distances
 * are measured to the finish, so the iterators add the length of the later legs to what a leg
 * reports. Bounds and totals are gathered from the legs on demand and kept until a change resets
 * them, with a negative number or an inverted box meaning not yet known. advance consumes the
 * route from its front as items are passed.
 */
#include "map/route/Route.h"

#include "map/OnlineDataLayer.h"
#include "map/StyledPolyline.h"
#include "map/route/ManoeuvreArrows.h"
#include "map/route/RoadPosition.h"
#include "os/io/OutputStream.h"

#include <algorithm>
#include <climits>

namespace route {

namespace {

// Only the upper end needs a cap, since the callers stop at a negative value and add up the rest.
int32_t clampedSum(int64_t sum) { return int32_t(std::min<int64_t>(sum, INT32_MAX)); }

// The legs' items and the targets that end them: the first leg's items, its target, the
// second leg's items and so on to the finish. Leg items measure to the end of the route.
class GuidanceItemIterator final : public Iterator<RoutePoint> {
public:
    enum class Mode { manoeuvres, points };

    GuidanceItemIterator(Route::LegList legs, std::vector<RoutePointEx> targets, uint32_t first, Mode mode)
        : m_mode(mode)
        , m_legs(std::move(legs))
        , m_targets(std::move(targets))
    {
        if (!m_legs.empty())
            m_legItems = itemsOf(0);
        // One step more than first lands on item number first, counted from 0. The 64-bit sum
        // keeps the largest first from wrapping to no step at all.
        step(uint64_t(first) + 1);
    }

    const RoutePoint* current() const override
    {
        // At the finish m_targetIndex has already run past the last target, so m_boundary has to
        // be tested first or the finish would never be seen.
        if (m_boundary)
            return &m_target;
        return m_targetIndex < m_targets.size() ? &m_item : nullptr;
    }
    void next() override { step(1); }
    Iterator<RoutePoint>* clone() const override { return new GuidanceItemIterator(*this); }

private:
    // The leg cursor is cloned because two walks sharing it would move each other on; the legs
    // themselves stay shared.
    GuidanceItemIterator(const GuidanceItemIterator& other)
        : Iterator<RoutePoint>()
        , m_mode(other.m_mode)
        , m_legs(other.m_legs)
        , m_targets(other.m_targets)
        , m_legItems(other.m_legItems ? other.m_legItems->clone() : nullptr)
        , m_leg(other.m_leg)
        , m_targetIndex(other.m_targetIndex)
        , m_boundary(other.m_boundary)
        , m_item(other.m_item)
        , m_target(other.m_target)
    {
    }

    IteratorPtr<RoutePoint> itemsOf(size_t leg) const
    {
        return m_mode == Mode::manoeuvres ? m_legs[leg]->manoeuvres(0) : m_legs[leg]->points(0);
    }

    void step(uint64_t n)
    {
        m_boundary = false;
        for (; n > 0 && m_targetIndex < m_targets.size(); --n) {
            // A leg without items goes straight to its target, so each leg yields at least one
            // item.
            m_boundary = !route::isValid(m_legItems);
            if (m_boundary) {
                // The leg is done: its target is the item, then the next leg's items.
                m_target = m_targets[m_targetIndex++];
                m_legItems = ++m_leg < m_legs.size() ? itemsOf(m_leg) : nullptr;
                continue;
            }
            const RoutePoint& item = *m_legItems->current();
            // The leg measures to its own end, and its target holds the distance from there to the
            // finish: an item 300 m before the target of a leg that ends 2000 m before the finish
            // gets 2300.
            m_item = RoutePoint(item, item.objectId, item.routeDistance + m_targets[m_targetIndex].routeDistance);
            m_legItems->next();
        }
        // A walk that ran out before its last step holds no item.
        if (n > 0)
            m_boundary = false;
    }

    Mode m_mode;
    Route::LegList m_legs;
    std::vector<RoutePointEx> m_targets;
    IteratorPtr<RoutePoint> m_legItems;
    size_t m_leg = 0;
    size_t m_targetIndex = 0;
    bool m_boundary = false;
    RoutePoint m_item;
    RoutePointEx m_target;
};

// Each leg's arrow items from the last leg to the first (the legs hand theirs out from
// their ends backwards), each item's distance plus the lengths of the later legs.
class ArrowItemIterator final : public Iterator<RoutePoint> {
public:
    ArrowItemIterator(const Route::LegList& legs, const MapPainterView& view)
    {
        float later = 0;
        // Going backwards lets the offset grow along the way. Legs of 1000, 2000 and 3000 m get
        // the offsets 5000, 3000 and 0, and a leg with a negative length adds nothing.
        for (size_t i = legs.size(); i-- > 0;) {
            m_parts.push_back({legs[i]->manoeuvreArrows(view), later});
            later += std::max(0.0f, legs[i]->length());
        }
        settle();
    }

    const RoutePoint* current() const override { return m_valid ? &m_item : nullptr; }
    void next() override
    {
        if (!m_valid)
            return;
        m_parts[m_at].items->next();
        settle();
    }
    Iterator<RoutePoint>* clone() const override { return new ArrowItemIterator(*this); }

private:
    struct Part {
        IteratorPtr<RoutePoint> items;
        float offset = 0;
    };

    ArrowItemIterator(const ArrowItemIterator& other)
        : Iterator<RoutePoint>()
        , m_at(other.m_at)
        , m_valid(other.m_valid)
        , m_item(other.m_item)
    {
        // Each leg's cursor is cloned too, so that the copy and the original advance
        // independently.
        for (const Part& p : other.m_parts)
            m_parts.push_back({p.items ? IteratorPtr<RoutePoint>(p.items->clone()) : nullptr, p.offset});
    }

    // Moves on to the next leg that still has an item and copies that item with its offset. It
    // must run after each move, because current hands out the copy and not the leg's item.
    void settle()
    {
        while (m_at < m_parts.size() && !route::isValid(m_parts[m_at].items))
            ++m_at;
        m_valid = m_at < m_parts.size();
        if (m_valid) {
            const RoutePoint& p = *m_parts[m_at].items->current();
            m_item = RoutePoint(p, p.objectId, p.routeDistance + m_parts[m_at].offset);
        }
    }

    std::vector<Part> m_parts;
    size_t m_at = 0;
    bool m_valid = false;
    RoutePoint m_item;
};

// The legs' road object iterators one after the other.
class RoadObjectWalk final : public Iterator<RoadObjects> {
public:
    RoadObjectWalk(const Route::LegList& legs, bool fromSkip, uint32_t skip)
    {
        for (const std::shared_ptr<RouteLeg>& leg : legs)
            m_parts.push_back(fromSkip ? leg->roadObjectsFrom(0) : leg->roadObjects());
        settle();
        // The skip is counted across the legs, which is why each leg's iterator starts at 0. With
        // 3 objects in the first leg, a skip of 5 lands on the third object of the second. A skip
        // past the end leaves the walk without an item.
        for (; skip > 0 && current(); --skip)
            next();
    }

    // settle has left m_at on a part that holds an item or past the last part, so no further test
    // is needed here.
    const RoadObjects* current() const override { return m_at < m_parts.size() ? m_parts[m_at]->current() : nullptr; }
    void next() override
    {
        if (m_at >= m_parts.size())
            return;
        m_parts[m_at]->next();
        settle();
    }
    Iterator<RoadObjects>* clone() const override { return new RoadObjectWalk(*this); }

private:
    RoadObjectWalk(const RoadObjectWalk& other)
        : Iterator<RoadObjects>()
        , m_at(other.m_at)
    {
        for (const IteratorPtr<RoadObjects>& p : other.m_parts)
            m_parts.emplace_back(p ? p->clone() : nullptr);
    }

    void settle()
    {
        while (m_at < m_parts.size() && !route::isValid(m_parts[m_at]))
            ++m_at;
    }

    std::vector<IteratorPtr<RoadObjects>> m_parts;
    size_t m_at = 0;
};

void writeLegCount(os::OutputStream& stream, uint32_t value)
{
    // The bytes are laid out lowest first whatever the byte order of the machine: 3 is written as
    // 3, 0, 0, 0.
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    os::writeAll(stream, bytes, 4);
}

}  // namespace

Route::Route() { m_bounds.setEmpty(); }

Route::~Route() { clear(); }

void Route::resetTotals()
{
    m_bounds.setEmpty();
    m_length = -1.0f;
    m_attributeTotal = -1;
    m_contextTotal = -1;
}

IteratorPtr<RoutePoint> Route::manoeuvreArrows(const MapPainterView& view)
{
    // The merging runs over the items of all legs with distances to the finish, so arrows on both
    // sides of a leg's end can become one.
    return IteratorPtr<RoutePoint>(new ManoeuvreArrowIterator(
        IteratorPtr<RoutePoint>(new ArrowItemIterator(m_legs, view)), ManoeuvreArrowIterator::mergeDistance(view)));
}

IteratorPtr<RoutePoint> Route::manoeuvres(uint32_t first)
{
    return IteratorPtr<RoutePoint>(
        new GuidanceItemIterator(m_legs, m_targets, first, GuidanceItemIterator::Mode::manoeuvres));
}

IteratorPtr<RoutePoint> Route::points(uint32_t first)
{
    return IteratorPtr<RoutePoint>(new GuidanceItemIterator(m_legs, m_targets, first, GuidanceItemIterator::Mode::points));
}

IteratorPtr<RoadObjects> Route::roadObjectsFrom(uint32_t skip)
{
    return IteratorPtr<RoadObjects>(new RoadObjectWalk(m_legs, true, skip));
}

IteratorPtr<RoadObjects> Route::roadObjects() { return IteratorPtr<RoadObjects>(new RoadObjectWalk(m_legs, false, 0)); }

gfx::Rect Route::bounds()
{
    // Legs without a box are passed over. If no leg has one the result stays inverted, and the
    // next call asks the legs again.
    if (m_bounds.isInverted())
        for (const std::shared_ptr<RouteLeg>& leg : m_legs) {
            const gfx::Rect box = leg->bounds();
            if (!box.isInverted())
                gfx::Rect::extendByRect(m_bounds, box);
        }
    return m_bounds;
}

float Route::length()
{
    // The sum is kept in double so that many legs do not pile up float rounding, and a leg with a
    // negative length counts as 0.
    if (m_length < 0) {
        double sum = 0;
        for (const std::shared_ptr<RouteLeg>& leg : m_legs)
            sum += std::max(0.0f, leg->length());
        m_length = float(sum);
    }
    return m_length;
}

int32_t Route::attributeTotal()
{
    if (m_attributeTotal < 0) {
        int64_t sum = 0;
        for (const std::shared_ptr<RouteLeg>& leg : m_legs) {
            const int32_t value = leg->attributeTotal();
            // One leg without a value makes the whole total unknown. The -1 is returned without
            // being stored as a result, so a later call asks the legs again.
            if (value < 0)
                return -1;
            sum += value;
        }
        m_attributeTotal = clampedSum(sum);
    }
    return m_attributeTotal;
}

int32_t Route::contextTotal(OnlineDataLayer* traffic, float speed)
{
    // The kept total holds until the layer's level rises above the one noted with it: noted at 4,
    // it is summed again at level 5. Without a layer a known total is returned as it is.
    if (traffic && m_contextStamp < traffic->level())
        m_contextTotal = -1;
    if (m_contextTotal >= 0)
        return m_contextTotal;
    int64_t sum = 0;
    for (const std::shared_ptr<RouteLeg>& leg : m_legs) {
        const int32_t value = leg->contextTotal(traffic, speed);
        if (value < 0)
            return -1;
        sum += value;
    }
    m_contextTotal = clampedSum(sum);
    if (traffic)
        m_contextStamp = traffic->level();
    return m_contextTotal;
}

// Nothing is kept here, so each call asks the legs afresh until one answers with a negative value.
int32_t Route::argumentTotal(OnlineDataLayer* traffic)
{
    int64_t sum = 0;
    for (const std::shared_ptr<RouteLeg>& leg : m_legs) {
        const int32_t value = leg->argumentTotal(traffic);
        if (value < 0)
            return -1;
        sum += value;
    }
    return clampedSum(sum);
}

void Route::notifyLegs(uint32_t argument)
{
    for (const std::shared_ptr<RouteLeg>& leg : m_legs)
        leg->notifyLegs(argument);
}

bool Route::isCalculated() const
{
    // A route without legs counts as calculated, since all_of is true for an empty range.
    return std::all_of(m_legs.begin(), m_legs.end(), [](const auto& leg) { return leg->isCalculated(); });
}

bool Route::containsObject(uint32_t objectId) const
{
    return std::any_of(m_legs.begin(), m_legs.end(), [objectId](const auto& leg) { return leg->containsObject(objectId); });
}

bool Route::containsElement(uint32_t elementId) const
{
    return std::any_of(
        m_legs.begin(), m_legs.end(), [elementId](const auto& leg) { return leg->containsElement(elementId); });
}

bool Route::elementOfObject(uint32_t objectId, uint32_t& elementId) const
{
    // The search ends at the first leg that knows the object, so elementId is the one that leg
    // gave.
    return std::any_of(m_legs.begin(), m_legs.end(),
        [objectId, &elementId](const auto& leg) { return leg->elementOfObject(objectId, elementId); });
}

uint32_t Route::buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last, RouteLines& lines,
    OnlineDataLayer* traffic)
{
    lines.clear();
    // The legs build into a list of their own that draws on the same pools as the caller's, and
    // each line is then handed over before the list is cleared for the next leg.
    RouteLines own(lines.pools());
    for (size_t i = 0; i < m_legs.size(); ++i) {
        gfx::MapPoint later;
        // Only the first leg may set first; the others write to a throwaway point. last is passed
        // to each leg in turn, so the final leg has the last word. Without legs neither point is
        // touched.
        m_legs[i]->buildLines(view, i == 0 ? first : later, last, own, traffic);
        for (uint32_t j = 0; j < own.size(); ++j)
            lines.append(os::RefPtr<StyledPolyline>(&own[j]));
        own.clear();
    }
    return lines.size();
}

uint32_t Route::jamSections(uint32_t maximumLength, std::vector<JamSection>& sections, OnlineDataLayer* traffic)
{
    sections.clear();
    uint32_t total = 0;
    std::vector<JamSection> own;
    for (const std::shared_ptr<RouteLeg>& leg : m_legs) {
        // The scratch list is emptied for each leg, so no section is added twice, and the sections
        // end up in the order of the legs.
        own.clear();
        total += leg->jamSections(maximumLength, own, traffic);
        sections.insert(sections.end(), own.begin(), own.end());
    }
    return total;
}

// Passes count items, where the target that ends a leg counts as one item too. With count 3 and a
// leg whose cut removes 2 and answers false, the third item is the target, so the leg and its
// target go. With count 2 the used-up leg stays in front and m_pendingLegEnd carries the open
// target over to the next call.
void Route::advance(uint32_t count, uint32_t& passedLegs, RoutePoint* current)
{
    float remaining = length();
    passedLegs = 0;
    bool cutPoints = false;
    while (count > 0 && passedLegs < m_legs.size()) {
        if (m_pendingLegEnd) {
            // The used-up leg's target is passed, and is the last item passed so far.
            if (current && passedLegs < m_targets.size())
                *current = m_targets[passedLegs];
            ++passedLegs;
            m_pendingLegEnd = false;
            --count;
            continue;
        }
        RouteLeg& leg = *m_legs[passedLegs];
        // What is left after taking off this leg is the length of the later legs, the offset that
        // turns the leg's distance into one to the finish.
        remaining -= std::max(0.0f, leg.length());
        uint32_t removed = 0;
        const bool remains = leg.cut(count, removed, current);
        // count is unsigned, so a leg reporting more than was asked for would make the subtraction
        // wrap: 2 - 3 would leave over four thousand million items to pass.
        removed = std::min(removed, count);
        m_pendingLegEnd = !remains;
        count -= removed;
        cutPoints = removed > 0;
        if (cutPoints && current)
            *current = RoutePoint(*current, current->objectId, current->routeDistance + std::max(0.0f, remaining));
        if (remains)
            break;
    }
    // The legs are erased only after the loop, which indexes them by passedLegs. The targets left
    // over keep their distances, because these run to the finish and do not change when the front
    // goes.
    const size_t passed = std::min<size_t>(passedLegs, m_legs.size());
    m_legs.erase(m_legs.begin(), m_legs.begin() + ptrdiff_t(passed));
    m_targets.erase(m_targets.begin(), m_targets.begin() + ptrdiff_t(std::min(passed, m_targets.size())));
    // cutPoints tells only about the leg cut last; a cut in an earlier leg is covered by passed,
    // since the loop gets beyond a leg only by passing it.
    if (passed > 0 || cutPoints)
        resetTotals();
}

bool Route::cut(uint32_t count, uint32_t& removed, RoutePoint* last)
{
    advance(count, removed, last);
    // False means that the last leg has been passed, or that there was none to begin with.
    return !m_legs.empty();
}

RouteLeg* Route::clone() const
{
    auto* copy = new Route;
    copy->m_bounds = m_bounds;
    copy->m_length = m_length;
    copy->m_attributeTotal = m_attributeTotal;
    copy->m_contextTotal = m_contextTotal;
    copy->m_targets = m_targets;
    // The legs are cloned and not shared, because advance cuts them in place and would otherwise
    // shorten both routes.
    for (const std::shared_ptr<RouteLeg>& leg : m_legs)
        copy->m_legs.emplace_back(leg->clone());
    return copy;
}

void Route::write(os::OutputStream& stream) const
{
    // The count goes first and the legs follow in travel order; targets and totals are not
    // written.
    writeLegCount(stream, uint32_t(m_legs.size()));
    for (const std::shared_ptr<RouteLeg>& leg : m_legs)
        leg->write(stream);
}

// Takes ownership of leg; a null leg leaves the route as it was.
bool Route::appendLeg(RouteLeg* leg, const RoadPosition& target)
{
    if (!leg)
        return false;
    m_legs.emplace_back(leg);
    // Only a box that is already known is extended. Putting the new leg into an inverted box would
    // make bounds take that one leg for the whole route.
    if (!m_bounds.isInverted()) {
        const gfx::Rect box = leg->bounds();
        if (!box.isInverted())
            gfx::Rect::extendByRect(m_bounds, box);
    }
    m_targets.emplace_back(target);
    // This has to follow both insertions, since it pairs legs and targets by index. After a new
    // leg of 500 m the former finish has 500 m to go instead of 0.
    updateTargetDistances();
    return true;
}

bool Route::prependLeg(RouteLeg* leg, const RoadPosition& target)
{
    if (!leg)
        return false;
    // Leg and target both go in at the front, which keeps the two lists paired.
    m_legs.emplace(m_legs.begin(), leg);
    if (!m_bounds.isInverted()) {
        const gfx::Rect box = leg->bounds();
        if (!box.isInverted())
            gfx::Rect::extendByRect(m_bounds, box);
    }
    m_targets.emplace(m_targets.begin(), target);
    updateTargetDistances();
    return true;
}

bool Route::replaceFirstLeg(RouteLeg* leg, const RoadPosition& target)
{
    if (!leg)
        return false;
    if (m_legs.empty())
        return appendLeg(leg, target);
    m_legs.front().reset(leg);
    // A leg's share cannot be taken out of a joined box, so the box is emptied and gathered again
    // on demand.
    m_bounds.setEmpty();
    m_targets.front() = RoutePointEx(target);
    updateTargetDistances();
    return true;
}

// The pending mark goes too, because it speaks of the leg that is dropped. The other targets need
// no update, as their distances run to the finish.
void Route::dropFirstLeg()
{
    if (!m_legs.empty())
        m_legs.erase(m_legs.begin());
    if (!m_targets.empty())
        m_targets.erase(m_targets.begin());
    m_bounds.setEmpty();
    m_pendingLegEnd = false;
    m_length = -1.0f;
    m_attributeTotal = -1;
    m_contextTotal = -1;
}

bool Route::renameTarget(uint32_t index, const os::String& name)
{
    if (index >= m_targets.size())
        return false;
    // The target is rebuilt from itself with the new name; an index past the end changes nothing.
    m_targets[index] = RoutePointEx(m_targets[index], name);
    return true;
}

IteratorPtr<RoutePointEx> Route::targets(uint32_t first) const
{
    // The cursor walks a copy, so later changes to the route do not reach it, and a first past the
    // end gives a cursor without an item.
    return IteratorPtr<RoutePointEx>(new ListIterator<RoutePointEx>(m_targets, first));
}

IteratorPtr<std::shared_ptr<RouteLeg>> Route::legs() const
{
    // The list is copied but the legs are shared: they stay alive while the cursor holds them, and
    // a cut made by the route shows through it.
    return IteratorPtr<std::shared_ptr<RouteLeg>>(new ListIterator<std::shared_ptr<RouteLeg>>(m_legs));
}

void Route::clear()
{
    m_legs.clear();
    m_targets.clear();
    m_pendingLegEnd = false;
    resetTotals();
}

void Route::swap(Route& other)
{
    // The flag and the cached values travel with the legs they describe, the stamp with the total
    // it dates, so neither route has to gather anything again.
    std::swap(m_pendingLegEnd, other.m_pendingLegEnd);
    std::swap(m_bounds, other.m_bounds);
    std::swap(m_length, other.m_length);
    std::swap(m_attributeTotal, other.m_attributeTotal);
    std::swap(m_contextTotal, other.m_contextTotal);
    std::swap(m_contextStamp, other.m_contextStamp);
    m_targets.swap(other.m_targets);
    m_legs.swap(other.m_legs);
}

bool Route::boundsIfAny(gfx::Rect& box)
{
    // box is written even when the answer is false.
    box = bounds();
    return !m_legs.empty();
}

// Sets each target's distance to the finish: legs of 1000, 2000 and 3000 m give 5000, 3000 and 0.
// The kept length must be dropped first, or length would return the sum from before the change.
void Route::updateTargetDistances()
{
    m_length = -1.0f;
    m_attributeTotal = -1;
    m_contextTotal = -1;
    float remaining = length();
    for (size_t i = 0; i < m_legs.size() && i < m_targets.size(); ++i) {
        const float after = remaining - std::max(0.0f, m_legs[i]->length());
        // Float rounding can push the last difference slightly below 0, so it is held at 0.
        remaining = after > 0 ? after : 0;
        if (m_targets[i].routeDistance != remaining)
            m_targets[i].routeDistance = remaining;
    }
}

}  // namespace route
