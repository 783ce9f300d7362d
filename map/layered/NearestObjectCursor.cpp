#include "map/layered/NearestObjectCursor.h"

#include "map/MapMetrics.h"

#include <algorithm>
#include <bit>

float tagDistance(const TaggedObject& object)
{
    return std::bit_cast<float>(object.getTag());
}

void setTagDistance(TaggedObject& object, float metres)
{
    object.setTag(std::bit_cast<uint32_t>(metres));
}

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
    if (m_source) {
        m_source->setRecord(m_record);
        m_source->start(anchorX, anchorY);
    }
}

NearestObjectCursor::~NearestObjectCursor()
{
    for (MapQuery* query : m_candidates)
        query->reset();
    m_candidates.resize(0);
    if (!m_borrowed)
        delete m_source;
}

float NearestObjectCursor::distanceOf(const MapObjectRef& object) const
{
    const gfx::Point& p = object.position;
    const uint32_t hash = (uint32_t(p.x) * 0x9E3779B1u) ^ (uint32_t(p.y) * 0x85EBCA77u);
    KnownDistance& known = m_known[(hash >> 16) % knownDistances];
    if (known.metres >= 0 && known.position == p)
        return known.metres;
    const float metres = m_cosines.distanceMetres(p, m_anchor);
    known.position = p;
    known.metres = metres;
    return metres;
}

void NearestObjectCursor::expandTo(const MapObjectRef* object)
{
    if (!m_source)
        return;
    const float target = object ? distanceOf(*object) : m_radius * 1.01f + 1.0f;
    if (target < m_radius)
        return;
    m_fresh.resize(0);
    m_radius = m_source->expand(target - m_radius, m_fresh);
    for (MapQuery* query : m_fresh)
        m_candidates.push_back(query);
    m_fresh.resize(0);
}

void NearestObjectCursor::dropCandidate(uint32_t index)
{
    m_candidates[index]->reset();
    m_candidates.erase(index);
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
            expandTo(nullptr);
        }
        int32_t best = -1;
        float bestDistance = 0;
        for (uint32_t i = 0; i < m_candidates.size();) {
            MapObjectRef* object = m_candidates[i]->current();
            if (!object) {
                dropCandidate(i);
                continue;
            }
            const float d = distanceOf(*object);
            if (best < 0 || d < bestDistance) {
                best = int32_t(i);
                bestDistance = d;
            }
            ++i;
        }
        if (best < 0)
            continue;
        MapQuery* chosen = m_candidates[uint32_t(best)];
        MapObjectRef* object = chosen->current();
        if (!object)
            return nullptr;
        const uint32_t count = m_candidates.size();
        expandTo(object);
        if (m_candidates.size() > count)
            continue;
        m_current = object;
        chosen->next();
        if (!chosen->current()) {
            for (uint32_t i = 0; i < m_candidates.size(); ++i) {
                if (m_candidates[i] == chosen) {
                    dropCandidate(i);
                    break;
                }
            }
        }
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
