#pragma once

#include "os/core/RefPtr.h"
#include "os/core/Vector.h"

#include <cstddef>
#include <cstdint>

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
    static void* allocate(LineObjectPool* pool, size_t size);
    // Gives back a block of allocate (null does nothing).
    static void release(void* block);

    // The blocks handed out and not given back.
    uint32_t liveBlocks() const { return m_live; }

private:
    static constexpr uint32_t classCount = uint32_t(largestBlock / 16);
    static constexpr size_t chunkBytes = 64 * 1024;

    void* take(uint32_t sizeClass);
    void give(void* slot, uint32_t sizeClass);
    // Every block is back: the free lists empty and carving starts at the first chunk.
    void restart();

    // The blocks given back, by size class. Kept apart from the blocks themselves, so that
    // handing one out again reads no cold memory.
    os::Vector<void*> m_free[classCount];
    // The chunks, in the order they are carved, and the one being carved.
    os::Vector<void*> m_chunks;
    uint32_t m_chunk = 0;
    unsigned char* m_carve = nullptr;
    unsigned char* m_carveEnd = nullptr;
    uint32_t m_live = 0;
};
