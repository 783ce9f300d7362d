/*
 * Finds map objects near a route and gives them out one at a time, tagged with their distance
 * along it. next() drives the work: extend() takes new segments from the route walker, the tree
 * walker collects the index leaves they hit, and nextBatch() picks the leaf reached earliest.
 * checkBatch() then measures that leaf's objects, checks their names and keeps the accepted ones.
 * A result waits while a listed leaf starts nearer. All tree nodes share one cursor, so m_cursorAt
 * must name the node it stands on or be null.
 */
#include "search/RoutePoiSearch.h"

#include "map/FoundObject.h"
#include "map/MapTypes.h"
#include "map/ObjectHitList.h"
#include "map/common/CharPattern.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "os/core/FastMath.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"

#include <algorithm>
#include <cmath>

namespace {

// Deeper cells than this are not walked (a damaged index could nest without end).
constexpr uint32_t maxTreeDepth = 64;
constexpr uint32_t acceptedBuckets = 2048;

// Equal positions share a bucket, but (1, 2) and (2, 1) both land in 3 as well, so positions must
// still be compared. The unsigned sum wraps, which lets negative coordinates in.
uint32_t bucketOf(const gfx::Point& p)
{
    return (uint32_t(p.x) + uint32_t(p.y)) % acceptedBuckets;
}

}

ObjectTreeWalker::ObjectTreeWalker(IndexCursor* cursor)
    : m_cursor(cursor)
{
    // The root stands for the level above the cursor's top cells; the cell the new cursor
    // stands on is its first child.
    if (!m_cursor || !m_cursor->hasCurrent()) {
        // Complete and without children, the root makes firstChild() return null, so a walk ends
        // at once.
        m_root.complete = true;
        return;
    }
    os::OwnedPtr<Node> first(new Node);
    first->parent = &m_root;
    // A path holds the child number at each level: {2, 0} is the first child of the third top
    // cell. The root's own path stays empty.
    first->path.push_back(0);
    first->rect = m_cursor->cellRect();
    m_cursorAt = first.get();
    m_root.children.push_back(std::move(first));
}

ObjectTreeWalker::~ObjectTreeWalker() = default;

bool ObjectTreeWalker::moveCursorTo(Node& node)
{
    if (m_cursorAt == &node)
        return true;
    ++m_moves;
    if (!m_cursor->seek(node.path.data(), uint32_t(node.path.size())))
        return false;
    m_cursorAt = &node;
    return true;
}

ObjectTreeWalker::Node* ObjectTreeWalker::firstChild(Node& node)
{
    // Cells read for earlier segments are kept, so walking them again does not move the cursor.
    if (!node.children.empty())
        return node.children[0].get();
    // At the depth limit complete stays unset, so walkChildren() does not take the cell for a
    // leaf.
    if (node.complete || node.path.size() >= maxTreeDepth)
        return nullptr;
    if (!moveCursorTo(node)) {
        // After a failed seek the cursor's place is unknown; null forces the next use to seek
        // afresh.
        m_cursorAt = nullptr;
        return nullptr;
    }
    ++m_moves;
    if (!m_cursor->descend()) {
        m_cursorAt = nullptr;
        // Complete with no children is what marks a leaf for walkChildren().
        node.complete = true;
        return nullptr;
    }
    os::OwnedPtr<Node> child(new Node);
    child->parent = &node;
    child->path = node.path;
    child->path.push_back(0);
    child->rect = m_cursor->cellRect();
    m_cursorAt = child.get();
    node.children.push_back(std::move(child));
    return node.children[0].get();
}

ObjectTreeWalker::Node* ObjectTreeWalker::nextSibling(Node& node)
{
    Node& parent = *node.parent;
    const uint32_t position = node.path.back() + 1;
    if (position < parent.children.size())
        return parent.children[position].get();
    if (parent.complete)
        return nullptr;
    // Here node is the last stored child, so the new sibling is appended at exactly its own
    // position and children[i] keeps path number i.
    if (!moveCursorTo(node)) {
        m_cursorAt = nullptr;
        return nullptr;
    }
    ++m_moves;
    if (!m_cursor->next()) {
        m_cursorAt = nullptr;
        parent.complete = true;
        return nullptr;
    }
    os::OwnedPtr<Node> sibling(new Node);
    sibling->parent = &parent;
    sibling->path = node.path;
    sibling->path.back() = position;
    sibling->rect = m_cursor->cellRect();
    m_cursorAt = sibling.get();
    parent.children.push_back(std::move(sibling));
    return parent.children.back().get();
}

