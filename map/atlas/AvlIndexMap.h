/*
 * Maps 32-bit keys to values with an AVL tree whose nodes sit in one vector and refer to each
 * other by index. find() walks down in a loop, while insert() makes room first, descends
 * recursively and restores the balance on the way back by rewriting indices, so nodes never move
 * within the array. Single keys cannot be removed; clear() drops them all. The owning form reuses
 * the tree for pointers and can delete the records with it.
 */
#pragma once

#include <cstdint>
#include <vector>

// A map from u32 keys to values in a height-balanced binary tree whose nodes live in one
// array (indices, -1 for no child); the route search keeps per-node data in it.
template <typename V = uint32_t>
class AvlIndexMap {
public:
    static constexpr uint32_t noChild = 0xFFFFFFFF;

    struct Node {
        uint32_t key = 0;
        V value{};
        uint32_t left = noChild;
        uint32_t right = noChild;
        // -1 left higher, 0 even, +1 right higher.
        int32_t balance = 0;
    };

    explicit AvlIndexMap(uint32_t capacity = 10)
        : m_capacity(capacity < 10 ? 10 : capacity)
    {
        m_nodes.reserve(m_capacity);
    }
    virtual ~AvlIndexMap() = default;
    AvlIndexMap(const AvlIndexMap&) = delete;
    AvlIndexMap& operator=(const AvlIndexMap&) = delete;

    // The capacity stays, so refilling up to the former size needs no new memory.
    virtual void clear()
    {
        m_nodes.clear();
        m_root = 0;
    }

    uint32_t count() const { return uint32_t(m_nodes.size()); }
    uint32_t capacity() const { return m_capacity; }
    // Meaningful only when count() is not 0.
    uint32_t root() const { return m_root; }
    const Node& node(uint32_t index) const { return m_nodes[index]; }

    // The pointer returned goes stale when a later insert() enlarges the array, and on clear().
    V* find(uint32_t key)
    {
        // An empty map has root 0 as well, so the root alone cannot show that there is no node.
        if (m_nodes.empty())
            return nullptr;
        uint32_t at = m_root;
        while (at != noChild) {
            Node& n = m_nodes[at];
            if (n.key == key)
                return &n.value;
            at = key < n.key ? n.left : n.right;
        }
        return nullptr;
    }

    // An existing key takes the new value; else a node is added and the tree rebalanced.
    void insert(uint32_t key, const V& value)
    {
        // Must happen before the descent: insertBelow() holds references to nodes while a deeper
        // call appends one, and a reallocation would leave them dangling. A full array of 10 grows
        // to 20, even if the key turns out to exist.
        if (m_nodes.size() == m_capacity) {
            m_capacity = m_capacity == 0 ? 1024 : m_capacity * 2;
            m_nodes.reserve(m_capacity);
        }
        if (m_nodes.empty()) {
            m_nodes.push_back(Node{key, value});
            m_root = 0;
            return;
        }
        // The array has room, so the node references below stay valid.
        insertBelow(m_root, key, value);
    }

protected:
    std::vector<Node>& nodes() { return m_nodes; }

private:
    // True when the subtree at slot grew higher.
    bool insertBelow(uint32_t& slot, uint32_t key, const V& value)
    {
        // The slot is the parent's own child field, or m_root, so storing the index links the new
        // node in.
        if (slot == noChild) {
            slot = uint32_t(m_nodes.size());
            m_nodes.push_back(Node{key, value});
            return true;
        }
        Node& n = m_nodes[slot];
        // Replacing a value changes no height, so nothing above needs balancing.
        if (key == n.key) {
            n.value = value;
            return false;
        }
        if (key < n.key) {
            if (!insertBelow(n.left, key, value))
                return false;
            // The right side was higher and the left has caught up: the height is as before and
            // the ancestors need no change.
            if (n.balance > 0) {
                n.balance = 0;
                return false;
            }
            // Even before, now one higher on the left, so the parent has to check its own balance.
            if (n.balance == 0) {
                n.balance = -1;
                return true;
            }
            // The left side is now two higher. The rotation restores the height from before the
            // insertion, which is why false follows.
            fixLeftHeavy(slot);
            return false;
        }
        if (!insertBelow(n.right, key, value))
            return false;
        if (n.balance < 0) {
            n.balance = 0;
            return false;
        }
        if (n.balance == 0) {
            n.balance = 1;
            return true;
        }
        fixRightHeavy(slot);
        return false;
    }

