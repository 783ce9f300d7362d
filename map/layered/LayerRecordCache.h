#pragma once

#include "os/core/HashMap.h"

#include <cstdint>
#include <cstring>
#include <new>

// A least-recently-used cache from 32-bit keys to values of type V, stored by value.
// Entry nodes of removed entries wait on a spare chain and are reused before new ones are
// made; memory goes back to the heap only in release and in the destructor. The index
// has its own bucket count (os::LruCache ties it to the capacity, which the unbounded
// geometry caches cannot use). Not locked: the owner serialises access.
template <typename V>
class LayerRecordCache {
public:
    // buckets: rounded up to a power of two, at least 16; capacity: most entries (the
    // bucket size when 0).
    explicit LayerRecordCache(uint32_t size, uint32_t capacity = 0)
        : m_index(size)
        , m_capacity(capacity ? capacity : size)
    {
    }
    virtual ~LayerRecordCache()
    {
        clear();
        freeSpare();
    }
    LayerRecordCache(const LayerRecordCache&) = delete;
    LayerRecordCache& operator=(const LayerRecordCache&) = delete;

    // Stores a copy as the most recent entry, evicting the least recent ones while full.
    virtual void put(uint32_t key, const V& value)
    {
        if (Node** existing = m_index.find(key))
            unlinkToSpare(*existing, key);
        while (m_count >= m_capacity) {
            if (release(1) == 0)
                break;
        }
        Node* node = takeNode();
        node->key = key;
        node->value = value;
        linkFront(node);
        if (!m_index.insert(key, node)) {
            unlink(node);
            spare(node);
            return;
        }
        ++m_count;
    }
    // The cached value, which becomes the most recent; null when absent.
    virtual V* get(uint32_t key)
    {
        Node** found = m_index.find(key);
        if (!found)
            return nullptr;
        Node* node = *found;
        if (node != m_first) {
            unlink(node);
            linkFront(node);
        }
        return &node->value;
    }
    virtual bool remove(uint32_t key)
    {
        Node** found = m_index.find(key);
        if (!found || !canEvict(key, (*found)->value))
            return false;
        unlinkToSpare(*found, key);
        return true;
    }
    // Evicts from the least recent entry until bytes are counted as freed (each entry its
    // value's size, at least 1); frees the spare chain. Answers the bytes counted.
    virtual uint32_t release(uint32_t bytes)
    {
        uint32_t freed = 0;
        for (Node* node = m_last; node && freed < bytes;) {
            Node* newer = node->prev;
            if (canEvict(node->key, node->value)) {
                const uint32_t size = sizeOf(node->value);
                unlinkToSpare(node, node->key);
                freed += size ? size : 1;
            }
            node = newer;
        }
        freeSpare();
        return freed;
    }
    virtual void clear()
    {
        while (Node* node = m_first) {
            unlink(node);
            spare(node);
        }
        m_index.clear();
        m_count = 0;
    }
    // Copies out and removes the least recent entry.
    virtual bool popLeastRecent(V& out)
    {
        Node* node = m_last;
        if (!node)
            return false;
        out = node->value;
        if (!canEvict(node->key, node->value))
            return false;
        unlinkToSpare(node, node->key);
        return true;
    }
    virtual bool canEvict(uint32_t, const V&) { return true; }

    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }

protected:
    virtual uint32_t sizeOf(const V&) const { return sizeof(V); }

