/*
 * Holds the slower paths of the block pool: getting a new chunk, growing a free list, serving
 * blocks from the heap, and ending or restarting the pool. The inline allocate and release come
 * here when their short paths do not apply. Each pooled block holds a reference to its pool.
 */
#include "map/LineObjectPool.h"

#include "os/core/Heap.h"

#include <algorithm>
#include <new>

LineObjectPool::~LineObjectPool()
{
    for (void* chunk : m_chunks)
        os::free(chunk);
}

void* LineObjectPool::take(uint32_t sizeClass)
{
    if (void* block = takeListedOrCarved(sizeClass))
        return block;
    const size_t slot = sizeof(BlockHeader) + 16 * (size_t(sizeClass) + 1);
    // The rest of the chunk is left unused: less than one slot.
    if (m_carve)
        ++m_chunk;
    // Chunks kept by restart are carved again before a new one is allocated.
    if (m_chunk >= m_chunks.size()) {
        m_chunk = m_chunks.size();
        void* chunk = os::allocate(chunkBytes);
        if (!m_chunks.push_back(chunk)) {
            os::free(chunk);
            m_carve = m_carveEnd = nullptr;
            return nullptr;
        }
    }
    m_carve = static_cast<unsigned char*>(m_chunks[m_chunk]);
    m_carveEnd = m_carve + chunkBytes;
    void* out = m_carve;
    m_carve += slot;
    return out;
}

void LineObjectPool::restart()
{
    for (FreeList& free : m_free)
        free.count = 0;
    m_chunk = 0;
    m_carve = m_chunks.empty() ? nullptr : static_cast<unsigned char*>(m_chunks[0]);
    m_carveEnd = m_carve ? m_carve + chunkBytes : nullptr;
}

void LineObjectPool::give(void* slot, uint32_t sizeClass)
{
    FreeList& free = m_free[sizeClass];
    // A block that cannot be listed stays unused until the pool goes.
    if (free.count == free.slots.size() && !free.slots.resize(std::max<uint32_t>(64, 2 * free.count)))
        return;
    free.slots[free.count++] = slot;
}

void* LineObjectPool::allocateSlowly(LineObjectPool* pool, size_t size)
{
    if (size == 0)
        size = 1;
    if (!pool || size > largestBlock) {
        void* raw = os::allocate(sizeof(BlockHeader) + size);
        return ::new (raw) BlockHeader{nullptr, 0} + 1;
    }
    // Sizes 1 to 16 give class 0, 17 gives 1 and 128 gives 7.
    const uint32_t sizeClass = uint32_t((size - 1) / 16);
    void* raw = pool->take(sizeClass);
    if (!raw)
        return allocateSlowly(nullptr, size);
    return pool->handOut(raw, sizeClass);
}

void LineObjectPool::releaseSlowly(BlockHeader* header)
{
    LineObjectPool* pool = header->pool;
    if (!pool) {
        os::free(header);
        return;
    }
    // The last block back is not listed: carving restarts over its memory, and a listed slot would
    // be handed out twice.
    if (--pool->m_live == 0)
        pool->restart();
    else
        pool->give(header, header->sizeClass);
    // This comes last because the block's reference may be the one keeping the pool alive.
    if (pool->unref())
        delete pool;
}
