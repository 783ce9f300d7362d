#include "map/layered/NearestObjectCursor.h"

#include "map/MapMetrics.h"
#include "os/core/HeapOrder.h"

#include <algorithm>

ObjectSource::~ObjectSource() = default;

NearestObjectCursor::NearestObjectCursor(uint32_t scaleLevel, uint32_t finestFlag, int32_t anchorX, int32_t anchorY,
    const ObjectTypeSet* types, const ObjectTypeSet* namedTypes, const CharPattern* pattern, QueryCollector* collector,
    ObjectSource* source, const std::atomic<uint8_t>* cancelFlag, bool borrowed)
    : m_anchor{anchorX, anchorY}
    , m_source(source)
    , m_borrowed(borrowed)
{
    m_record.scaleLevel = scaleLevel;
    m_record.finestFlag = finestFlag;
    m_record.types = types;
    m_record.namedTypes = namedTypes;
    m_record.namePattern = pattern;
    m_record.limit = -1;
    m_record.fragmentCollector = collector;
    m_record.cancelFlag = cancelFlag;
    m_record.objectIdWord = 0xFFFFFFFF;
    m_record.anchor = m_anchor;
    m_record.strategy = 0;
    // Room for the candidates of a usual search at once instead of a step at a time.
    m_candidates.reserve(usualCandidates);
    if (m_source) {
        m_source->setRecord(m_record);
        m_source->start(anchorX, anchorY);
        m_tagged = m_source->tagsDistances();
    }
}

void NearestObjectCursor::restart(int32_t x, int32_t y)
{
    for (const Candidate& candidate : m_candidates)
        candidate.query->reset();
    m_candidates.clear();
    m_current = nullptr;
    m_radius = 0;
    m_added = 0;
    m_anchor = gfx::Point{x, y};
    m_record.anchor = m_anchor;
    if (m_source)
        m_source->start(x, y);
}

NearestObjectCursor::~NearestObjectCursor()
{
    for (const Candidate& candidate : m_candidates)
        candidate.query->reset();
    m_candidates.clear();
    if (!m_borrowed)
        delete m_source;
}

namespace {

// The heap order of the candidates: the nearest current object on top, and of equal
// distances the candidate that came first. A type, so the heap calls it inline.
struct ChosenAfter {
    bool operator()(const NearestObjectCursor::Candidate& a, const NearestObjectCursor::Candidate& b) const
    {
        if (a.metres != b.metres)
            return a.metres > b.metres;
        return a.order > b.order;
    }
};

}

bool NearestObjectCursor::measure(MapQuery* query, bool hasCurrent, float& metres)
{
    if (m_tagged) {
        if (!hasCurrent) {
            query->reset();
            return false;
        }
        metres = tagDistance(*query);
        return true;
    }
    MapObjectRef* object = query->current();
    if (!object) {
        query->reset();
        return false;
    }
    metres = m_cosines.distanceMetres(object->position, m_anchor);
    return true;
}

void NearestObjectCursor::addCandidate(MapQuery* query, uint64_t order, bool hasCurrent)
{
    float metres = 0;
    if (!measure(query, hasCurrent, metres))
        return;
    m_candidates.push_back(Candidate{metres, order, query});
    std::push_heap(m_candidates.begin(), m_candidates.end(), ChosenAfter());
}

// The same heap as taking the top off and adding it again, in one pass down: every
// candidate's key is its own (no two share an order), so any heap of the same candidates
// has the same top.
void NearestObjectCursor::advanceTop(bool hasCurrent)
{
    Candidate& top = m_candidates.front();
    float metres = 0;
    if (!measure(top.query, hasCurrent, metres)) {
        std::pop_heap(m_candidates.begin(), m_candidates.end(), ChosenAfter());
        m_candidates.pop_back();
        return;
    }
    const Candidate moved{metres, top.order, top.query};
    os::siftDownInHeap(m_candidates.data(), m_candidates.size(), 0, moved, ChosenAfter());
}