void ObjectTreeWalker::walk(os::Vector<RouteSegment>& segments, int32_t cos, std::vector<Node*>& candidates)
{
    if (m_cursor && !segments.empty())
        walkChildren(m_root, 0, segments, cos, candidates);
}

void ObjectTreeWalker::walkChildren(Node& node, uint32_t depth, os::Vector<RouteSegment>& segments, int32_t cos,
    std::vector<Node*>& candidates)
{
    for (Node* child = firstChild(node); child; child = nextSibling(*child)) {
        bool hit = false;
        // The test comes before the "or" so that it runs for every segment: addLeaf() reads each
        // segment's hit flag for this cell, and stopping at the first hit would leave flags from
        // another cell.
        for (RouteSegment& segment : segments)
            hit = segment.hitTest(child->rect, cos) || hit;
        if (!hit)
            continue;
        // firstChild() also returns null when a seek fails, hence the second test: a cell that
        // could not be read is passed over and may be tried again by a later walk.
        if (depth + 1 < maxTreeDepth && firstChild(*child))
            walkChildren(*child, depth + 1, segments, cos, candidates);
        else if (child->complete && child->children.empty())
            addLeaf(*child, segments, candidates);
    }
}

void ObjectTreeWalker::addLeaf(Node& leaf, const os::Vector<RouteSegment>& segments, std::vector<Node*>& candidates)
{
    if (leaf.handedOut)
        return;
    if (!leaf.fetched) {
        // Set before the attempt, so a leaf whose seek fails is not fetched again.
        leaf.fetched = true;
        if (moveCursorTo(leaf))
            leaf.objects = os::OwnedPtr<MapQuery>(m_cursor->createQuery());
        else
            m_cursorAt = nullptr;
    }
    if (!leaf.objects)
        return;
    if (!leaf.listed) {
        leaf.listed = true;
        candidates.push_back(&leaf);
    }
    for (const RouteSegment& segment : segments) {
        if (!segment.hit)
            continue;
        // The distance is taken from the first segment added to an empty list. A leaf handed out
        // early has its list emptied later, so the next segment to hit it gives it a new, later
        // start.
        if (leaf.segments.empty())
            leaf.routeDistance = segment.routeDistance;
        leaf.segments.push_back(segment.element);
    }
}

gfx::Rect RoutePoiSearch::searchArea(const gfx::Rect& rect, int32_t cos)
{
    // East-west distances are widened by the cosine, with 32768 standing for one: at cos 16384 the
    // margin is twice the radius. A cosine of zero or less is replaced by 1 to avoid dividing by
    // zero.
    const int64_t dx = metresToMapUnits(float(os::mulDiv(int32_t(radius), 32768, cos > 0 ? cos : 1)));
    const int64_t dy = metresToMapUnits(radius);
    // The sums are made in 64 bits and clamped, so a rectangle near the edge of the coordinate
    // range does not wrap round.
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {clamp(rect.minX - dx), clamp(rect.minY - dy), clamp(rect.maxX + dx), clamp(rect.maxY + dy)};
}

