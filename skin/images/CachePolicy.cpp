/*
 * Keeps cached pictures in a list from newest to oldest, with an index from key to list position;
 * an entry has to enter and leave both together. The byte total follows through hooks: insertion
 * adds a picture's size, and canEvict or replaced takes it off as the entry leaves. An override
 * that refuses an eviction must therefore do so before it uncounts.
 */
#include "skin/images/CachePolicy.h"

#include <algorithm>

LruCachePolicy::LruCachePolicy(uint32_t capacityHint, uint32_t maxEntries)
    : m_index(capacityHint)
    , m_maxEntries(maxEntries ? maxEntries : capacityHint)
{
}

LruCachePolicy::~LruCachePolicy() = default;

void LruCachePolicy::insert(const ImageKey& key, const ImageRef& picture)
{
    // Asking for one byte evicts from the oldest end until something is freed. When nothing can
    // go, the limit is exceeded rather than the new picture refused.
    while (m_entries.count() >= m_maxEntries) {
        if (evict(1) == 0)
            break;
    }
    Position front = m_entries.insert(m_entries.begin(), Entry{key, picture});
    if (Position* existing = m_index.find(key)) {
        // The older entry of the same key leaves, so that no entry outlives its index.
        replaced((*existing)->picture);
        m_entries.erase(*existing);
        *existing = front;
        return;
    }
    m_index.insert(key, front);
}

ImageRef* LruCachePolicy::find(const ImageKey& key)
{
    Position* found = m_index.find(key);
    if (!found)
        return nullptr;
    Position old = *found;
    if (old != m_entries.begin()) {
        Entry copy = *old;
        Position front = m_entries.insert(m_entries.begin(), std::move(copy));
        m_entries.erase(old);
        *found = front;
    }
    return &(*found)->picture;
}

bool LruCachePolicy::remove(const ImageKey& key)
{
    Position* found = m_index.find(key);
    if (!found)
        return false;
    Position node = *found;
    if (!canEvict(node->key, node->picture))
        return false;
    m_index.erase(key);
    m_entries.erase(node);
    return true;
}

uint32_t LruCachePolicy::evict(uint32_t amount)
{
    uint32_t freed = 0;
    Position node = m_entries.end();
    --node;
    while (node != m_entries.end() && freed < amount) {
        // Taken before node is erased. Stepping back from the first entry gives end(), which stops
        // the walk.
        Position newer = node;
        --newer;
        if (canEvict(node->key, node->picture)) {
            freed += node->picture.byteSize();
            m_index.erase(node->key);
            m_entries.erase(node);
        }
        node = newer;
    }
    // Parked nodes still hold their pictures, so the memory counted in freed can only return once
    // they go.
    m_entries.releaseFreeNodes();
    return freed;
}

void LruCachePolicy::clear()
{
    m_entries.clear();
    m_index.clear();
}

bool LruCachePolicy::takeOldest(ImageRef& out)
{
    if (m_entries.empty())
        return false;
    Position oldest = m_entries.end();
    --oldest;
    // Asked before the copy: the caller's copy would count as a holder.
    bool mayGo = canEvict(oldest->key, oldest->picture);
    out = oldest->picture;
    if (!mayGo)
        return false;
    m_index.erase(oldest->key);
    m_entries.erase(oldest);
    return true;
}

bool LruCachePolicy::canEvict(const ImageKey&, const ImageRef&)
{
    return true;
}

void LruCachePolicy::replaced(const ImageRef&) {}

ByteBudgetCachePolicy::ByteBudgetCachePolicy(uint32_t budget, uint32_t capacityHint, uint32_t maxEntries)
    : LruCachePolicy(capacityHint, maxEntries)
    , m_budget(budget)
{
}

void ByteBudgetCachePolicy::insert(const ImageKey& key, const ImageRef& picture)
{
    LruCachePolicy::insert(key, picture);
    // Counted before evicting, because the pass may reach the new picture itself. With a budget of
    // 100 and 90 bytes held, inserting 30 asks for 20.
    m_bytes += picture.byteSize();
    if (m_bytes > m_budget)
        evict(uint32_t(std::min<uint64_t>(m_bytes - m_budget, UINT32_MAX)));
}

void ByteBudgetCachePolicy::clear()
{
    LruCachePolicy::clear();
    // The base class clears without asking canEvict, so no picture has been uncounted.
    m_bytes = 0;
}

bool ByteBudgetCachePolicy::canEvict(const ImageKey&, const ImageRef& picture)
{
    uncount(picture);
    return true;
}

void ByteBudgetCachePolicy::replaced(const ImageRef& picture)
{
    uncount(picture);
}

void ByteBudgetCachePolicy::uncount(const ImageRef& picture)
{
    uint32_t size = picture.byteSize();
    // The total is unsigned, so a larger size gives 0 instead of wrapping round.
    m_bytes = m_bytes > size ? m_bytes - size : 0;
}

bool ImageCachePolicy::canEvict(const ImageKey&, const ImageRef& picture)
{
    // The entry itself holds one reference. A refused picture stays counted, so the total can
    // remain above the budget.
    if (picture.refCount() > 1)
        return false;
    uncount(picture);
    return true;
}
