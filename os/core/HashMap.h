#pragma once

#include "os/core/Heap.h"
#include "os/core/NodePool.h"

#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace os {

// The 64-bit finalizer of MurmurHash3 (shifts by 33 and two odd multipliers), its low half
// taken: every bit of the key reaches every bit of the result, so the low bits a power-of-two
// mask keeps are as good as any.
[[gnu::always_inline]] inline uint32_t mixIntegerKey(uint64_t key)
{
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    key *= 0xC4CEB9FE1A85EC53ull;
    key ^= key >> 33;
    return uint32_t(key);
}

// The hash of a key kind. Keys with a hash() member (os::String: h = h * 31 + c) use it;
// integers, enums and pointers are mixed (mixIntegerKey), so that keys spaced by a power of
// two (multiples of 16, aligned heap addresses) spread over every bucket a power-of-two mask
// keeps. Keys compare with operator==. Specialise for other key kinds.
template <typename K>
struct HashTraits {
    static uint32_t hash(const K& key)
    {
        if constexpr (requires { { key.hash() } -> std::convertible_to<uint32_t>; }) {
            return key.hash();
        } else if constexpr (std::is_enum_v<K>) {
            return HashTraits<std::underlying_type_t<K>>::hash(static_cast<std::underlying_type_t<K>>(key));
        } else if constexpr (std::is_pointer_v<K>) {
            return HashTraits<uintptr_t>::hash(reinterpret_cast<uintptr_t>(key));
        } else {
            static_assert(std::is_integral_v<K>, "no hash for this key kind: specialise HashTraits");
            return mixIntegerKey(static_cast<uint64_t>(static_cast<std::make_unsigned_t<K>>(key)));
        }
    }
    static bool equal(const K& a, const K& b) { return a == b; }
};

// A chained hash map. Its bucket count is a power of two of at least 16 that doubles when
// an insertion finds the entries at 15/16 of it; new entries go to the end of their chain.
// Nodes come from a pool and are never freed one by one: an erased node is parked and
// reused by the next insertion (last erased first), keeping its old key and value until
// then. Value addresses stay valid until their entry is erased or the map is cleared.
template <typename K, typename V>
class HashMap {
    struct Node {
        K key{};
        V value{};
        Node* next = nullptr;
    };

    template <bool Const>
    class BasicIterator {
        using Map = std::conditional_t<Const, const HashMap, HashMap>;
        using Value = std::conditional_t<Const, const V, V>;

    public:
        explicit BasicIterator(Map& map)
            : m_map(&map)
        {
        }
        // The next entry's value, bucket by bucket and each chain in order; null at the end.
        // The map must not change while it is iterated.
        Value* next();
        // The current entry, after next returned it.
        const K& key() const { return m_node->key; }
        Value& value() const { return m_node->value; }

    private:
        Map* m_map;
        bool m_first = true;
        uint32_t m_bucket = 0;
        Node* m_node = nullptr;
    };

public:
    using Iterator = BasicIterator<false>;
    using ConstIterator = BasicIterator<true>;

    // The bucket count is 16 doubled until it reaches the minimum.
    explicit HashMap(uint32_t minimumBucketCount = 16);
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;
    virtual ~HashMap();

    uint32_t count() const { return m_count; }
    bool empty() const { return m_count == 0; }
    uint32_t bucketCount() const { return m_bucketCount; }
    uint32_t growThreshold() const { return m_growThreshold; }

    V* find(const K& key) { return const_cast<V*>(static_cast<const HashMap*>(this)->find(key)); }
    const V* find(const K& key) const;
    // Overwrites the value of an existing key or adds an entry; the value's address, or
    // null when no node could be had.
    V* insert(const K& key, const V& value);
    V* set(const K& key, const V& value) { return insert(key, value); }
    bool erase(const K& key);
    // Doubles the bucket count and re-chains every entry, keeping each chain's order. A
    // table that cannot be had leaves the map as it was.
    void rehash();
    // Drops every entry and node; the bucket count is kept.
    void clear();

private:
    uint32_t bucketOf(const K& key) const { return HashTraits<K>::hash(key) & (m_bucketCount - 1); }
    Node* allocateNode();
    static Node** allocateBuckets(uint32_t count, bool mayFail);
    void useBuckets(Node** buckets, uint32_t count);

    uint32_t m_bucketCount = 0;
    uint32_t m_growThreshold = 0;
    uint32_t m_count = 0;
    Node** m_buckets = nullptr;
    Node* m_parked = nullptr;
    NodePool<Node> m_pool;
};

// The bucket count of a new map: 16 doubled until it reaches the minimum (at most 2^31).
uint32_t hashMapBucketCount(uint32_t minimum);
// bucketCount * 15 / 16.
uint32_t hashMapGrowThreshold(uint32_t bucketCount);

