#pragma once

#include "os/core/HashMap.h"
#include "os/core/Heap.h"
#include "os/core/NodePool.h"

#include <cstdint>
#include <cstring>

namespace os {

// A map of at most `capacity` entries that drops the least recently used one to make room.
// Nodes of dropped entries go to a spare list and are reused before new ones are made.
// Not locked: its owner serialises access.
//
// The entries' nodes are chained into the key table themselves (keys hashed by
// os::HashTraits, the bucket count sized and grown as os::HashMap's), so that a look-up
// reaches the entry without a second node, and an entry made in the room of the one it
// drops is moved between chains without a node freed or made. Each node knows the link
// that points at it, so that dropping the oldest entry, which lies behind every newer one
// of its chain, touches none of them.
template <typename K, typename V>
class LruCache {
    // The recency list is a ring through the cache's own head, so that linking and
    // unlinking a node never asks whether it is at an end. Spare nodes are chained by next.
    struct Links {
        Links* prev = nullptr;
        Links* next = nullptr;
    };
    // The fields a look-up reads first lead with the recency links: a chain walk compares
    // the key and takes the chain, a hit then moves the node by its recency links, so that
    // these share the node's first bytes (nodes of a pool block straddle cache lines) and
    // the value follows.
    struct Node : Links {
        K key{};
        // The next node of its bucket, and the bucket or chain field that points here.
        Node* chain = nullptr;
        Node** chainLink = nullptr;
        V value{};
    };
    static Node* nodeOf(Links* links) { return static_cast<Node*>(links); }

public:
    explicit LruCache(uint32_t capacity);
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;
    virtual ~LruCache() { os::free(m_buckets); }

    // Adds an entry as the most recent one, first dropping the oldest evictable entries
    // while the cache is full. A key already present has its value replaced.
    virtual void put(const K& key, const V& value);
    // The key's value, which becomes the most recent; null when absent. The pointer stays
    // valid until the entry is dropped.
    virtual V* find(const K& key);
    // The key's value for the caller to fill, as the most recent entry: the present one, or
    // a new entry, which when the cache is full takes over the oldest evictable entry's
    // node with that entry's value as it was (so a value that holds storage keeps it) and
    // otherwise starts from a spare or new node. Not through put; null when no entry could
    // be made.
    V* slot(const K& key);
    // slot that tells whether the entry is a new one.
    V* slot(const K& key, bool& made);
    // slot's new entry for a key that find has just answered absent, so that a caller
    // whose hits return at once makes the entry without a second look-up.
    V* addSlot(const K& key);
    // Where a look-up that missed searched: the key's bucket, for the entry made after it.
    class Miss {
        Node** m_bucket = nullptr;
        friend class LruCache;
    };
    // find that, when the key is absent, keeps where it looked in miss (not through a
    // subclass's find).
    V* find(const K& key, Miss& miss)
    {
        Node** const bucket = bucketOf(key);
        if (Node* node = findIn(bucket, key)) {
            moveToFront(node);
            return &node->value;
        }
        miss.m_bucket = bucket;
        return nullptr;
    }
    // addSlot for a key that find(key, miss) has just answered absent, nothing done to the
    // cache in between: the entry goes into the bucket that look-up found, the key not
    // hashed again.
    V* addSlot(const K& key, const Miss& miss);
    virtual bool remove(const K& key);
    // Drops up to count of the oldest entries that canEvict allows.
    virtual void evict(uint32_t count);
    virtual void clear();
    // Copies out the least recent value and drops its entry; false when empty or refused.
    virtual bool popOldest(V& value);
    // Whether an entry may be dropped; every one may here.
    virtual bool canEvict(const K& key, const V& value);

    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }

private:
    Node* findNode(const K& key) const { return findIn(bucketOf(key), key); }
    // The key's node in its bucket's chain; null when absent.
    static Node* findIn(Node* const* bucket, const K& key)
    {
        for (Node* node = *bucket; node; node = node->chain) {
            if (HashTraits<K>::equal(node->key, key))
                return node;
        }
        return nullptr;
    }
    // Chains a node whose key is not in the table, at the head of bucket when the table
    // keeps its size; unchains a node that is.
    void chainIn(Node* node, Node** bucket);
    // Puts the node at the head of its bucket's chain.
    void linkAtHead(Node* node) { linkAtHead(node, bucketOf(node->key)); }
    void linkAtHead(Node* node, Node** head);
    void chainOut(Node* node);
    // Doubles the bucket count; a table that cannot be had leaves the chains as they are.
    // Out of line, so that chaining a node in stays small enough to inline into each new entry.
    [[gnu::noinline]] void grow();
    Node** bucketOf(const K& key) const { return &m_buckets[HashTraits<K>::hash(key) & m_bucketMask]; }
    static Node** allocateBuckets(uint32_t count, bool mayFail);
    Node* takeNode();
    void linkFront(Node* node);
    void unlink(Node* node);
    // unlink and linkFront in one, for a node on the list.
    void moveToFront(Node* node);
    void spare(Node* node);
    // Takes an entry out of the key table and the recency list; its node is the caller's.
    void detach(Node* node);
    // detach, the node then spared.
    void drop(Node* node);
    // Drops the oldest entry canEvict allows; false when there is none.
    bool dropOldest();