// The cosine is taken at the mean y of the two ends, summed in 64 bits against overflow, and kept
// at 1 or more. With no route elements no object tree is made, and next() and current() give null.
RoutePoiSearch::RoutePoiSearch(RoutePoiMaps& maps, const gfx::Point& a, const gfx::Point& b,
    const os::Vector<uint32_t>& elementIds, const QueryRecord& record, NextCharacters* hints, const gfx::Rect& area)
    : m_maps(maps)
    , m_network(maps, *this)
    , m_a(a)
    , m_b(b)
    , m_cos(std::max(1, cosMapLatitude(int32_t((int64_t(a.y) + b.y) / 2))))
    , m_noRoute(elementIds.empty())
    , m_elements(elementIds)
    , m_walker(m_network, elementIds, a, m_cos)
    , m_meter(m_network, m_walker, elementIds, a, b, m_cos)
    , m_record(record)
    , m_pattern(record.namePattern)
    , m_hints(hints)
{
    if (m_noRoute)
        return;
    m_tree = os::OwnedPtr<ObjectTreeWalker>(new ObjectTreeWalker(
        maps.createObjectCursor(m_record, searchArea(area, m_cos), elementIds.size() > 200)));
}

RoutePoiSearch::~RoutePoiSearch() = default;

bool RoutePoiSearch::NameCheckedNetwork::loadRoadElement(uint32_t elementId, RoadElement& element, uint32_t partMask)
{
    return m_maps.loadRoadElement(elementId, element, partMask);
}

bool RoutePoiSearch::NameCheckedNetwork::roadNodePosition(uint32_t nodeId, gfx::Point& point)
{
    return m_maps.roadNodePosition(nodeId, point);
}

void RoutePoiSearch::NameCheckedNetwork::exploreFromNode(uint32_t nodeId, SideRoadVisitor& visitor)
{
    m_maps.exploreFromNode(nodeId, visitor);
}

bool RoutePoiSearch::NameCheckedNetwork::isAccessRoad(const gfx::Point& point, uint32_t elementId,
    const RoadElement& element, bool& nameMismatch)
{
    // An object whose names do not hold the pattern is dropped by its name anyway: no road
    // search is spent on it.
    if (m_search.m_testing && !m_search.namesHoldPattern(*m_search.m_testing, nullptr, nullptr)) {
        nameMismatch = true;
        return true;
    }
    return m_maps.isAccessRoad(point, elementId, element, nameMismatch);
}

// Tests all language names, or the plain name under key 0 when there are none. Without a pattern
// every object passes, with its first name and offset 0. The outputs are optional and stay
// untouched on failure.
bool RoutePoiSearch::namesHoldPattern(MapObjectRef& ref, os::String* name, uint32_t* offset)
{
    const FoundObject& info = ref.info(m_maps.objectMaps());
    os::Vector<CharPattern::Entry> list;
    for (const LanguageText& t : info.names.texts())
        list.push_back({t.language, t.text});
    if (list.empty())
        list.push_back({0, info.name});
    if (!m_pattern) {
        if (name)
            *name = list[0].text;
        if (offset)
            *offset = 0;
        return true;
    }
    uint16_t key = 0;
    uint32_t at = 0;
    if (!m_pattern->findInList(list, key, at, true))
        return false;
    if (name) {
        *name = list[0].text;
        // The offset belongs to the text that matched, so the name returned must be the one with
        // the matched key.
        for (const CharPattern::Entry& e : list)
            if (e.key == key) {
                *name = e.text;
                break;
            }
    }
    if (offset)
        *offset = at;
    return true;
}

bool RoutePoiSearch::extend()
{
    os::Vector<RouteSegment> segments;
    if (!m_walker.extend(segments))
        return false;
    if (m_tree)
        m_tree->walk(segments, m_cos, m_candidates);
    return true;
}

ObjectTreeWalker::Node* RoutePoiSearch::nearestCandidate()
{
    uint32_t best = 0;
    bool found = false;
    for (uint32_t i = 0; i < m_candidates.size(); ++i) {
        const ObjectTreeWalker::Node* c = m_candidates[i];
        // No segments means the leaf was handed out early and no later segment has reached it
        // since.
        if (c->segments.empty())
            continue;
        if (!found || c->routeDistance < m_candidates[best]->routeDistance) {
            best = i;
            found = true;
        }
    }
    if (!found)
        return nullptr;
    // nextBatch() relies on the nearest leaf being in slot 0 when it erases the first candidate.
    std::swap(m_candidates[0], m_candidates[best]);
    return m_candidates[0];
}

