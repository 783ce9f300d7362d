/*
 * Assembles a route part from the labels of a finished search. The cheapest candidate is followed
 * through its parents, which gives a path ordered finish first, and the walk appends elements and
 * manoeuvres in that same backward order. With labels F, B, A, S, where F and S are virtual nodes
 * of route points, it appends the piece to F, the manoeuvre at B, the link from A to B, the
 * manoeuvre at A, then the piece from S. The first failure ends the work with null.
 */
#include "map/own/OwnRouteBuilder.h"

#include "map/own/Qm2Map.h"
#include "map/own/RoutePart.h"
#include "os/core/OwnedPtr.h"

OwnRouteBuilder::OwnRouteBuilder(Qm2Map& map, const TrafficOptions& options, const RouteSearchResult& search)
    : m_map(map)
    , m_options(options)
    , m_search(search)
{
}

RoutePart* OwnRouteBuilder::build(RoutePartFactory& factory, uint32_t& status)
{
    if (m_map.usesSecondaryGraph())
        return nullptr;
    const RouteSearchResult::Entry* end = nullptr;
    for (uint32_t i : m_search.candidates) {
        if (i >= m_search.entries.size())
            continue;
        const RouteSearchResult::Entry& e = m_search.entries[i];
        // The two flag bits are masked off, so costs 5 and 7 both compare as 4 and the earlier
        // candidate stays.
        if (!end || (e.cost & ~3u) < (end->cost & ~3u))
            end = &e;
    }
    if (!end) {
        status = noPath;
        return nullptr;
    }
    // From the finish through the parents; a parent chain longer than the entries loops.
    std::vector<RouteSearchResult::Entry> path;
    for (const RouteSearchResult::Entry* e = end; e && path.size() <= m_search.entries.size();) {
        path.push_back(*e);
        e = e->parent < m_search.entries.size() ? &m_search.entries[e->parent] : nullptr;
    }
    // With three entries, a looping chain stops at four labels and counts as no path; a single
    // label leaves status alone.
    if (path.size() < 2 || path.size() > m_search.entries.size()) {
        if (path.size() >= 2)
            status = noPath;
        return nullptr;
    }
    m_map.useSecondaryGraph(false);
    os::OwnedPtr<RoutePart> part(factory.createRoutePart());
    if (!part) {
        status = elementNotAppended;
        return nullptr;
    }
    // A virtual finish gets its number in walk, once the matching route point is known.
    if (!isVirtual(path[0].node))
        part->setFinishPoint(0);
    if (!walk(path, *part, status))
        return nullptr;
    part->finish();
    return part->itemCount() >= 2 ? part.release() : nullptr;
}

bool OwnRouteBuilder::appendPartial(const PartialLink& link, RoutePart& part)
{
    RoadElement element;
    // An element that cannot be loaded is still passed on, with the cost 0xFFFFFFFF.
    const uint32_t cost = m_map.loadRoadElement(link.link.index, element, 1) ? element.cost : 0xFFFFFFFF;
    return m_map.appendPartialLink(link.points, link.link.index, part, cost);
}

bool OwnRouteBuilder::walk(const std::vector<RouteSearchResult::Entry>& path, RoutePart& part, uint32_t& status)
{
    const size_t n = path.size();
    // A finish placed exactly on a node is reached through a piece of no length out of that
    // node: the route ends at the node, with no manoeuvre onto the piece.
    bool endsAtNode = false;
    for (size_t i = 0; i < n; ++i) {
        const RouteSearchResult::Entry& current = path[i];
        const RouteSearchResult::Entry* previous = i > 0 ? &path[i - 1] : nullptr;
        const RouteSearchResult::Entry* next = i + 1 < n ? &path[i + 1] : nullptr;
        if (!previous && isVirtual(current.node)) {
            const PartialLink* found = nullptr;
            const LocatedPoint* finish = nullptr;
            // next is not null here, since build refuses paths under two labels. The first finish
            // with a link leaving next's node is taken.
            for (uint32_t f = 0; f < m_search.finishes.size() && !found; ++f) {
                const LocatedPoint* point = m_search.finishes[f];
                for (uint32_t k = 0; point && k < point->links.size() && !found; ++k)
                    if (point->links[k].link.source == next->node) {
                        found = &point->links[k];
                        finish = point;
                        part.setFinishPoint(f);
                    }
            }
            if (found && !isVirtual(next->node)) {
                gfx::Point node;
                m_map.roadNodePoint(next->node, node);
                endsAtNode = node.x == finish->point.x && node.y == finish->point.y;
                for (const PartialLinkPoint& p : found->points)
                    endsAtNode = endsAtNode && p.x == node.x && p.y == node.y;
            }
            if (!found || (!endsAtNode && !appendPartial(*found, part))) {
                status = elementNotAppended;
                return false;
            }
            continue;
        }
        if (!next && m_search.start) {
            const PartialLink* found = nullptr;
            // The start's piece is the one that runs into the node handled just before.
            for (uint32_t k = 0; k < m_search.start->links.size() && !found; ++k)
                if (m_search.start->links[k].link.target == previous->node)
                    found = &m_search.start->links[k];
            if (!found || !appendPartial(*found, part)) {
                status = elementNotAppended;
                return false;
            }
            continue;
        }
        // A search from a graph node roots its path in a label of no node, reached through
        // no link: the leg starts with the link that leaves the node.
        if (!next && !m_search.start && isVirtual(current.node))
            continue;
        // previous lies nearer the finish, so its link is the one that leaves this node.
        // 0xFFFFFFFF stands for no onward link, which is also given when the route ends exactly at
        // this node.
        const uint32_t outgoing = i == 1 && endsAtNode ? 0xFFFFFFFF : previous ? previous->link : 0xFFFFFFFF;
        if (previous && !m_map.usesSecondaryGraph() &&
            !m_map.junctionManoeuvre(current.link, outgoing, part, m_options)) {
            status = manoeuvreNotBuilt;
            return false;
        }
        if (!next)
            continue;
        const bool nextIsLast = i + 2 == n;
        // The link out of the start point is only partly driven; the next pass appends it as one
        // of the start's own pieces.
        if (nextIsLast && m_search.start)
            continue;
        if (!m_map.appendRoadElement(current.link, part, previous == nullptr, nextIsLast)) {
            status = elementNotAppended;
            return false;
        }
    }
    return true;
}
