#pragma once

#include "os/core/HashMap.h"
#include "os/core/List.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageKey.h"

#include <cstdint>

template <>
struct os::HashTraits<ImageKey> {
    static uint32_t hash(const ImageKey& key) { return ImageKey::hash(key); }
    static bool equal(const ImageKey& a, const ImageKey& b) { return a == b; }
};

// The store behind the image cache: keys to pictures, in order of use. None of the
// policies locks; the cache serialises every call.
class CachePolicy {
public:
    virtual ~CachePolicy() = default;
    // Stores the picture as the most recently used entry of the key.
    virtual void insert(const ImageKey& key, const ImageRef& picture) = 0;
    // The entry's reference, which becomes the most recently used, or null. Valid until
    // the next change of the policy.
    virtual ImageRef* find(const ImageKey& key) = 0;
    virtual bool remove(const ImageKey& key) = 0;
    // Evicts from the least recently used end until at least amount bytes are freed;
    // returns the bytes freed.
    virtual uint32_t evict(uint32_t amount) = 0;
    virtual void clear() = 0;
};

// Least recently used entries first, at most maxEntries of them while some can go.
// Nodes that leave the list are parked with their entry intact and reused by later
// insertions; an eviction pass frees the parked nodes at its end.
class LruCachePolicy : public CachePolicy {
public:
    struct Entry {
        ImageKey key;
        ImageRef picture;
    };

    // maxEntries 0 takes the capacity hint.
    LruCachePolicy(uint32_t capacityHint, uint32_t maxEntries);
    ~LruCachePolicy() override;

    void insert(const ImageKey& key, const ImageRef& picture) override;
    ImageRef* find(const ImageKey& key) override;
    bool remove(const ImageKey& key) override;
    uint32_t evict(uint32_t amount) override;
    void clear() override;
    // Hands the least recently used picture to out and removes its entry when it may go;
    // false when there is none or it may not go (out still gets the picture then).
    virtual bool takeOldest(ImageRef& out);
    // Whether the entry may leave. Called once for every entry that leaves through evict,
    // remove or takeOldest.
    virtual bool canEvict(const ImageKey& key, const ImageRef& picture);

    uint32_t count() const { return m_entries.count(); }
    uint32_t maxEntries() const { return m_maxEntries; }

protected:
    // An entry dropped because its key was inserted again.
    virtual void replaced(const ImageRef& picture);

private:
    using Position = os::List<Entry>::Position;

    os::HashMap<ImageKey, Position> m_index;
    os::List<Entry> m_entries;
    uint32_t m_maxEntries;
};

// Adds a byte budget: an insertion beyond it evicts the excess.
class ByteBudgetCachePolicy : public LruCachePolicy {
public:
    ByteBudgetCachePolicy(uint32_t budget, uint32_t capacityHint, uint32_t maxEntries);

    void insert(const ImageKey& key, const ImageRef& picture) override;
    void clear() override;
    bool canEvict(const ImageKey& key, const ImageRef& picture) override;

    uint32_t budget() const { return m_budget; }
    void setBudget(uint32_t budget) { m_budget = budget; }
    // Bytes of the pictures counted as in the cache.
    uint64_t bytes() const { return m_bytes; }

protected:
    void replaced(const ImageRef& picture) override;
    void uncount(const ImageRef& picture);

private:
    uint32_t m_budget;
    uint64_t m_bytes = 0;
};

// The image cache's policy: a picture that somebody besides its entry holds stays.
class ImageCachePolicy : public ByteBudgetCachePolicy {
public:
    using ByteBudgetCachePolicy::ByteBudgetCachePolicy;

    bool canEvict(const ImageKey& key, const ImageRef& picture) override;
};