    Node** m_buckets = nullptr;
    // The bucket count less one (the count is a power of two).
    uint32_t m_bucketMask = 0;
    uint32_t m_growThreshold = 0;
    NodePool<Node> m_pool;
    // next is the most recent node, prev the least recent; both the head itself when empty.
    Links m_head{&m_head, &m_head};
    Links* m_spare = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity;
};

template <typename K, typename V>
LruCache<K, V>::LruCache(uint32_t capacity)
    : m_capacity(capacity)
{
    uint32_t count = os::hashMapBucketCount(capacity);
    m_buckets = allocateBuckets(count, count > 16);
    // A table too large to have falls back to the smallest one: slower, still correct.
    if (!m_buckets) {
        count = 16;
        m_buckets = allocateBuckets(count, false);
    }
    m_bucketMask = count - 1;
    m_growThreshold = os::hashMapGrowThreshold(count);
}

template <typename K, typename V>
typename LruCache<K, V>::Node** LruCache<K, V>::allocateBuckets(uint32_t count, bool mayFail)
{
    const size_t bytes = size_t(count) * sizeof(Node*);
    void* block = os::allocate(bytes, mayFail);
    if (block)
        std::memset(block, 0, bytes);
    return static_cast<Node**>(block);
}

template <typename K, typename V>
void LruCache<K, V>::chainIn(Node* node, Node** bucket)
{
    if (m_count >= m_growThreshold) [[unlikely]] {
        grow();
        // The bucket may lie in the table given up.
        bucket = bucketOf(node->key);
    }
    linkAtHead(node, bucket);
}

template <typename K, typename V>
void LruCache<K, V>::linkAtHead(Node* node, Node** head)
{
    node->chain = *head;
    if (node->chain)
        node->chain->chainLink = &node->chain;
    node->chainLink = head;
    *head = node;
}

template <typename K, typename V>
void LruCache<K, V>::chainOut(Node* node)
{
    *node->chainLink = node->chain;
    if (node->chain)
        node->chain->chainLink = node->chainLink;
    node->chain = nullptr;
    node->chainLink = nullptr;
}

template <typename K, typename V>
void LruCache<K, V>::grow()
{
    const uint32_t count = m_bucketMask + 1;
    if (count > UINT32_MAX / 2)
        return;
    Node** buckets = allocateBuckets(count * 2, true);
    if (!buckets)
        return;
    os::free(m_buckets);
    m_buckets = buckets;
    m_bucketMask = count * 2 - 1;
    m_growThreshold = os::hashMapGrowThreshold(count * 2);
    // Every chained node is on the recency list.
    for (Links* node = m_head.next; node != &m_head; node = node->next)
        linkAtHead(nodeOf(node));
}

template <typename K, typename V>
void LruCache<K, V>::put(const K& key, const V& value)
{
    if (Node* node = findNode(key)) {
        node->value = value;
        moveToFront(node);
        return;
    }
    while (m_count >= m_capacity) {
        if (!dropOldest())
            break;
    }
    Node* node = takeNode();
    if (!node)
        return;
    node->key = key;
    node->value = value;
    chainIn(node, bucketOf(key));
    linkFront(node);
    ++m_count;
}

template <typename K, typename V>
V* LruCache<K, V>::find(const K& key)
{
    Node* node = findNode(key);
    if (!node)
        return nullptr;
    moveToFront(node);
    return &node->value;
}

template <typename K, typename V>
V* LruCache<K, V>::slot(const K& key)
{
    bool made = false;
    return slot(key, made);
}

