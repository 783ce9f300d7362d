#include "map/LineObjectPool.h"

#include "os/core/Heap.h"

#include <new>

namespace {

// Before each block: its pool (null for the heap) and its size class. Sixteen bytes keep
// the block aligned as the heap's own are.
struct alignas(16) LineBlockHeader {
    LineObjectPool* pool;
    uint32_t sizeClass;
};
static_assert(sizeof(LineBlockHeader) == 16, "the header keeps blocks 16-byte aligned");

}  // namespace

LineObjectPool::~LineObjectPool()
{
    for (void* chunk : m_chunks)
        os::free(chunk);
}

void* LineObjectPool::take(uint32_t sizeClass)
{
    os::Vector<void*>& free = m_free[sizeClass];
    if (!free.empty()) {
        void* block = free.back();
        free.popBack();
        return block;
    }
    const size_t slot = sizeof(LineBlockHeader) + 16 * (size_t(sizeClass) + 1);
    if (size_t(m_carveEnd - m_carve) < slot) {
        // The rest of the chunk is left unused: less than one slot.
        if (m_carve)
            ++m_chunk;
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
    }
    void* out = m_carve;
    m_carve += slot;
    return out;
}

void LineObjectPool::restart()
{
    for (os::Vector<void*>& free : m_free)
        free.resize(0);
    m_chunk = 0;
    m_carve = m_chunks.empty() ? nullptr : static_cast<unsigned char*>(m_chunks[0]);
    m_carveEnd = m_carve ? m_carve + chunkBytes : nullptr;
}

void LineObjectPool::give(void* slot, uint32_t sizeClass)
{
    // A block that cannot be listed stays unused until the pool goes.
    m_free[sizeClass].push_back(slot);
}

void* LineObjectPool::allocate(LineObjectPool* pool, size_t size)
{
    if (size == 0)
        size = 1;
    if (!pool || size > largestBlock) {
        void* raw = os::allocate(sizeof(LineBlockHeader) + size);
        return ::new (raw) LineBlockHeader{nullptr, 0} + 1;
    }
    const uint32_t sizeClass = uint32_t((size - 1) / 16);
    void* raw = pool->take(sizeClass);
    if (!raw)
        return allocate(nullptr, size);
    pool->ref();
    ++pool->m_live;
    return ::new (raw) LineBlockHeader{pool, sizeClass} + 1;
}

void LineObjectPool::release(void* block)
{
    if (!block)
        return;
    LineBlockHeader* header = static_cast<LineBlockHeader*>(block) - 1;
    LineObjectPool* pool = header->pool;
    if (!pool) {
        os::free(header);
        return;
    }
    if (--pool->m_live == 0)
        pool->restart();
    else
        pool->give(header, header->sizeClass);
    if (pool->unref())
        delete pool;
}
