#include "map/LineObjectPool.h"
#include "map/PointPools.h"
#include "map/StyledPolyline.h"
#include "os/core/RefPtr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool alignedForAnyObject(const void* block)
{
    return reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t) == 0;
}

TEST(LineObjectPoolTest, BlocksAreAlignedApartAndGoBackToWhereTheyCameFrom)
{
    os::RefPtr<LineObjectPool> pool(new LineObjectPool);
    struct Case {
        LineObjectPool* pool;
        size_t size;
    };
    // Every size class, an empty block (served as one byte), the largest pooled size, one
    // past it and the heap's own blocks.
    const Case cases[] = {{pool.get(), 1},   {pool.get(), 16},  {pool.get(), 17}, {pool.get(), 40},
                          {pool.get(), 64},  {pool.get(), 128}, {pool.get(), 0},  {pool.get(), 129},
                          {nullptr, 24},     {nullptr, 4096}};
    std::vector<unsigned char*> blocks;
    for (int round = 0; round < 300; ++round) {
        for (const Case& c : cases) {
            auto* block = static_cast<unsigned char*>(LineObjectPool::allocate(c.pool, c.size));
            ASSERT_TRUE(alignedForAnyObject(block)) << c.size;
            // Filled whole: a block that overlapped another or its header would spoil them.
            std::memset(block, int(blocks.size() & 0xFF), c.size);
            blocks.push_back(block);
        }
    }
    // The pool serves 7 of the 10 cases, from several chunks.
    EXPECT_EQ(pool->liveBlocks(), 300u * 7u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t size = cases[i % std::size(cases)].size;
        for (size_t k = 0; k < size; ++k)
            ASSERT_EQ(blocks[i][k], (unsigned char)(i & 0xFF)) << i << " " << k;
    }
    for (unsigned char* block : blocks)
        LineObjectPool::release(block);
    EXPECT_EQ(pool->liveBlocks(), 0u);
    LineObjectPool::release(nullptr);
}

TEST(LineObjectPoolTest, GivenBackBlocksAreReusedAndAnEmptyPoolStartsAgainAtItsFirstBlock)
{
    os::RefPtr<LineObjectPool> pool(new LineObjectPool);
    void* first = LineObjectPool::allocate(pool.get(), 40);
    void* second = LineObjectPool::allocate(pool.get(), 40);
    void* other = LineObjectPool::allocate(pool.get(), 24);
    EXPECT_NE(first, second);
    // A block of another size class is not handed out for this one.
    LineObjectPool::release(other);
    void* third = LineObjectPool::allocate(pool.get(), 40);
    EXPECT_NE(third, other);
    // The newest block given back comes out first while others are still out.
    LineObjectPool::release(second);
    EXPECT_EQ(LineObjectPool::allocate(pool.get(), 33), second);
    // Once every block is back the carving starts again from the first one, in order.
    LineObjectPool::release(first);
    LineObjectPool::release(second);
    LineObjectPool::release(third);
    ASSERT_EQ(pool->liveBlocks(), 0u);
    void* again = LineObjectPool::allocate(pool.get(), 24);
    EXPECT_EQ(again, first);
    void* next = LineObjectPool::allocate(pool.get(), 24);
    EXPECT_GT(next, again);
    LineObjectPool::release(again);
    LineObjectPool::release(next);
}

TEST(LineObjectPoolTest, ManyBlocksGivenBackComeOutAgainNewestFirst)
{
    // More blocks than a free list first has room for, given back while one block keeps the
    // pool going, then handed out again: each exactly once, the newest given back first.
    os::RefPtr<LineObjectPool> pool(new LineObjectPool);
    void* holder = LineObjectPool::allocate(pool.get(), 100);
    for (int round = 0; round < 2; ++round) {
        std::vector<void*> blocks;
        for (int i = 0; i < 1000; ++i)
            blocks.push_back(LineObjectPool::allocate(pool.get(), 20));
        for (void* block : blocks)
            LineObjectPool::release(block);
        ASSERT_EQ(pool->liveBlocks(), 1u);
        for (size_t i = blocks.size(); i-- > 0;)
            ASSERT_EQ(LineObjectPool::allocate(pool.get(), 32), blocks[i]) << round << " " << i;
        // Nothing is listed twice: the next block is carved anew.
        void* fresh = LineObjectPool::allocate(pool.get(), 32);
        EXPECT_EQ(std::count(blocks.begin(), blocks.end(), fresh), 0);
        LineObjectPool::release(fresh);
        for (void* block : blocks)
            LineObjectPool::release(block);
    }
    LineObjectPool::release(holder);
    EXPECT_EQ(pool->liveBlocks(), 0u);
}

TEST(LineObjectPoolTest, FrameLinesOutliveTheirPoolsOwnerAndFreeItLast)
{
    // The frame's pools go first; the lines a holder kept still work and free the pool's
    // memory when they go (the sanitizer build sees any use after free).
    os::RefPtr<StyledPolyline> kept;
    {
        PointPools pools;
        for (int i = 0; i < 2000; ++i) {
            os::RefPtr<StyledPolyline> line(new (pools) StyledPolyline);
            gfx::Point* points = line->appendPlanePoints(pools, 3);
            ASSERT_NE(points, nullptr);
            points[2] = {i, -i};
            if (i == 1234)
                kept = line;
        }
        ASSERT_TRUE(pools.objects);
        // The kept line and its range.
        EXPECT_EQ(pools.objects->liveBlocks(), 2u);
        EXPECT_EQ(kept->range->pointAt(2), (gfx::Point{1234, -1234}));
        kept->range->forgetProjection();
    }
    EXPECT_EQ(kept->pointCount(), 3u);
    kept->objectType = 7;
    kept = nullptr;
    // Lines made without a pool are heap blocks and are freed as such.
    os::RefPtr<StyledPolyline> plain(new StyledPolyline);
    plain->objectType = 3;
    EXPECT_EQ(plain->objectType, 3u);
}

}  // namespace