bool RoutePoiSearch::hasNearerCandidate(uint32_t distance) const
{
    // Only a strictly smaller distance counts: a leaf starting at 400 holds back a result at 700,
    // one starting at 700 does not. A leaf handed out early still counts until nextBatch() clears
    // its segments.
    for (const ObjectTreeWalker::Node* c : m_candidates)
        if (c->objects && !c->segments.empty() && c->routeDistance < distance)
            return true;
    return false;
}

bool RoutePoiSearch::nextBatch(Batch& batch)
{
    if (m_batchOut && m_batch.leaf) {
        // A leaf handed out whole is done; one handed out early stays listed for the
        // segments that reach it later.
        if (!m_candidates.empty() && m_candidates[0] == m_batch.leaf && !m_batch.owned)
            m_batch.leaf->segments.clear();
        m_batchOut = false;
        m_batch = Batch();
    }
    ObjectTreeWalker::Node* head = nearestCandidate();
    bool owned = true;
    while (!m_walker.walkedAll()) {
        if (head) {
            gfx::Rect rect;
            head->objects->rectangle(rect);
            // The route has moved more than the radius away from the leaf, so it is handed out
            // whole.
            if (distanceTo(rect, m_walker.lastStart()) > radius)
                break;
            // The route is still close to the leaf but has run on past the look-ahead. The leaf
            // goes out with the segments found so far, so that results need not wait for the route
            // to leave it.
            if (m_walker.routeDistance() > head->routeDistance + lookAhead) {
                owned = false;
                break;
            }
        }
        if (!extend())
            break;
        head = nearestCandidate();
    }
    if (m_walker.walkedAll()) {
        // No more segments will come, so leaves without any have nothing left to check.
        std::erase_if(m_candidates, [](const ObjectTreeWalker::Node* c) { return c->segments.empty(); });
        head = nearestCandidate();
    }
    if (!head)
        return false;
    batch.leaf = head;
    // Copied before the leaf's own list is cleared below; checkBatch() measures against this copy.
    batch.segments = head->segments;
    batch.owned = owned;
    if (owned) {
        // Makes addLeaf() ignore the leaf if the route comes back to it.
        head->handedOut = true;
        head->segments.clear();
        m_candidates.erase(m_candidates.begin());
    }
    m_batchOut = true;
    return true;
}

bool RoutePoiSearch::isAccepted(MapObjectRef& ref)
{
    const auto bucket = m_accepted.find(bucketOf(ref.position));
    if (bucket == m_accepted.end())
        return false;
    Map* maps = m_maps.objectMaps();
    const FoundObject& info = ref.info(maps);
    // An object can turn up again in another leaf, or in the same leaf read for later segments.
    // The same reference counts as known, and so does another one with equal position, kind, type
    // and name.
    for (MapObjectRef* other : bucket->second) {
        if (other == &ref)
            return true;
        if (other->position != ref.position)
            continue;
        const FoundObject& known = other->info(maps);
        if (known.kind == info.kind && known.type == info.type && known.name == info.name)
            return true;
    }
    return false;
}

void RoutePoiSearch::accept(MapObjectRef& ref)
{
    m_accepted[bucketOf(ref.position)].push_back(&ref);
    m_results.push_back(&ref);
}

bool RoutePoiSearch::checkObject(MapObjectRef& ref, const std::vector<uint32_t>& segments)
{
    // While this is set, isAccessRoad() tests the object's names before searching roads. Each
    // return clears it, because the route walker uses the same network with no object under test.
    m_testing = &ref;
    os::Vector<uint32_t> list;
    for (uint32_t s : segments)
        list.push_back(s);
    uint32_t distance = 0;
    const RouteDistanceMeter::Answer answer = m_meter.routeDistance(ref.position, list, distance);
    if (answer == RouteDistanceMeter::nearNone) {
        m_testing = nullptr;
        return false;
    }
    const MapObjectPointList* points = ref.item(m_maps.objectMaps()).points();
    const uint32_t count = points ? points->count() : 0;
    // An object without points is settled by its own position. One with points goes on to the loop
    // even when its position was found, since a point may lie earlier along the route.
    if (answer == RouteDistanceMeter::found && count == 0) {
        setTagDistance(ref, float(distance));
        m_testing = nullptr;
        return true;
    }
    // A line or an area: the nearest of its points along the route.
    bool found = false;
    uint32_t best = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t d = 0;
        if (m_meter.routeDistance(points->point(i), list, d) == RouteDistanceMeter::found && (!found || d < best)) {
            best = d;
            found = true;
        }
    }
    m_testing = nullptr;
    if (found)
        setTagDistance(ref, float(best));
    return found;
}

