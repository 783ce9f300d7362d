#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <vector>

namespace os {
class InputStream;
}

// What a spatial index walk looks for: the entries sharing a point with a rectangle, or
// the entries around a point (which also gives the distance to the others).
class SpatialIndexQuery {
public:
    static constexpr uint32_t nearestKind = 0;
    static constexpr uint32_t rectangleKind = 1;

    // A rectangle query with an empty rectangle.
    SpatialIndexQuery();
    explicit SpatialIndexQuery(const gfx::Rect& rect);
    // cosine: Q15 cosine of the point's latitude.
    SpatialIndexQuery(const gfx::Point& point, int32_t cosine);
    virtual ~SpatialIndexQuery() = default;

    // Rectangle kind: the closed rectangles share a point; nearest kind: the point lies in
    // the rectangle, edges included.
    virtual bool accepts(const gfx::Rect& rect) const;
    // Nearest kind: ground metres from the point to the rectangle; other kinds: 0.
    virtual float distanceTo(const gfx::Rect& rect) const;

    bool isNearest() const { return m_kind == nearestKind; }

protected:
    uint32_t m_kind;
    gfx::Rect m_rect;
    int32_t m_cosine = 32768;
    gfx::Point m_point{0, 0};
};

// The entries a nearest search has still to look at, smallest distance first: a table of
// node records and an indexed binary min-heap over them. Record 0 and heap slot 0 are
// sentinels.
class SpatialNodeQueue {
public:
    static constexpr float noKey = 4294967296.0f;

    struct Node {
        float key = noKey;
        // Absolute bit position of the entry's body (a leaf's count or a child list).
        uint64_t bitPosition = 0;
        gfx::Rect rect;
        uint8_t bx = 0;
        uint8_t by = 0;
        uint8_t leaf = 0;
        // 0 when not in the heap.
        uint32_t heapPosition = 0;
    };
    struct Slot {
        uint32_t node;
        float key;
    };

    SpatialNodeQueue();

    // Empties the table and the heap down to their sentinels; false when they cannot hold them.
    bool reset();
    // A new record with the key, queued; its index, or 0 (nothing added) when the table or
    // the heap cannot grow.
    uint32_t push(float key);
    // Takes the record with the smallest key out of the heap; 0 when the heap is empty.
    uint32_t popMin();
    float topKey() const { return m_heap.size() <= 1 ? noKey : m_heap[1].key; }
    bool isEmpty() const { return m_heap.size() <= 1; }

    Node& node(uint32_t index) { return m_nodes[index]; }
    const Node& node(uint32_t index) const { return m_nodes[index]; }
    uint32_t nodeCount() const { return m_nodes.size(); }
    const os::Vector<Slot>& heap() const { return m_heap; }

private:
    void place(uint32_t slot, const Slot& entry);

    os::Vector<Node> m_nodes;
    os::Vector<Slot> m_heap;
};

// Reads a bit-packed hierarchy of rectangles whose leaves hold object ids ("QTRT" index)
// and answers rectangle queries and nearest-first searches over it. The caller keeps the
// stream and passes it to every call; the reader seeks in it.
//
// The stream is outside data: a header width above 32, an entry or leaf running past the
// end of the stream, a child list outside it, or more entries read than the stream can
// hold (lists shared between parents) ends the walk there, with what was found so far.
class SpatialIndexReader {
public:
    static constexpr uint32_t magic = 0x54525451;  // "QTRT"
    // The number of ids a leaf with object rectangles was laid out for; larger leaves are
    // read as well.
    static constexpr uint32_t leafBufferSize = 63;

    struct Hit {
        uint32_t id;
        uint32_t extra;
    };
    struct ListDescriptor {
        uint64_t bitPosition;
        gfx::Rect parent;
        uint32_t bx;
        uint32_t by;
    };

    // The stream stands at the index.
    explicit SpatialIndexReader(os::InputStream& stream);

    // Appends the hits of the query over the whole index and extends bounds (when given)
    // over them; the size of results after the call.
    uint32_t queryWorld(os::InputStream& stream, const SpatialIndexQuery& query, os::Vector<Hit>& results,
                        gfx::Rect* bounds);
    uint32_t readNodeList(os::InputStream& stream, const SpatialIndexQuery& query, const ListDescriptor& list,
                          os::Vector<Hit>& results, gfx::Rect* bounds);

    // Starts a nearest search: appends the ids of the leaves (or objects) holding the point
    // and queues every other entry met. The size of results after the call.
    uint32_t startNearest(os::InputStream& stream, const gfx::Point& point, int32_t cosine,
                          os::Vector<Hit>& results);
    // Appends the ids of the next nearest leaf; how many, 0 when the search is over or the
    // nearest queued entry is farther than limit (metres; negative for none).
    uint32_t nextNearest(os::InputStream& stream, float limit, os::Vector<Hit>& results);

    bool isEmpty() const { return m_total == 0; }
    bool hasObjectRects() const { return m_objectRects; }
    uint32_t formatWord() const { return m_format; }
    uint32_t total() const { return m_total; }
    uint32_t idBits() const { return m_idBits; }
    uint32_t countBits() const { return m_countBits; }
    uint64_t rootPosition() const { return m_rootPosition; }
    // Whether the last walk stopped at damage in the stream.
    bool hitDamage() const { return m_damaged; }
    const SpatialNodeQueue& queue() const { return m_queue; }

    // The root list's parent: longitudes -180..180 and latitudes -90..90 in map units.
    static constexpr gfx::Rect world{-1073741824, -536870912, 1073741824, 536870912};

private:
    // One list; child lists to descend go onto the walk's stack.
    bool readList(os::InputStream& stream, const SpatialIndexQuery& query, const ListDescriptor& list,
                  os::Vector<Hit>& results, gfx::Rect* bounds);
    void resetBudget(os::InputStream& stream);

    uint32_t m_format = 0;
    uint32_t m_total = 0;
    uint32_t m_idBits = 0;
    uint32_t m_countBits = 0;
    uint32_t m_xWidthBits = 0;
    uint32_t m_yWidthBits = 0;
    uint32_t m_childOffsetBits = 0;
    bool m_objectRects = false;
    uint64_t m_rootPosition = 0;

    uint64_t m_streamBits = 0;
    uint64_t m_entryBudget = 0;
    bool m_damaged = false;
    bool m_searchEnded = false;
    std::vector<ListDescriptor> m_stack;
    std::vector<uint32_t> m_leafIds;

    gfx::Point m_point{0, 0};
    int32_t m_cosine = 32768;
    SpatialNodeQueue m_queue;
};