template <typename K, typename V>
V* LruCache<K, V>::slot(const K& key, bool& made)
{
    made = false;
    if (V* present = find(key))
        return present;
    V* added = addSlot(key);
    made = added != nullptr;
    return added;
}

template <typename K, typename V>
V* LruCache<K, V>::addSlot(const K& key)
{
    Miss miss;
    miss.m_bucket = bucketOf(key);
    return addSlot(key, miss);
}

template <typename K, typename V>
V* LruCache<K, V>::addSlot(const K& key, const Miss& miss)
{
    if (m_count >= m_capacity) {
        for (Links* oldest = m_head.prev; oldest != &m_head; oldest = oldest->prev) {
            Node* node = nodeOf(oldest);
            if (!canEvict(node->key, node->value))
                continue;
            // The dropped entry's node changes chains and takes the front as it is: the
            // count stays, and its links are set once, not cleared first.
            *node->chainLink = node->chain;
            if (node->chain)
                node->chain->chainLink = node->chainLink;
            node->key = key;
            linkAtHead(node, miss.m_bucket);
            moveToFront(node);
            return &node->value;
        }
    }
    Node* node = takeNode();
    if (!node)
        return nullptr;
    node->key = key;
    chainIn(node, miss.m_bucket);
    linkFront(node);
    ++m_count;
    return &node->value;
}

template <typename K, typename V>
bool LruCache<K, V>::remove(const K& key)
{
    Node* node = findNode(key);
    if (!node)
        return false;
    if (!canEvict(node->key, node->value))
        return false;
    drop(node);
    return true;
}

template <typename K, typename V>
void LruCache<K, V>::evict(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (!dropOldest())
            return;
    }
}

template <typename K, typename V>
void LruCache<K, V>::clear()
{
    while (m_head.next != &m_head) {
        Node* node = nodeOf(m_head.next);
        unlink(node);
        spare(node);
    }
    std::memset(static_cast<void*>(m_buckets), 0, (size_t(m_bucketMask) + 1) * sizeof(Node*));
    m_count = 0;
}

template <typename K, typename V>
bool LruCache<K, V>::popOldest(V& value)
{
    if (m_head.prev == &m_head)
        return false;
    Node* node = nodeOf(m_head.prev);
    if (!canEvict(node->key, node->value))
        return false;
    value = node->value;
    drop(node);
    return true;
}

template <typename K, typename V>
bool LruCache<K, V>::canEvict(const K&, const V&)
{
    return true;
}

template <typename K, typename V>
typename LruCache<K, V>::Node* LruCache<K, V>::takeNode()
{
    if (!m_spare)
        return m_pool.allocate();
    Node* node = nodeOf(m_spare);
    m_spare = node->next;
    node->next = nullptr;
    return node;
}

template <typename K, typename V>
void LruCache<K, V>::linkFront(Node* node)
{
    node->prev = &m_head;
    node->next = m_head.next;
    m_head.next->prev = node;
    m_head.next = node;
}

template <typename K, typename V>
void LruCache<K, V>::unlink(Node* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
}

// The most recent node stays where it is; any other leaves its place and takes the front.
template <typename K, typename V>
void LruCache<K, V>::moveToFront(Node* node)
{
    Links* const first = m_head.next;
    if (node == first)
        return;
    Links* const prev = node->prev;
    Links* const next = node->next;
    prev->next = next;
    next->prev = prev;
    node->prev = &m_head;
    node->next = first;
    first->prev = node;
    m_head.next = node;
}

template <typename K, typename V>
void LruCache<K, V>::detach(Node* node)
{
    chainOut(node);
    unlink(node);
    --m_count;
}

template <typename K, typename V>
void LruCache<K, V>::drop(Node* node)
{
    detach(node);
    spare(node);
}

// A spare node lets go of its key and value so that they hold no shared text.
template <typename K, typename V>
void LruCache<K, V>::spare(Node* node)
{
    node->key = K{};
    node->value = V{};
    node->prev = nullptr;
    node->next = m_spare;
    m_spare = node;
}

template <typename K, typename V>
bool LruCache<K, V>::dropOldest()
{
    for (Links* oldest = m_head.prev; oldest != &m_head; oldest = oldest->prev) {
        Node* node = nodeOf(oldest);
        if (!canEvict(node->key, node->value))
            continue;
        drop(node);
        return true;
    }
    return false;
}

}
