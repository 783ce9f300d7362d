#pragma once

#include "os/core/RefPtr.h"
#include "os/core/Vector.h"

#include <cstddef>
#include <cstdint>
#include <new>

// Recycled memory for the small counted objects of a frame's polylines (StyledPolyline and
// its PointRange): a town frame makes and drops tens of thousands of them, one or two heap
// blocks each, which the general heap serves slowly and scatters. Every block handed out
// carries a header naming its pool (none for blocks of the heap), so a block goes back
// where it came from whoever drops it last. Blocks given back are handed out again, newest
// first; once all have come back (a frame's lines are dropped when they are drawn) the
// pool carves its chunks from the start again, so a frame's objects lie in the order they
// were made. A pool and its memory live until the pool's owner and every block carved from
// it have let go; a pool belongs to one thread at a time, as the objects do.
class LineObjectPool : public os::RefCounted {
public:
    // The largest block the pool serves; larger ones come from the heap.
    static constexpr size_t largestBlock = 128;

    LineObjectPool() = default;
    LineObjectPool(const LineObjectPool&) = delete;
    LineObjectPool& operator=(const LineObjectPool&) = delete;
    ~LineObjectPool();

    // size bytes aligned for any object, from pool, or from the heap when pool is null or
    // the size is larger than largestBlock. Never null: running out of memory ends the
    // process, as the global operator new does.
    // Inline: a town frame makes and drops some 25,000 blocks, and the common case (a
    // listed or carvable slot, a pool that keeps living) is a handful of instructions.
    static void* allocate(LineObjectPool* pool, size_t size)
    {
        if (pool && size - 1 < largestBlock) {
            const uint32_t sizeClass = uint32_t((size - 1) / 16);
            if (void* raw = pool->takeListedOrCarved(sizeClass))
                return pool->handOut(raw, sizeClass);
        }
        return allocateSlowly(pool, size);
    }
    // Gives back a block of allocate (null does nothing).
    static void release(void* block)
    {
        if (!block)
            return;
        BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
        LineObjectPool* pool = header->pool;
        // Another block still holds the pool, so neither the restart nor the pool's end is
        // due; the free list has room, so listing the block cannot fail.
        if (pool && pool->m_live > 1) {
            FreeList& free = pool->m_free[header->sizeClass];
            if (free.count < free.slots.size()) {
                --pool->m_live;
                free.slots[free.count++] = header;
                pool->unref();
                return;
            }
        }
        releaseSlowly(header);
    }

    // The blocks handed out and not given back.
    uint32_t liveBlocks() const { return m_live; }

private:
    // Before each block: its pool (null for the heap) and its size class. Sixteen bytes keep
    // the block aligned as the heap's own are.
    struct alignas(16) BlockHeader {
        LineObjectPool* pool;
        uint32_t sizeClass;
    };
    static_assert(sizeof(BlockHeader) == 16, "the header keeps blocks 16-byte aligned");

    static constexpr uint32_t classCount = uint32_t(largestBlock / 16);
    static constexpr size_t chunkBytes = 64 * 1024;

    static void* allocateSlowly(LineObjectPool* pool, size_t size);
    static void releaseSlowly(BlockHeader* header);
    // A slot of the class from the free list or the chunk being carved; null when the chunk
    // has too little room left.
    void* takeListedOrCarved(uint32_t sizeClass)
    {
        FreeList& free = m_free[sizeClass];
        if (free.count != 0)
            return free.slots[--free.count];
        const size_t slot = sizeof(BlockHeader) + 16 * (size_t(sizeClass) + 1);
        if (size_t(m_carveEnd - m_carve) < slot)
            return nullptr;
        void* out = m_carve;
        m_carve += slot;
        return out;
    }
    void* handOut(void* raw, uint32_t sizeClass)
    {
        ref();
        ++m_live;
        return ::new (raw) BlockHeader{this, sizeClass} + 1;
    }
    void* take(uint32_t sizeClass);
    void give(void* slot, uint32_t sizeClass);
    // Every block is back: the free lists empty and carving starts at the first chunk.
    void restart();

    // The blocks given back of one size class: the first count slots, newest last. The
    // slots beyond are room, so that listing a block is a plain store.
    struct FreeList {
        os::Vector<void*> slots;
        uint32_t count = 0;
    };

    // The blocks given back, by size class. Kept apart from the blocks themselves, so that
    // handing one out again reads no cold memory.
    FreeList m_free[classCount];
    // The chunks, in the order they are carved, and the one being carved.
    os::Vector<void*> m_chunks;
    uint32_t m_chunk = 0;
    unsigned char* m_carve = nullptr;
    unsigned char* m_carveEnd = nullptr;
    uint32_t m_live = 0;
};
