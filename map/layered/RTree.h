#pragma once

#include "gfx/geometry/Rect.h"
#include "map/layered/TreeBranch.h"

#include <cstdint>
#include <vector>

namespace os {
class BitWriter;
class InputStream;
}

class RTree;

// Called for every id a stored-form search reports; false stops the search.
class RTreeSearchCallback {
public:
    virtual ~RTreeSearchCallback() = default;
    virtual bool found(uint32_t id) = 0;
};

// An index of 32-bit ids by closed integer rectangles in map units. Built in memory by
// insertion (seven entries a node, quadratic split), written to a bit-packed stored form
// that is searched in place, or loaded back.
class RTree {
public:
    static constexpr uint32_t capacity = 7;
    static constexpr uint32_t minimumFill = 3;
    static constexpr int32_t loadedRootLevel = 100;
    // The map units of longitudes -180..180 and latitudes -90..90: the base of the stored
    // root's entries.
    static constexpr gfx::Rect world{-1073741824, -536870912, 1073741824, 536870912};

    // The word is the child node's index in an inner node, the item id in a leaf.
    using Entry = TreeBranch;
    struct Node {
        uint32_t count = 0;
        int32_t level = -1;
        Entry entries[capacity];
    };

    // Completes a loaded leaf entry: fills the rectangle of the item with the stored id.
    class LoadCallback {
    public:
        virtual ~LoadCallback() = default;
        virtual void completeEntry(uint32_t id, gfx::Rect& rect, Entry& entry) = 0;
    };

    RTree() = default;

    void insert(const gfx::Rect& rect, uint32_t id);
    // The stored form; false (nothing written) when an id does not fit the id width or a
    // child lies beyond the reach of a 24-bit offset.
    bool write(os::BitWriter& writer) const;
    // Reports the ids of every stored leaf whose rectangle meets the query (touching counts)
    // and returns how many were reported. The tree starts at byteOffset in the stream. A
    // damaged tree ends the walk at the damage.
    static uint32_t search(os::InputStream& stream, uint64_t byteOffset, const gfx::Rect& query,
                           RTreeSearchCallback& callback);
    // Clears the tree and builds it from the stored form; false, with the tree empty, when
    // the stored form is damaged.
    bool load(os::InputStream& stream, uint64_t byteOffset, LoadCallback& callback);
    void clear();

    // The entry of the node whose enlargement by rect is least, then the smaller, then the
    // first.
    static uint32_t chooseSubtree(const gfx::Rect& rect, const Node& node);

    bool isEmpty() const { return m_root == noNode; }
    uint32_t itemCount() const { return m_itemCount; }
    // Null when empty.
    const Node* root() const { return m_root == noNode ? nullptr : &m_nodes[m_root]; }
    const Node& node(uint32_t index) const { return m_nodes[index]; }

private:
    static constexpr uint32_t noNode = 0xFFFFFFFF;

    uint32_t newNode(int32_t level);
    // Adds the entry at the level below node; the new sibling when the node split, noNode
    // when it did not, and false in added when the level cannot be reached.
    uint32_t insertAt(uint32_t node, const Entry& entry, int32_t level, bool& added);
    uint32_t addEntry(uint32_t node, const Entry& entry);
    uint32_t split(uint32_t node, const Entry& entry);
    gfx::Rect cover(uint32_t node) const;
    // The load's walk over the stored form, with the reader load chose for its stream.
    template <class Reader>
    bool loadStored(Reader& reader, LoadCallback& callback);

    std::vector<Node> m_nodes;
    std::vector<uint32_t> m_free;
    uint32_t m_root = noNode;
    uint32_t m_itemCount = 0;
};
