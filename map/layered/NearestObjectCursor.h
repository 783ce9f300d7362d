#pragma once

#include "gfx/geometry/Point.h"
#include "map/LatitudeCosines.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/QueryRecord.h"
#include "os/core/Vector.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <vector>

class CharPattern;
class ObjectTypeSet;
class QueryCollector;

// The tag of a query or reference read and written as a distance in metres.
inline float tagDistance(const TaggedObject& object)
{
    return std::bit_cast<float>(object.getTag());
}
inline void setTagDistance(TaggedObject& object, float metres)
{
    object.setTag(std::bit_cast<uint32_t>(metres));
}

// Hands out the candidate queries that cover a growing radius around an anchor.
class ObjectSource {
public:
    virtual ~ObjectSource();
    virtual void start(int32_t x, int32_t y) = 0;
    // The copy is taken before start.
    virtual void setRecord(const QueryRecord& record) = 0;
    // Starts the candidates within step metres beyond the radius covered so far and puts
    // them into out (whose previous queries are reset); answers the radius now covered.
    virtual float expand(float step, os::Vector<MapQuery*>& out) = 0;
    virtual bool isExhausted() const = 0;
    // A radius up to which expand starts no candidate and only covers the radius asked for
    // (0 when the source cannot tell): the cursor then takes its widening steps below it
    // in one call.
    virtual float quietUpTo() const { return 0; }
    // Whether each query it puts out has a current object, keeps in its own tag the ground
    // distance of its current object from the anchor of start (measured as the cursor
    // measures it) and answers from next whether it has one left: the cursor then asks a
    // query for its object only when it hands that object out.
    virtual bool tagsDistances() const { return false; }
};

// Returns the objects of a source nearest first: it always answers the nearest current
// object of its candidates, and widens the covered radius before it returns an object
// beyond it, so nothing nearer can be missed. Distances are ground metres.
class NearestObjectCursor {
public:
    // A borrowed source is not deleted by the cursor.
    NearestObjectCursor(uint32_t scaleLevel, uint32_t finestFlag, int32_t anchorX, int32_t anchorY,
        const ObjectTypeSet* types, const ObjectTypeSet* namedTypes, const CharPattern* pattern,
        QueryCollector* collector, ObjectSource* source, const std::atomic<uint8_t>* cancelFlag, bool borrowed);
    virtual ~NearestObjectCursor();
    NearestObjectCursor(const NearestObjectCursor&) = delete;
    NearestObjectCursor& operator=(const NearestObjectCursor&) = delete;

    // Null once the cancel flag is set.
    virtual MapObjectRef* current();
    virtual MapObjectRef* next();
    // Starts over from (x, y) with the same wanted objects: the candidates are let go and
    // the source is started again, so the nearest object from there comes next.
    void restart(int32_t x, int32_t y);

    float radius() const { return m_radius; }
    const QueryRecord& record() const { return m_record; }

    // A query with a current object, the distance of that object and the count of the
    // queries that came before it.
    struct Candidate {
        float metres = 0;
        uint64_t order = 0;
        MapQuery* query = nullptr;
    };

private:
    // Widens the covered radius to the target; answers whether new candidates came.
    bool expandTo(float target);
    // The radius one widening step reaches from radius: the steps next takes and those
    // widenQuietly takes at once are the same.
    static float widened(float radius) { return radius * 1.01f + 1.0f; }
    // Takes the steps of the widening without candidates, as many as the source starts
    // nothing in, at once.
    void widenQuietly();
    // Resets a query without a current object instead; the cursor of a source that tags
    // distances knows whether it has one.
    void addCandidate(MapQuery* query, uint64_t order, bool hasCurrent);
    // The distance of the query's current object; false (the query reset) when it has none.
    [[gnu::always_inline]] inline bool measure(MapQuery* query, bool hasCurrent, float& metres);
    // The top candidate has moved on to its next object: measured again, it goes down to its
    // place, or leaves the heap without one.
    void advanceTop(bool hasCurrent);

    MapObjectRefPool::User m_poolUser;
    MapObjectRef* m_current = nullptr;
    float m_radius = 0;
    gfx::Point m_anchor;
    LatitudeCosines m_cosines;
    QueryRecord m_record;
    // A heap, the candidate to answer next on top; the room of a usual search's candidates
    // is part of the cursor, more comes from further blocks.
    static constexpr size_t usualCandidates = 16;
    alignas(Candidate) std::byte m_usualCandidates[usualCandidates * sizeof(Candidate)];
    std::pmr::monotonic_buffer_resource m_candidateRoom{m_usualCandidates, sizeof(m_usualCandidates)};
    std::pmr::vector<Candidate> m_candidates{&m_candidateRoom};
    uint64_t m_added = 0;
    os::Vector<MapQuery*> m_fresh;
    ObjectSource* m_source = nullptr;
    bool m_tagged = false;
    bool m_borrowed = false;
};

// Merges the queries of several maps, started in the order of their distance from the
// anchor (0 for a map that holds it). The source owns the queries.
class DistanceOrderedSource : public ObjectSource {
public:
    DistanceOrderedSource();
    ~DistanceOrderedSource() override;

    void addSource(MapQuery* query);

    void start(int32_t x, int32_t y) override;
    void setRecord(const QueryRecord& record) override;
    float expand(float step, os::Vector<MapQuery*>& out) override;
    bool isExhausted() const override;

    uint32_t sourceCount() const { return m_sources.size(); }

private:
    gfx::Point m_anchor;
    float m_covered = 0;
    float m_limit = 0;
    os::Vector<MapQuery*> m_sources;
    uint32_t m_position = 0;
    QueryRecord m_record;
};
