/*
 * Joins the arrows of manoeuvres that lie close together. buildArrow takes items from the end of
 * the route backwards, lets mergeItem put each path in front of m_buffer and stops at the first
 * item that is too far off. That item stays current in m_items and starts the next arrow, so next
 * only has to build again. The finished arrow walks its own copy of the buffer, which can then be
 * cleared.
 */
#include "map/route/ManoeuvreArrows.h"

#include "map/MapMetrics.h"
#include "map/MapPainter.h"

#include <algorithm>

namespace route {

namespace {

constexpr float arrowGroupingMetres = 40.0f;
constexpr int32_t arrowGroupingPixels = 25;

std::vector<RoutePoint> pathPoints(const Manoeuvre::Path& path)
{
    std::vector<RoutePoint> points;
    if (!path)
        return points;
    // A clone does the walking, so the manoeuvre's own path cursor stays where it is.
    IteratorPtr<RoutePoint> walk(path->clone());
    for (; walk->isValid(); walk->next())
        points.push_back(*walk->current());
    return points;
}

}  // namespace

ManoeuvreArrowIterator::ManoeuvreArrowIterator(IteratorPtr<RoutePoint> items, float mergeDistance)
    : m_items(std::move(items))
    , m_mergeDistance(mergeDistance)
{
    buildArrow();
}

ManoeuvreArrowIterator::ManoeuvreArrowIterator(const ManoeuvreArrowIterator& other)
    : Iterator<RoutePoint>()
    , m_items(other.m_items ? other.m_items->clone() : nullptr)
    , m_mergeDistance(other.m_mergeDistance)
    , m_item(other.m_item)
    , m_arrow(other.m_arrow)
    , m_buffer(other.m_buffer)
{
    // The clone walks its own arrow path.
    if (m_arrow.manoeuvre)
        m_arrow.manoeuvre = Manoeuvre::copy(*m_arrow.manoeuvre);
}

Iterator<RoutePoint>* ManoeuvreArrowIterator::clone() const { return new ManoeuvreArrowIterator(*this); }

float ManoeuvreArrowIterator::mergeDistance(const MapPainterView& view)
{
    const gfx::Rect visible = view.visibleMapRect(0);
    const gfx::Point centre{visible.centerX(), visible.centerY()};
    // The sum is made in 64 bits and capped, so a view near the eastern edge does not wrap to a
    // negative x.
    const gfx::Point across{int32_t(std::min<int64_t>(int64_t(centre.x) + view.pixelsToMapUnits(arrowGroupingPixels),
                                INT32_MAX)),
        centre.y};
    return 2.0f * std::max(arrowGroupingMetres, MapMetrics::distanceMetres(centre, across));
}

void ManoeuvreArrowIterator::next()
{
    if (route::isValid(m_items)) {
        buildArrow();
        return;
    }
    m_item = RoutePoint();
    m_arrow = RoutePoint();
}

void ManoeuvreArrowIterator::buildArrow()
{
    m_buffer.clear();
    if (!route::isValid(m_items)) {
        m_arrow = RoutePoint();
        return;
    }
    // The first gap is 0, so with a merge distance of 0 or more each arrow takes at least one item
    // and the walk moves on.
    float reached = m_items->current()->routeDistance;
    while (m_items->isValid()) {
        const RoutePoint item = *m_items->current();
        std::vector<RoutePoint> local = item.manoeuvre ? pathPoints(item.manoeuvre->path) : std::vector<RoutePoint>();
        float gap = item.routeDistance - reached;
        // The inner segments of the path shorten the gap; its first and last segments do not
        // count. With a merge distance of 80, a gap of 120 and inner segments of 30 and 25, the
        // gap falls to 90, then to 65, and the item is merged.
        for (size_t i = 1; i + 2 < local.size() && gap > m_mergeDistance; ++i)
            gap -= MapMetrics::distanceMetres(local[i].position.point(), local[i + 1].position.point());
        if (gap > m_mergeDistance)
            break;
        mergeItem(std::move(local), gap, item);
        reached = item.routeDistance;
        m_item = item;
        m_items->next();
    }
    m_arrow = m_item;
    m_arrow.set(RoutePoint::keepExistingFlag, true);
    if (m_item.manoeuvre)
        m_arrow.manoeuvre
            = Manoeuvre::copyWithPaths(*m_item.manoeuvre, Manoeuvre::Path(new ListIterator<RoutePoint>(m_buffer)), {});
}

void ManoeuvreArrowIterator::mergeItem(std::vector<RoutePoint> local, float gap, const RoutePoint& item)
{
    // The earlier path goes in front, so the later path loses its first point and its second
    // becomes the joint.
    if (!m_buffer.empty())
        m_buffer.erase(m_buffer.begin());
    if (gap > 0 && !m_buffer.empty() && !local.empty()) {
        const RoutePoint& joint = m_buffer.front();
        const size_t n = local.size();
        bool overlapped = false;
        for (size_t j = n; j-- > 0;) {
            const size_t partner = n - j - 1;
            // Only the two ends of an overlap are compared. With local A B C D and buffer C D E, j
            // = 2 finds the joint C and partner 1 finds D, so local is cut to A B and the joined
            // path reads A B C D E.
            if (local[j].isAtSamePlace(joint) && partner < m_buffer.size()
                && local[n - 1].isAtSamePlace(m_buffer[partner])) {
                local.resize(j);
                overlapped = true;
                break;
            }
        }
        if (!overlapped && item.manoeuvre) {
            // The exit path bridges to the later arrow; a path that never reaches it adds
            // nothing (it would run to the end of the leg).
            std::vector<RoutePoint> bridge;
            bool reaches = false;
            IteratorPtr<RoutePoint> exit(item.manoeuvre->exit ? item.manoeuvre->exit->clone() : nullptr);
            for (; route::isValid(exit); exit->next()) {
                // The joint itself is not added to the bridge, because the buffer already begins
                // with it.
                if (exit->current()->isAtSamePlace(joint)) {
                    reaches = true;
                    break;
                }
                bridge.push_back(*exit->current());
            }
            if (reaches)
                local.insert(local.end(), bridge.begin(), bridge.end());
        }
    }
    m_buffer.insert(m_buffer.begin(), local.begin(), local.end());
}

}  // namespace route