void RoutePoiSearch::checkBatch(const Batch& batch)
{
    MapQuery& query = *batch.leaf->objects;
    // A leaf handed out early is read again from the start, as its earlier objects must be
    // measured against the new segments.
    query.reset();
    query.start(query.anchor().x, query.anchor().y, query.queryRecord());
    const uint32_t length = m_pattern ? m_pattern->length() : 0;
    for (MapObjectRef* ref = query.current(); ref; ref = query.next() ? query.current() : nullptr) {
        // The check for known objects comes first: it spares the road search and leaves the
        // distance already tagged unchanged.
        if (isAccepted(*ref) || !checkObject(*ref, batch.segments))
            continue;
        os::String name;
        uint32_t offset = 0;
        if (!namesHoldPattern(*ref, &name, &offset))
            continue;
        if (m_hints) {
            // For "Main Station" matched at offset 5 with a pattern of length 2, the text is "St"
            // and the next character "a". A match that reaches the end of the name adds no
            // character.
            const uint32_t from = std::min<uint32_t>(offset, name.length());
            m_hints->texts.push_back(name.substr(from, std::min<uint32_t>(length, name.length() - from)));
            if (offset + length < name.length())
                m_hints->characters.push_back(*name.charAt(offset + length));
        }
        accept(*ref);
    }
}

bool RoutePoiSearch::fetchMore()
{
    Batch batch;
    if (!nextBatch(batch))
        return false;
    // Kept so that the next call of nextBatch() can clear the segments of a leaf handed out early.
    m_batch = batch;
    checkBatch(batch);
    if (m_hints && m_walker.walkedAll() && m_candidates.size() < 2) {
        m_hints->searching = 0;
        // std::unique drops only neighbouring duplicates, so the characters are sorted first.
        std::sort(m_hints->characters.begin(), m_hints->characters.end());
        m_hints->characters.erase(std::unique(m_hints->characters.begin(), m_hints->characters.end()),
            m_hints->characters.end());
    }
    return true;
}

void RoutePoiSearch::moveNearestResultFirst()
{
    if (m_results.empty())
        return;
    // Only the front is put in order; the rest stays unsorted, so this must run again after
    // results are added or removed.
    const auto nearest = std::min_element(m_results.begin(), m_results.end(),
        [](const MapObjectRef* x, const MapObjectRef* y) { return tagDistance(*x) < tagDistance(*y); });
    std::iter_swap(m_results.begin(), nearest);
}

MapObjectRef* RoutePoiSearch::next()
{
    if (m_noRoute)
        return nullptr;
    // The result given last is still in slot 0. The last one overwrites it, which avoids shifting
    // the others.
    if (m_resultOut && !m_results.empty()) {
        m_results[0] = m_results.back();
        m_results.pop_back();
    }
    m_resultOut = false;
    moveNearestResultFirst();
    for (;;) {
        if (!m_results.empty() && !hasNearerCandidate(uint32_t(tagDistance(*m_results[0])))) {
            m_resultOut = true;
            return m_results[0];
        }
        // With no batch left nothing nearer can appear, so the remaining results go out by
        // distance.
        if (!fetchMore()) {
            if (m_results.empty())
                return nullptr;
            m_resultOut = true;
            return m_results[0];
        }
        moveNearestResultFirst();
    }
}

MapObjectRef* RoutePoiSearch::current()
{
    if (m_noRoute)
        return nullptr;
    // Repeated calls give the same object; moving on is left to next().
    if (m_resultOut)
        return m_results[0];
    return next();
}
