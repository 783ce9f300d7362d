#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <cstdlib>

class Map;

namespace render {

// The road names a frame collects before any of them is placed: for each (map, road
// object, name) the screen pieces in the order they came and a bound of the span of a
// path through them, and for each road object its first name. Most names of a town frame
// belong to roads far too short for them; their groups of joined pieces and nodes need
// never be built, so collecting a piece only copies its points. Everything lives in flat
// stores that keep their storage from frame to frame.
class RoadNameCollection {
public:
    static constexpr uint32_t none = UINT32_MAX;

    // One collected name.
    // The 64-bit members come first, so that a name takes 48 bytes without padding.
    struct Name {
        const Map* map = nullptr;
        // The sum of |dx| + |dy| over the segments of the pieces kept.
        uint64_t spanBound = 0;
        uint32_t objectId = 0;
        uint32_t textOffset = 0;
        uint32_t textLength = 0;
        uint32_t firstPiece = none;
        uint32_t lastPiece = none;
        // The name's built group, none until one is built.
        uint32_t group = none;
        // The first name collected for the same object (this one's index when it is), and
        // the object's next name.
        uint32_t firstOfObject = none;
        uint32_t nextOfObject = none;
    };
    static_assert(sizeof(Name) == 48 || sizeof(void*) != 8);

    // Empties the collection, keeping its storage.
    void clear();
    // Files a piece of n points under the object's name: a piece of fewer than 2 points or
    // a closed one adds nothing but its name. isNew tells whether the name was new. The
    // name's index, or none when the stores cannot grow. Key comparisons made are counted
    // in comparisons when it is given.
    uint32_t add(const Map* map, uint32_t objectId, const char16_t* text, const gfx::Point* points, uint32_t n,
                 bool& isNew, uint64_t* comparisons);
    // The object's first collected name, or none.
    uint32_t firstOf(const Map* map, uint32_t objectId) const;
    // Asks the memory for the object's table entry: the table of a town frame is larger
    // than the processor's cache, and a caller that knows the object before it has
    // clipped its piece lets the load overlap that work.
    // The hash is kept for the add or look-up of the same object that follows.
    void prefetchObject(const Map* map, uint32_t objectId)
    {
        m_hintMap = map;
        m_hintObjectId = objectId;
        m_hintHash = objectHash(map, objectId);
        if (!m_objectSlots.empty())
            __builtin_prefetch(m_objectSlots.data() + (m_hintHash & (m_objectSlots.size() - 1)));
    }

    uint32_t size() const { return m_names.size(); }
    Name& name(uint32_t i) { return m_names[i]; }
    const Name& name(uint32_t i) const { return m_names[i]; }
    const char16_t* text(const Name& name) const { return m_text.data() + name.textOffset; }
    // A kept piece: its points and the next piece of its name (none after the last).
    const gfx::Point* piecePoints(uint32_t piece) const { return m_points.data() + m_pieces[piece].first; }
    uint32_t pieceSize(uint32_t piece) const { return m_pieces[piece].count; }
    uint32_t nextPiece(uint32_t piece) const { return m_pieces[piece].next; }

private:
    struct Piece {
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t next = none;
    };

    // One entry of the object table: the object's id and its first name's index + 1
    // (0 = empty); the map is the first name's.
    struct ObjectSlot {
        uint32_t objectId = 0;
        uint32_t first = 0;
    };

    // A frame collects the roads of a map cell by cell, and a cell's objects have
    // neighbouring ids: eight neighbouring ids share their slots' cache line (the groups of
    // eight are spread, the ids within a group keep their order). Inline: every collected
    // piece is hashed where it is prefetched.
    static uint32_t objectHash(const Map* map, uint32_t objectId)
    {
        const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(map));
        uint32_t h = uint32_t(bits >> 4) * 31u + uint32_t(bits >> 36) + (objectId >> 3) * 0x9E3779B1u;
        h ^= h >> 16;
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        h *= 0x846CA68Bu;
        return (h ^ (h >> 16)) << 3 | (objectId & 7);
    }
    // objectHash(map, objectId), from the last prefetch when it was of the same object.
    uint32_t hashOf(const Map* map, uint32_t objectId) const
    {
        return map == m_hintMap && objectId == m_hintObjectId ? m_hintHash : objectHash(map, objectId);
    }
    // The slot of the object in the table: the one holding it, or the empty one where it
    // would go.
    uint32_t objectSlot(const Map* map, uint32_t objectId) const
    {
        const uint32_t mask = m_objectSlots.size() - 1;
        for (uint32_t i = hashOf(map, objectId) & mask;; i = (i + 1) & mask) {
            const ObjectSlot& slot = m_objectSlots[i];
            if (slot.first == 0 || (slot.objectId == objectId && m_names[slot.first - 1].map == map))
                return i;
        }
    }
    // Doubles the table (or makes the first one) and files every object again.
    bool grow();
    // Files a piece under the name; most pieces fit the stores as they are and are copied
    // in place, the others grow them out of line.
    bool addPiece(Name& name, const gfx::Point* points, uint32_t n)
    {
        if (n < 2 || points[0] == points[n - 1])
            return true;
        if (m_points.freeCapacity() < n || m_pieces.freeCapacity() == 0)
            return addPieceGrowing(name, points, n);
        const uint32_t first = m_points.growForOverwrite(n);
        gfx::Point* stored = m_points.data() + first;
        for (uint32_t i = 0; i < n; ++i)
            stored[i] = points[i];
        fileStoredPiece(name, m_pieces.growForOverwrite(1), first, n);
        return true;
    }
    bool addPieceGrowing(Name& name, const gfx::Point* points, uint32_t n);
    // Fills the piece entry at index with the n points stored from first, links it as the
    // name's last piece and adds its span.
    void fileStoredPiece(Name& name, uint32_t index, uint32_t first, uint32_t n)
    {
        m_pieces[index] = Piece{first, n, none};
        const gfx::Point* p = m_points.data() + first;
        uint64_t span = 0;
        for (uint32_t i = 1; i < n; ++i)
            span += uint64_t(std::llabs(int64_t(p[i].x) - p[i - 1].x)) +
                    uint64_t(std::llabs(int64_t(p[i].y) - p[i - 1].y));
        name.spanBound += span;
        if (name.lastPiece == none)
            name.firstPiece = index;
        else
            m_pieces[name.lastPiece].next = index;
        name.lastPiece = index;
    }

    os::Vector<Name> m_names;
    os::Vector<char16_t> m_text;
    os::Vector<Piece> m_pieces;
    os::Vector<gfx::Point> m_points;
    // The objects, open-addressed and at most half full. An object's names are a chain
    // from its first: most objects have one name.
    os::Vector<ObjectSlot> m_objectSlots;
    uint32_t m_objectCount = 0;
    // The object last prefetched and its hash.
    const Map* m_hintMap = nullptr;
    uint32_t m_hintObjectId = 0;
    uint32_t m_hintHash = objectHash(nullptr, 0);
};

}  // namespace render