private:
    struct Node {
        uint32_t key = 0;
        V value{};
        Node* prev = nullptr;
        Node* next = nullptr;
    };

    Node* takeNode()
    {
        if (!m_spare)
            return new Node;
        Node* node = m_spare;
        m_spare = node->next;
        node->next = nullptr;
        return node;
    }
    void linkFront(Node* node)
    {
        node->prev = nullptr;
        node->next = m_first;
        if (m_first)
            m_first->prev = node;
        else
            m_last = node;
        m_first = node;
    }
    void unlink(Node* node)
    {
        if (node->prev)
            node->prev->next = node->next;
        else
            m_first = node->next;
        if (node->next)
            node->next->prev = node->prev;
        else
            m_last = node->prev;
        node->prev = node->next = nullptr;
    }
    void spare(Node* node)
    {
        node->next = m_spare;
        m_spare = node;
    }
    void unlinkToSpare(Node* node, uint32_t key)
    {
        m_index.erase(key);
        unlink(node);
        spare(node);
        --m_count;
    }
    void freeSpare()
    {
        while (Node* node = m_spare) {
            m_spare = node->next;
            delete node;
        }
    }

    os::HashMap<uint32_t, Node*> m_index;
    Node* m_first = nullptr;
    Node* m_last = nullptr;
    Node* m_spare = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity;
};

// A point array owned by an array cache.
template <typename P>
struct CachedPoints {
    P* items = nullptr;
    uint32_t count = 0;
};

// A cache of point arrays bounded by the bytes of its points, without an entry limit.
template <typename P>
class LayerArrayCache : public LayerRecordCache<CachedPoints<P>> {
    using Base = LayerRecordCache<CachedPoints<P>>;

public:
    static constexpr uint32_t pointBytes = sizeof(P);

    LayerArrayCache(uint32_t size, uint32_t byteBudget)
        : Base(size, 0xFFFFFFFF)
        , m_byteBudget(byteBudget)
    {
    }
    ~LayerArrayCache() override { clearArrays(); }

    // Copies the points into a new array stored under the key, first evicting the least
    // recent arrays while over the budget; an array larger than the whole budget evicts
    // everything and is not stored.
    void putArray(uint32_t key, const P* items, uint32_t count)
    {
        const uint64_t bytes = uint64_t(count) * pointBytes;
        if (bytes > 0xFFFFFFFFu)
            return;
        P* array = count ? new (std::nothrow) P[count]() : nullptr;
        if (count && !array)
            return;
        // A replaced entry's array goes first.
        if (CachedPoints<P>* old = Base::get(key)) {
            m_bytesUsed -= old->count * pointBytes;
            delete[] old->items;
            old->items = nullptr;
            old->count = 0;
            Base::remove(key);
        }
        m_bytesUsed += bytes;
        while (m_bytesUsed > m_byteBudget) {
            CachedPoints<P> evicted;
            if (!Base::popLeastRecent(evicted)) {
                delete[] array;
                m_bytesUsed -= bytes;
                return;
            }
            delete[] evicted.items;
            m_bytesUsed -= evicted.count * pointBytes;
        }
        if (count)
            std::memcpy(static_cast<void*>(array), items, size_t(bytes));
        Base::put(key, {array, count});
    }
    bool remove(uint32_t key) override
    {
        CachedPoints<P>* value = Base::get(key);
        if (!value || !Base::canEvict(key, *value))
            return false;
        m_bytesUsed -= value->count * pointBytes;
        delete[] value->items;
        value->items = nullptr;
        value->count = 0;
        return Base::remove(key);
    }
    uint32_t release(uint32_t bytes) override
    {
        uint32_t freed = 0;
        CachedPoints<P> evicted;
        while (freed < bytes && Base::popLeastRecent(evicted)) {
            const uint32_t size = evicted.count * pointBytes;
            delete[] evicted.items;
            m_bytesUsed -= size;
            freed += size ? size : 1;
        }
        // Frees the spare chain.
        Base::release(0);
        return freed;
    }
    void clear() override { clearArrays(); }
    void clearArrays()
    {
        CachedPoints<P> evicted;
        while (Base::popLeastRecent(evicted))
            delete[] evicted.items;
        Base::clear();
        m_bytesUsed = 0;
    }

    uint32_t bytesUsed() const { return uint32_t(m_bytesUsed); }
    uint32_t byteBudget() const { return uint32_t(m_byteBudget); }

protected:
    uint32_t sizeOf(const CachedPoints<P>& value) const override { return value.count * pointBytes; }

private:
    uint64_t m_bytesUsed = 0;
    uint64_t m_byteBudget;
};
