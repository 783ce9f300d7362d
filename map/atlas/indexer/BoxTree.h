#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/layered/TreeBranch.h"

#include <cstdint>
#include <memory>
#include <vector>

// Told the value of each stored box a search meets; false stops the search.
class BoxTreeVisitor {
public:
    virtual ~BoxTreeVisitor();
    virtual bool visit(uint32_t value) = 0;
};

// An in-memory R-tree of closed integer boxes in map units, each with a 32-bit value: eight
// branches a node, quadratic split leaving at least four a side. Used by one thread.
class BoxTree {
public:
    static constexpr uint32_t maxBranches = 8;
    static constexpr uint32_t minimumFill = 4;

    // Level 0 is a leaf; a parent's level is its children's + 1. A branch's word is the
    // child's node index in an inner node, the stored value in a leaf.
    struct Node {
        int32_t count = 0;
        int32_t level = -1;
        TreeBranch branches[maxBranches];
    };

    BoxTree() = default;
    virtual ~BoxTree();
    BoxTree(const BoxTree&) = delete;
    BoxTree& operator=(const BoxTree&) = delete;

    void insert(const gfx::Point& min, const gfx::Point& max, uint32_t value);
    // Visits, in tree order, the value of every stored box that overlaps or touches the box;
    // the number of boxes visited.
    uint32_t search(const gfx::Point& min, const gfx::Point& max, BoxTreeVisitor& visitor);
    // The same with a callable taking the value and answering whether to go on.
    template <typename Visit>
    uint32_t searchWith(const gfx::Point& min, const gfx::Point& max, Visit&& visit)
    {
        class Adapter : public BoxTreeVisitor {
        public:
            explicit Adapter(Visit& f)
                : m_f(f)
            {
            }
            bool visit(uint32_t value) override { return m_f(value); }

        private:
            Visit& m_f;
        } adapter(visit);
        return search(min, max, adapter);
    }

    // Null before the first insertion or search.
    const Node* root() const { return m_root == noNode ? nullptr : &node(m_root); }
    const Node& node(uint32_t index) const { return m_blocks[index / blockNodes][index % blockNodes]; }

private:
    static constexpr uint32_t noNode = 0xFFFFFFFF;
    // Nodes live in blocks that never move, so references stay valid while the tree grows.
    static constexpr uint32_t blockNodes = 256;

    Node& at(uint32_t index) { return m_blocks[index / blockNodes][index % blockNodes]; }

    uint32_t newNode(int32_t level);
    void ensureRoot();
    // Adds the branch at the level inside the node's subtree; the node's new sibling when it
    // split, else noNode.
    uint32_t insertAt(uint32_t node, const TreeBranch& branch, int32_t level);
    uint32_t addBranch(uint32_t node, const TreeBranch& branch);
    uint32_t split(uint32_t node, const TreeBranch& branch);
    gfx::Rect cover(uint32_t node) const;
    // False when the visitor stopped the search.
    bool searchNode(uint32_t node, const gfx::Rect& box, BoxTreeVisitor& visitor, uint32_t& visited) const;

    std::vector<std::unique_ptr<Node[]>> m_blocks;
    uint32_t m_nodeCount = 0;
    uint32_t m_root = noNode;
};
