#include "os/core/NodePool.h"

#include "os/core/Heap.h"

#include <algorithm>

namespace os {

GrowingPool::GrowingPool(uint32_t elementSize)
    : m_elementSize(elementSize)
{
}

GrowingPool::~GrowingPool()
{
    releaseBlocks(nullptr);
}

void* GrowingPool::allocate()
{
    if (m_usedInBlock >= m_blockElements) {
        uint32_t elements = std::min(m_blockElements * 2, m_maxBlockElements);
        // The pool's blocks are ordinary allocations: a shortage takes the allocator's
        // recovery path rather than failing the map that uses the pool.
        void* items = os::allocate(size_t(m_elementSize) * elements);
        if (!items)
            return nullptr;
        m_blocks = new BlockHeader{static_cast<unsigned char*>(items), m_blocks, 0};
        m_blockElements = elements;
        m_usedInBlock = 0;
    }
    ++m_blocks->allocatedCount;
    return m_blocks->items + size_t(m_elementSize) * m_usedInBlock++;
}

void GrowingPool::releaseBlocks(DestroyElements destroy)
{
    while (m_blocks) {
        BlockHeader* block = m_blocks;
        m_blocks = block->next;
        if (destroy)
            destroy(block->items, block->allocatedCount);
        os::free(block->items);
        delete block;
    }
    m_blockElements = 16;
    m_usedInBlock = 16;
}

}  // namespace os