template <typename K, typename V>
HashMap<K, V>::HashMap(uint32_t minimumBucketCount)
{
    uint32_t count = os::hashMapBucketCount(minimumBucketCount);
    Node** buckets = allocateBuckets(count, count > 16);
    // A table too large to have falls back to the smallest one: slower, still correct.
    if (!buckets) {
        count = 16;
        buckets = allocateBuckets(count, false);
    }
    useBuckets(buckets, count);
}

template <typename K, typename V>
HashMap<K, V>::~HashMap()
{
    clear();
    os::free(m_buckets);
}

template <typename K, typename V>
const V* HashMap<K, V>::find(const K& key) const
{
    for (const Node* node = m_buckets[bucketOf(key)]; node; node = node->next) {
        if (HashTraits<K>::equal(node->key, key))
            return &node->value;
    }
    return nullptr;
}

template <typename K, typename V>
V* HashMap<K, V>::insert(const K& key, const V& value)
{
    if (m_count >= m_growThreshold)
        rehash();
    Node** head = &m_buckets[bucketOf(key)];
    Node* last = nullptr;
    for (Node* node = *head; node; node = node->next) {
        if (HashTraits<K>::equal(node->key, key)) {
            node->value = value;
            return &node->value;
        }
        last = node;
    }
    Node* node = allocateNode();
    if (!node)
        return nullptr;
    node->key = key;
    node->value = value;
    node->next = nullptr;
    if (last)
        last->next = node;
    else
        *head = node;
    ++m_count;
    return &node->value;
}

template <typename K, typename V>
bool HashMap<K, V>::erase(const K& key)
{
    Node** link = &m_buckets[bucketOf(key)];
    for (Node* node = *link; node; link = &node->next, node = node->next) {
        if (!HashTraits<K>::equal(node->key, key))
            continue;
        *link = node->next;
        node->next = m_parked;
        m_parked = node;
        --m_count;
        return true;
    }
    return false;
}

template <typename K, typename V>
void HashMap<K, V>::rehash()
{
    if (m_bucketCount > UINT32_MAX / 2)
        return;
    uint32_t oldCount = m_bucketCount;
    Node** old = m_buckets;
    Node** buckets = allocateBuckets(oldCount * 2, true);
    if (!buckets)
        return;
    useBuckets(buckets, oldCount * 2);
    // The entries of old bucket b land in b or b + oldCount; appending them in chain order
    // keeps the order within each new chain.
    for (uint32_t b = 0; b < oldCount; ++b) {
        Node* tails[2] = {nullptr, nullptr};
        for (Node* node = old[b]; node;) {
            Node* next = node->next;
            node->next = nullptr;
            uint32_t target = bucketOf(node->key);
            Node*& tail = tails[target == b ? 0 : 1];
            if (tail)
                tail->next = node;
            else
                m_buckets[target] = node;
            tail = node;
            node = next;
        }
    }
    os::free(old);
}

template <typename K, typename V>
void HashMap<K, V>::clear()
{
    m_pool.clear();
    std::memset(static_cast<void*>(m_buckets), 0, size_t(m_bucketCount) * sizeof(Node*));
    m_parked = nullptr;
    m_count = 0;
}

template <typename K, typename V>
typename HashMap<K, V>::Node* HashMap<K, V>::allocateNode()
{
    if (!m_parked)
        return m_pool.allocate();
    Node* node = m_parked;
    m_parked = node->next;
    return node;
}

template <typename K, typename V>
typename HashMap<K, V>::Node** HashMap<K, V>::allocateBuckets(uint32_t count, bool mayFail)
{
    size_t bytes = size_t(count) * sizeof(Node*);
    void* block = os::allocate(bytes, mayFail);
    if (block)
        std::memset(block, 0, bytes);
    return static_cast<Node**>(block);
}

// Takes a new, zeroed table. Parked nodes are left in the pool until it is cleared.
template <typename K, typename V>
void HashMap<K, V>::useBuckets(Node** buckets, uint32_t count)
{
    m_buckets = buckets;
    m_bucketCount = count;
    m_growThreshold = os::hashMapGrowThreshold(count);
    m_parked = nullptr;
}

template <typename K, typename V>
template <bool Const>
auto HashMap<K, V>::BasicIterator<Const>::next() -> Value*
{
    if (m_first) {
        m_first = false;
        m_bucket = 0;
        m_node = m_map->m_buckets[0];
    } else if (m_node) {
        m_node = m_node->next;
    }
    while (!m_node) {
        if (m_bucket + 1 >= m_map->m_bucketCount)
            return nullptr;
        m_node = m_map->m_buckets[++m_bucket];
    }
    return &m_node->value;
}

}  // namespace os
