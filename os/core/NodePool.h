#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace os {

// A pool of equal-sized raw elements carved from blocks of 32, 64, 128, ... and then 4,096
// elements each. Elements are never returned one by one: releaseBlocks frees them all.
class GrowingPool {
public:
    explicit GrowingPool(uint32_t elementSize);
    GrowingPool(const GrowingPool&) = delete;
    GrowingPool& operator=(const GrowingPool&) = delete;
    virtual ~GrowingPool();

    // One element's worth of uninitialised memory, or null when no block could be had.
    virtual void* allocate();
    using DestroyElements = void (*)(void* items, uint32_t count);
    // Frees every block, newest first, handing each block's used elements to destroy
    // (none for raw elements). The next allocation starts a block of 32 again.
    void releaseBlocks(DestroyElements destroy = nullptr);

    uint32_t elementSize() const { return m_elementSize; }
    // The element count of the newest block (16 when the pool holds none).
    uint32_t blockElements() const { return m_blockElements; }
    uint32_t maxBlockElements() const { return m_maxBlockElements; }

private:
    struct BlockHeader {
        unsigned char* items;
        BlockHeader* next;
        uint32_t allocatedCount;
    };

    uint32_t m_elementSize;
    uint32_t m_blockElements = 16;
    uint32_t m_maxBlockElements = 4096;
    BlockHeader* m_blocks = nullptr;
    uint32_t m_usedInBlock = 16;
};

// A GrowingPool of T: every element it hands out is default-constructed, and clear
// destroys them all before the blocks go.
template <typename T>
class NodePool {
    static_assert(alignof(T) <= alignof(std::max_align_t), "heap blocks are not aligned enough for T");

public:
    NodePool()
        : m_pool(sizeof(T))
    {
    }
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
    virtual ~NodePool() { clear(); }

    // A default-constructed element, or null when no block could be had.
    virtual T* allocate()
    {
        void* memory = m_pool.allocate();
        return memory ? ::new (memory) T() : nullptr;
    }
    void clear() { m_pool.releaseBlocks(&destroyElements); }

    uint32_t blockElements() const { return m_pool.blockElements(); }
    uint32_t maxBlockElements() const { return m_pool.maxBlockElements(); }

private:
    static void destroyElements(void* items, uint32_t count)
    {
        T* elements = static_cast<T*>(items);
        for (uint32_t i = 0; i < count; ++i)
            elements[i].~T();
    }

    GrowingPool m_pool;
};

}  // namespace os