bool NearestObjectCursor::expandTo(float target)
{
    if (!m_source || target < m_radius)
        return false;
    m_fresh.resize(0);
    m_radius = m_source->expand(target - m_radius, m_fresh);
    const bool added = !m_fresh.empty();
    for (MapQuery* query : m_fresh)
        addCandidate(query, m_added++, true);
    m_fresh.resize(0);
    return added;
}

// The radius after each step is the source's covered radius plus the step, as expand
// sums them; the steps are taken together only where that sum lands on the same radius.
void NearestObjectCursor::widenQuietly()
{
    const float quiet = m_source->quietUpTo();
    float radius = m_radius;
    for (;;) {
        const float step = widened(radius) - radius;
        if (!(radius + step <= quiet))
            break;
        radius += step;
    }
    if (radius == m_radius || m_radius + (radius - m_radius) != radius)
        return;
    expandTo(radius);
}

MapObjectRef* NearestObjectCursor::current()
{
    if (m_record.isCancelled())
        return nullptr;
    if (m_current)
        return m_current;
    return next();
}

MapObjectRef* NearestObjectCursor::next()
{
    m_current = nullptr;
    // A cancelled query answers nothing more, also from the candidates it holds.
    if (m_record.isCancelled() || !m_source)
        return nullptr;
    for (;;) {
        while (m_candidates.empty()) {
            if (m_source->isExhausted() || m_record.isCancelled())
                return nullptr;
            widenQuietly();
            expandTo(widened(m_radius));
        }
        // A candidate is measured when it comes and each time it moves on, and held in the
        // heap only while it has a current object.
        const Candidate best = m_candidates.front();
        // Widening the radius to the object's distance may bring nearer candidates.
        if (expandTo(best.metres))
            continue;
        m_current = best.query->current();
        advanceTop(best.query->next());
        return m_current;
    }
}

DistanceOrderedSource::DistanceOrderedSource() = default;

DistanceOrderedSource::~DistanceOrderedSource()
{
    for (MapQuery* query : m_sources)
        delete query;
}

void DistanceOrderedSource::addSource(MapQuery* query)
{
    if (query)
        m_sources.push_back(query);
}

void DistanceOrderedSource::start(int32_t x, int32_t y)
{
    m_anchor = gfx::Point{x, y};
    const int32_t c = MapMetrics::cosLatitude(y);
    for (MapQuery* query : m_sources) {
        gfx::Rect r;
        query->rectangle(r);
        float distance = 0;
        if (!MapMetrics::containsInclusive(r, m_anchor)) {
            const gfx::Point corners[4] = {{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}};
            distance = 1e10f;
            for (int i = 0; i < 4; ++i) {
                gfx::Point nearest;
                MapMetrics::nearestPointOnSegment(corners[i], corners[(i + 1) % 4], m_anchor, c, nearest);
                distance = std::min(distance, MapMetrics::distanceMetres(nearest, m_anchor));
            }
        }
        setTagDistance(*query, distance);
    }
    std::sort(m_sources.begin(), m_sources.end(),
        [](const MapQuery* a, const MapQuery* b) { return tagDistance(*a) < tagDistance(*b); });
    m_covered = 0;
    m_limit = 0;
    m_position = 0;
}

void DistanceOrderedSource::setRecord(const QueryRecord& record)
{
    m_record = record;
}

float DistanceOrderedSource::expand(float step, os::Vector<MapQuery*>& out)
{
    m_limit = m_covered + step;
    for (MapQuery* query : out)
        query->reset();
    out.resize(0);
    for (; m_position < m_sources.size(); ++m_position) {
        MapQuery* query = m_sources[m_position];
        const float distance = tagDistance(*query);
        if (!(distance < m_limit)) {
            m_covered = distance - 0.01f;
            return m_covered;
        }
        if (m_record.isCancelled())
            break;
        if (query->start(m_anchor.x, m_anchor.y, m_record))
            out.push_back(query);
        else
            query->reset();
    }
    m_covered = m_limit;
    return m_covered;
}

bool DistanceOrderedSource::isExhausted() const
{
    return m_position >= m_sources.size();
}