    // Lifts the left child, or that child's right child, to the top. Slot is rewritten last, so
    // the parent then refers to the new top. Keys 30, 20, 10 take the single rotation: 20 moves up
    // with 10 and 30 below.
    void fixLeftHeavy(uint32_t& slot)
    {
        const uint32_t top = slot;
        const uint32_t left = m_nodes[top].left;
        if (m_nodes[left].balance < 0) {
            m_nodes[top].left = m_nodes[left].right;
            m_nodes[left].right = top;
            m_nodes[top].balance = 0;
            m_nodes[left].balance = 0;
            slot = left;
            return;
        }
        // The left child leans right, so its right child goes up: keys 30, 10, 20 end with 20
        // above 10 and 30. The two subtrees of the middle node are shared out between the others.
        const uint32_t middle = m_nodes[left].right;
        const int32_t middleBalance = m_nodes[middle].balance;
        m_nodes[left].right = m_nodes[middle].left;
        m_nodes[top].left = m_nodes[middle].right;
        m_nodes[middle].left = left;
        m_nodes[middle].right = top;
        // The shorter subtree of the middle node leaves its new parent leaning the other way. If
        // the middle's left was higher, top receives the short right one and leans right; in the
        // opposite case left leans left.
        m_nodes[top].balance = middleBalance < 0 ? 1 : 0;
        m_nodes[left].balance = middleBalance > 0 ? -1 : 0;
        m_nodes[middle].balance = 0;
        slot = middle;
    }

    // The mirror image of fixLeftHeavy(): keys 10, 20, 30 take the single rotation and 10, 30, 20
    // the double one, both ending with 20 on top.
    void fixRightHeavy(uint32_t& slot)
    {
        const uint32_t top = slot;
        const uint32_t right = m_nodes[top].right;
        if (m_nodes[right].balance > 0) {
            m_nodes[top].right = m_nodes[right].left;
            m_nodes[right].left = top;
            m_nodes[top].balance = 0;
            m_nodes[right].balance = 0;
            slot = right;
            return;
        }
        const uint32_t middle = m_nodes[right].left;
        const int32_t middleBalance = m_nodes[middle].balance;
        m_nodes[right].left = m_nodes[middle].right;
        m_nodes[top].right = m_nodes[middle].left;
        m_nodes[middle].right = right;
        m_nodes[middle].left = top;
        m_nodes[top].balance = middleBalance > 0 ? -1 : 0;
        m_nodes[right].balance = middleBalance < 0 ? 1 : 0;
        m_nodes[middle].balance = 0;
        slot = middle;
    }

    std::vector<Node> m_nodes;
    uint32_t m_capacity;
    // Changes when a rotation reaches the top, so it need not be the first node inserted.
    uint32_t m_root = 0;
};

// The form whose values are records it may own: with ownsValues set, clearing and
// destruction delete them.
template <typename T>
class OwningAvlIndexMap : public AvlIndexMap<T*> {
public:
    explicit OwningAvlIndexMap(uint32_t capacity = 10)
        : AvlIndexMap<T*>(capacity)
    {
    }
    // The values must be freed here, since the base class destroys only the nodes with their
    // pointers.
    ~OwningAvlIndexMap() override { freeValues(); }

    void clear() override
    {
        // Comes first because the nodes hold the only pointers this map has to the records.
        freeValues();
        AvlIndexMap<T*>::clear();
    }

    // Looked at only when values are freed, so it can be set after filling. Overwriting a key
    // through insert() deletes nothing; the former record stays with the caller.
    bool ownsValues = false;

private:
    void freeValues()
    {
        if (!ownsValues)
            return;
        for (auto& n : this->nodes()) {
            delete n.value;
            n.value = nullptr;
        }
    }
};
