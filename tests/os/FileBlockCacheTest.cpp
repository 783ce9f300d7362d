#include "os/io/FileBlockCache.h"

#include "os/core/Heap.h"
#include "os/core/MemoryManager.h"
#include "os/sys/TickCount.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using os::FileBlockCache;
using Block = FileBlockCache::Block;

constexpr uint32_t blockSize = FileBlockCache::blockSize;
constexpr uint32_t blocksPerChunk = FileBlockCache::chunkSize / blockSize;

// Fills each block with a pattern of its file id and offset, and counts its calls.
class PatternLoader : public FileBlockCache::Loader {
public:
    bool load(Block& block) override
    {
        ++calls;
        if (fail)
            return false;
        if (throwError)
            throw std::runtime_error("read failed");
        for (uint32_t i = 0; i < blockSize; ++i)
            block.data()[i] = patternByte(block.fileId(), block.offset() + i);
        block.setValidBytes(valid);
        return true;
    }
    static uint8_t patternByte(uint16_t id, uint64_t offset)
    {
        uint64_t x = offset * 0x9E3779B97F4A7C15ull + id * 0x632BE59BD9B4E019ull;
        return uint8_t(x >> 56);
    }

    int calls = 0;
    uint32_t valid = blockSize;
    bool fail = false;
    bool throwError = false;
};

bool holdsPattern(const Block* block)
{
    for (uint32_t i = 0; i < blockSize; ++i) {
        if (block->data()[i] != PatternLoader::patternByte(block->fileId(), block->offset() + i))
            return false;
    }
    return true;
}

uint64_t offsetOf(uint32_t index)
{
    return uint64_t(index) * blockSize;
}

// A fresh cache of the smallest size (8 MiB: 2,048 blocks, probation threshold 512).
class FileBlockCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(FileBlockCache::instance(false), nullptr) << "a cache outlived its test";
        FileBlockCache::setAvailableMemoryForTesting(16ull << 20);
        m_cache = FileBlockCache::addReference();
        m_file = m_cache->fileId(u"\\Maps\\test.img");
    }
    void TearDown() override
    {
        os::failNextHeapAttempts(0);
        os::setTickCountOffset(0);
        if (m_cache)
            m_cache->dropReference();
        FileBlockCache::setAvailableMemoryForTesting(0);
        EXPECT_EQ(FileBlockCache::instance(false), nullptr);
    }

    // Loads the blocks [first, first + count) of the test file and lets go of them.
    void loadUnpinned(uint32_t first, uint32_t count)
    {
        for (uint32_t i = first; i < first + count; ++i) {
            Block* block = m_cache->loadBlock(m_file, offsetOf(i), m_loader);
            ASSERT_NE(block, nullptr) << "block " << i;
            m_cache->unpin(block);
        }
    }
    // Finds the block again (moving it to the frequent list) and lets go of it.
    void touch(uint32_t index)
    {
        Block* block = m_cache->findBlock(m_file, offsetOf(index));
        ASSERT_NE(block, nullptr) << "block " << index;
        m_cache->unpin(block);
    }
    bool cached(uint32_t index)
    {
        Block* block = m_cache->findBlock(m_file, offsetOf(index));
        bool found = block != nullptr;
        m_cache->unpin(block);
        return found;
    }

    FileBlockCache* m_cache = nullptr;
    uint16_t m_file = 0;
    PatternLoader m_loader;
};

TEST(FileBlockCacheSizingTest, BudgetAndHashSizeFollowFreeMemory)
{
    struct Case {
        uint64_t freeMiB;
        uint32_t budgetMiB;
        uint32_t hashSize;
    };
    const Case cases[] = {
        {0, 8, 8233},        {30, 8, 8233},       {31, 8, 8233},       {100, 26, 26627},
        {120, 32, 32771},    {248, 64, 65537},    {249, 64, 65537},    {500, 128, 131101},
        {800, 256, 262147},  {1000, 512, 524309}, {1 << 20, 512, 524309},
    };
    for (const Case& c : cases) {
        FileBlockCache::Sizing sizing = FileBlockCache::sizingFor(c.freeMiB << 20);
        EXPECT_EQ(sizing.budget, c.budgetMiB << 20) << c.freeMiB << " MiB free";
        EXPECT_EQ(sizing.hashSize, c.hashSize) << c.freeMiB << " MiB free";
    }
}

TEST(FileBlockCacheSizingTest, EveryHashSizeIsAPrimeJustAboveFourTimesTheBlocks)
{
    auto isPrime = [](uint32_t n) {
        for (uint32_t d = 2; d * d <= n; ++d) {
            if (n % d == 0)
                return false;
        }
        return n > 1;
    };
    for (uint64_t mib = 0; mib <= 1100; ++mib) {
        FileBlockCache::Sizing sizing = FileBlockCache::sizingFor(mib << 20);
        uint32_t blocks = sizing.budget / blockSize;
        EXPECT_TRUE(isPrime(sizing.hashSize)) << mib << " MiB free";
        EXPECT_GT(sizing.hashSize, 4 * blocks) << mib << " MiB free";
        EXPECT_LT(sizing.hashSize, 4 * blocks + 4 * blocks / 100) << mib << " MiB free";
    }
}

TEST_F(FileBlockCacheTest, SizedFromTheInjectedMemoryFigure)
{
    EXPECT_EQ(m_cache->budget(), 8u << 20);
    EXPECT_EQ(m_cache->hashSize(), 8233u);
    EXPECT_EQ(m_cache->maximumBlocks(), 2048u);
}

TEST_F(FileBlockCacheTest, LastReferenceDestroysTheCacheAndANewOneStartsAfresh)
{
    FileBlockCache* second = FileBlockCache::addReference();
    EXPECT_EQ(second, m_cache);
    EXPECT_EQ(FileBlockCache::instance(false), m_cache);
    EXPECT_EQ(m_cache->fileId(u"\\other"), 1);

    second->dropReference();
    EXPECT_EQ(FileBlockCache::instance(false), m_cache);
    m_cache->dropReference();
    m_cache = nullptr;
    EXPECT_EQ(FileBlockCache::instance(false), nullptr);
    // Forgetting with no cache neither fails nor creates one.
    FileBlockCache::forgetFile(u"\\Maps\\test.img");
    EXPECT_EQ(FileBlockCache::instance(false), nullptr);

    m_cache = FileBlockCache::addReference();
    EXPECT_EQ(m_cache->fileId(u"\\other"), 0);
}

TEST_F(FileBlockCacheTest, FileIdsAreStableAndCaseSensitive)
{
    uint16_t upper = m_cache->fileId(u"\\Maps\\TEST.img");
    uint16_t other = m_cache->fileId(u"\\Maps\\a.img");
    EXPECT_EQ(upper, 1);
    EXPECT_EQ(other, 2);
    EXPECT_EQ(m_cache->fileId(u"\\Maps\\test.img"), m_file);
    EXPECT_EQ(m_cache->fileId(u"\\Maps\\TEST.img"), upper);
    EXPECT_EQ(m_cache->fileId(u"\\Maps\\a.img"), other);
}

TEST_F(FileBlockCacheTest, PathsBeyondTheLastIdAreNeverCached)
{
    // Names arrive in sorted order, so each insertion appends.
    for (uint32_t i = 1; i < FileBlockCache::noFileId; ++i) {
        os::String path = os::String::format(u"\\p%05u", i);
        ASSERT_EQ(m_cache->fileId(path), i);
    }
    EXPECT_EQ(m_cache->fileId(u"\\zz"), FileBlockCache::noFileId);
    EXPECT_EQ(m_cache->fileId(u"\\p65534"), 65534);
    EXPECT_EQ(m_cache->fileId(u"\\Maps\\test.img"), m_file);

    EXPECT_EQ(m_cache->loadBlock(FileBlockCache::noFileId, 0, m_loader), nullptr);
    EXPECT_EQ(m_loader.calls, 0);
    EXPECT_EQ(m_cache->findBlock(FileBlockCache::noFileId, 0), nullptr);
}

TEST_F(FileBlockCacheTest, LoadedBlockIsFoundAgainPinnedAndPromoted)
{
    Block* loaded = m_cache->loadBlock(m_file, offsetOf(3), m_loader);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->pinCount(), 1u);
    EXPECT_FALSE(loaded->isFrequent());
    EXPECT_EQ(loaded->validBytes(), blockSize);
    EXPECT_TRUE(holdsPattern(loaded));
    Block* record = loaded;
    m_cache->unpin(loaded);
    EXPECT_EQ(loaded, nullptr);
    EXPECT_EQ(record->pinCount(), 0u);

    Block* first = m_cache->findBlock(m_file, offsetOf(3));
    Block* second = m_cache->findBlock(m_file, offsetOf(3));
    EXPECT_EQ(first, record);
    EXPECT_EQ(second, record);
    EXPECT_EQ(record->pinCount(), 2u);
    EXPECT_TRUE(record->isFrequent());
    m_cache->unpin(first);
    m_cache->unpin(second);
    EXPECT_EQ(record->pinCount(), 0u);
    EXPECT_EQ(m_loader.calls, 1);

    uint16_t otherFile = m_cache->fileId(u"\\Maps\\other.img");
    EXPECT_EQ(m_cache->findBlock(otherFile, offsetOf(3)), nullptr);
    EXPECT_EQ(m_cache->findBlock(m_file, offsetOf(4)), nullptr);
}

TEST_F(FileBlockCacheTest, OffsetsThatShareALowWordAreDifferentBlocks)
{
    // The hash uses the low word only: these land in one chain and must stay apart.
    const uint64_t offsets[] = {0, 1ull << 32, 5ull << 32, (1ull << 40) + blockSize};
    for (uint64_t offset : offsets) {
        Block* block = m_cache->loadBlock(m_file, offset, m_loader);
        ASSERT_NE(block, nullptr);
        m_cache->unpin(block);
    }
    for (uint64_t offset : offsets) {
        Block* block = m_cache->findBlock(m_file, offset);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->offset(), offset);
        EXPECT_TRUE(holdsPattern(block));
        m_cache->unpin(block);
    }
    EXPECT_EQ(m_cache->findBlock(m_file, 2ull << 32), nullptr);
}

TEST_F(FileBlockCacheTest, FullCacheEvictsOldestUnpinnedProbationBlock)
{
    const uint32_t maximum = m_cache->maximumBlocks();
    loadUnpinned(0, 10);
    // Block 10, the oldest block read only once, stays held and is passed over.
    Block* held = m_cache->loadBlock(m_file, offsetOf(10), m_loader);
    ASSERT_NE(held, nullptr);
    loadUnpinned(11, maximum - 11);
    // Blocks 0..9 are found again: the frequent list. Probation keeps far above a quarter.
    for (uint32_t i = 0; i < 10; ++i)
        touch(i);

    Block* newBlock = m_cache->loadBlock(m_file, offsetOf(maximum), m_loader);
    ASSERT_NE(newBlock, nullptr);
    EXPECT_TRUE(holdsPattern(newBlock));
    m_cache->unpin(newBlock);

    EXPECT_FALSE(cached(11));
    EXPECT_TRUE(holdsPattern(held));
    EXPECT_EQ(held->offset(), offsetOf(10));
    m_cache->unpin(held);
    EXPECT_TRUE(cached(10));
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_TRUE(cached(i)) << "frequent block " << i;
    EXPECT_TRUE(cached(12));
    EXPECT_TRUE(cached(maximum));
}

TEST_F(FileBlockCacheTest, SmallProbationListMakesTheFrequentListGiveWay)
{
    const uint32_t maximum = m_cache->maximumBlocks();
    loadUnpinned(0, maximum);
    // 1,600 blocks found again leave 448 in probation, below the threshold of 512.
    for (uint32_t i = 0; i < 1600; ++i)
        touch(i);
    Block* newBlock = m_cache->loadBlock(m_file, offsetOf(maximum), m_loader);
    ASSERT_NE(newBlock, nullptr);
    m_cache->unpin(newBlock);
    // Block 0 was found again first and not since: the least recent frequent block.
    EXPECT_FALSE(cached(0));
    EXPECT_TRUE(cached(1600));
    EXPECT_TRUE(cached(maximum - 1));
}

TEST_F(FileBlockCacheTest, CacheFullOfPinnedBlocksGivesNoBlock)
{
    const uint32_t maximum = m_cache->maximumBlocks();
    std::vector<Block*> held;
    for (uint32_t i = 0; i < maximum; ++i) {
        held.push_back(m_cache->loadBlock(m_file, offsetOf(i), m_loader));
        ASSERT_NE(held.back(), nullptr);
    }
    EXPECT_EQ(m_cache->loadBlock(m_file, offsetOf(maximum), m_loader), nullptr);
    m_cache->unpin(held[5]);
    Block* newBlock = m_cache->loadBlock(m_file, offsetOf(maximum), m_loader);
    ASSERT_NE(newBlock, nullptr);
    EXPECT_TRUE(holdsPattern(newBlock));
    m_cache->unpin(newBlock);
    for (Block*& block : held)
        m_cache->unpin(block);
}

TEST_F(FileBlockCacheTest, FailedOrThrowingLoaderLeavesNothingBehind)
{
    m_loader.fail = true;
    EXPECT_EQ(m_cache->loadBlock(m_file, 0, m_loader), nullptr);
    m_loader.fail = false;
    m_loader.throwError = true;
    EXPECT_THROW(m_cache->loadBlock(m_file, 0, m_loader), std::runtime_error);
    m_loader.throwError = false;
    EXPECT_EQ(m_cache->findBlock(m_file, 0), nullptr);

    // A record left pinned by the failures would keep the cache from holding its maximum.
    std::vector<Block*> held;
    for (uint32_t i = 0; i < m_cache->maximumBlocks(); ++i) {
        held.push_back(m_cache->loadBlock(m_file, offsetOf(i), m_loader));
        ASSERT_NE(held.back(), nullptr) << "block " << i;
    }
    for (Block*& block : held)
        m_cache->unpin(block);
}

TEST_F(FileBlockCacheTest, ForgettingAFileDropsItsBlocksButNotOthers)
{
    uint16_t other = m_cache->fileId(u"\\Maps\\other.img");
    loadUnpinned(0, 4);
    Block* keep = m_cache->loadBlock(other, 0, m_loader);
    ASSERT_NE(keep, nullptr);
    m_cache->unpin(keep);

    FileBlockCache::forgetFile(u"\\Maps\\test.img");
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_FALSE(cached(i));
    Block* found = m_cache->findBlock(other, 0);
    EXPECT_NE(found, nullptr);
    m_cache->unpin(found);
    // A path the cache never saw is no file of its own.
    FileBlockCache::forgetFile(u"\\Maps\\unknown.img");
    found = m_cache->findBlock(other, 0);
    EXPECT_NE(found, nullptr);
    m_cache->unpin(found);
}

TEST_F(FileBlockCacheTest, ForgottenBlockStaysWithItsHolderUntilReleased)
{
    Block* held = m_cache->loadBlock(m_file, 0, m_loader);
    ASSERT_NE(held, nullptr);
    Block* record = held;
    m_cache->forgetFileById(m_file);
    EXPECT_EQ(m_cache->findBlock(m_file, 0), nullptr);

    // The cache turns over completely; the held block's bytes must survive it.
    uint16_t other = m_cache->fileId(u"\\Maps\\other.img");
    const uint32_t maximum = m_cache->maximumBlocks();
    for (uint32_t round = 0; round < 2; ++round) {
        for (uint32_t i = 0; i < maximum; ++i) {
            Block* block = m_cache->loadBlock(other, offsetOf(i + round * maximum), m_loader);
            ASSERT_NE(block, nullptr);
            EXPECT_NE(block, record);
            m_cache->unpin(block);
        }
    }
    EXPECT_EQ(record->offset(), 0u);
    for (uint32_t i = 0; i < blockSize; ++i)
        ASSERT_EQ(record->data()[i], PatternLoader::patternByte(m_file, i));

    // The same block loaded anew is a new record whose pin the old holder cannot touch.
    Block* fresh = m_cache->loadBlock(m_file, 0, m_loader);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, record);
    m_cache->unpin(held);
    EXPECT_EQ(fresh->pinCount(), 1u);
    m_cache->unpin(fresh);
    EXPECT_EQ(record->pinCount(), 0u);
}

TEST_F(FileBlockCacheTest, LowMemoryFreesNewestUnpinnedChunks)
{
    const uint32_t chunks = 8;
    loadUnpinned(0, chunks * blocksPerChunk);
    // A block of the newest chunk stays pinned: that chunk must survive.
    Block* held = m_cache->findBlock(m_file, offsetOf((chunks - 1) * blocksPerChunk + 3));
    ASSERT_NE(held, nullptr);

    // Two chunks' worth asked: bytes / chunk size + 1 = 3 chunks are freed.
    os::MemoryManager::instance().releaseMemory(2 * FileBlockCache::chunkSize);
    auto chunkCached = [&](uint32_t chunk) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < blocksPerChunk; ++i)
            count += cached(chunk * blocksPerChunk + i) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(chunkCached(7), blocksPerChunk);
    EXPECT_EQ(chunkCached(6), 0u);
    EXPECT_EQ(chunkCached(5), 0u);
    EXPECT_EQ(chunkCached(4), 0u);
    for (uint32_t chunk = 0; chunk < 4; ++chunk)
        EXPECT_EQ(chunkCached(chunk), blocksPerChunk) << "chunk " << chunk;
    EXPECT_TRUE(holdsPattern(held));
    m_cache->unpin(held);

    // Records of the freed chunks are reused with new memory; every survivor stays intact.
    loadUnpinned(1000, 3 * blocksPerChunk + 5);
    for (uint32_t i = 0; i < 4 * blocksPerChunk; ++i) {
        Block* block = m_cache->findBlock(m_file, offsetOf(i));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(holdsPattern(block)) << "block " << i;
        m_cache->unpin(block);
    }
    for (uint32_t i = 1000; i < 1000 + 3 * blocksPerChunk + 5; ++i) {
        Block* block = m_cache->findBlock(m_file, offsetOf(i));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(holdsPattern(block)) << "block " << i;
        m_cache->unpin(block);
    }
}

TEST_F(FileBlockCacheTest, LowMemoryKeepsASingleChunk)
{
    loadUnpinned(0, 4);
    os::MemoryManager::instance().releaseMemory(16 * FileBlockCache::chunkSize);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(cached(i));
}

TEST_F(FileBlockCacheTest, FailedChunkAllocationRecyclesBlocksForThirtySeconds)
{
    // With no chunk at all, nothing can be recycled.
    os::failNextHeapAttempts(1);
    EXPECT_EQ(m_cache->loadBlock(m_file, 0, m_loader), nullptr);
    os::failNextHeapAttempts(0);
    // Within the delay no allocation is tried, so there is still no block to give.
    EXPECT_EQ(m_cache->loadBlock(m_file, 0, m_loader), nullptr);

    os::setTickCountOffset(FileBlockCache::chunkRetryDelay + 1);
    loadUnpinned(0, blocksPerChunk);

    // The next block needs a second chunk, which cannot be had: the oldest block is reused.
    os::failNextHeapAttempts(1);
    Block* block = m_cache->loadBlock(m_file, offsetOf(blocksPerChunk), m_loader);
    os::failNextHeapAttempts(0);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(holdsPattern(block));
    m_cache->unpin(block);
    EXPECT_FALSE(cached(0));

    // Still within the delay: the cache recycles rather than allocating.
    loadUnpinned(blocksPerChunk + 1, 1);
    EXPECT_FALSE(cached(1));

    // After the delay a new chunk is allocated and nothing more is evicted.
    os::setTickCountOffset(2 * (FileBlockCache::chunkRetryDelay + 1));
    loadUnpinned(blocksPerChunk + 2, 1);
    for (uint32_t i = 2; i < blocksPerChunk + 3; ++i)
        EXPECT_TRUE(cached(i)) << "block " << i;
}

}

namespace {

// Writes a stamp of its own into each block's first bytes: a larger cache needs thousands of
// blocks, and the pattern of every byte is not what these tests look at.
class StampLoader : public FileBlockCache::Loader {
public:
    bool load(Block& block) override
    {
        std::memcpy(block.data(), &stamp, sizeof stamp);
        block.setValidBytes(blockSize);
        return true;
    }
    static uint32_t stampOf(const Block* block)
    {
        uint32_t value;
        std::memcpy(&value, block->data(), sizeof value);
        return value;
    }

    uint32_t stamp = 0;
};

}

// A cache sized for 200 MiB free: 13,312 blocks, a table of 53,267 buckets when full.
class LargerFileBlockCacheTest : public FileBlockCacheTest {
protected:
    void SetUp() override
    {
        FileBlockCacheTest::SetUp();
        m_cache->dropReference();
        FileBlockCache::setAvailableMemoryForTesting(200ull << 20);
        m_cache = FileBlockCache::addReference();
        m_file = m_cache->fileId(u"\\Maps\\test.img");
    }
    // Loads the blocks [first, first + count), each stamped with its index, and lets go.
    void loadStamped(uint32_t first, uint32_t count)
    {
        for (uint32_t i = first; i < first + count; ++i) {
            m_stamps.stamp = i;
            Block* block = m_cache->loadBlock(m_file, offsetOf(i), m_stamps);
            ASSERT_NE(block, nullptr) << "block " << i;
            m_cache->unpin(block);
        }
    }
    // The stamp of the cached block, or -1 when it is not cached.
    int64_t stampAt(uint16_t file, uint64_t offset)
    {
        Block* block = m_cache->findBlock(file, offset);
        int64_t stamp = block ? int64_t(StampLoader::stampOf(block)) : -1;
        m_cache->unpin(block);
        return stamp;
    }

    StampLoader m_stamps;
};

TEST_F(LargerFileBlockCacheTest, TableGrowsToTheSizingsHashSizeWithEveryBlockFoundAndTheSameEvictions)
{
    const uint32_t maximum = m_cache->maximumBlocks();
    ASSERT_EQ(maximum, 13312u);
    ASSERT_EQ(m_cache->hashSize(), 53267u);
    EXPECT_EQ(m_cache->bucketCount(), 8233u);

    loadStamped(0, 2000);
    EXPECT_EQ(m_cache->bucketCount(), 8233u);
    loadStamped(2000, maximum - 2000);
    EXPECT_EQ(m_cache->bucketCount(), 53267u);
    for (uint32_t i = 0; i < maximum; ++i)
        ASSERT_EQ(stampAt(m_file, offsetOf(i)), int64_t(i)) << "block " << i;

    // Every block was found again: the frequent list gives up its least recent one, block 0.
    loadStamped(maximum, 1);
    EXPECT_EQ(stampAt(m_file, offsetOf(0)), -1);
    EXPECT_EQ(stampAt(m_file, offsetOf(1)), 1);
    EXPECT_EQ(stampAt(m_file, offsetOf(maximum)), int64_t(maximum));

    FileBlockCache::forgetFile(u"\\Maps\\test.img");
    for (uint32_t i : {1u, 2058u, 2059u, maximum - 1, maximum})
        EXPECT_EQ(stampAt(m_file, offsetOf(i)), -1) << "block " << i;
}

TEST_F(LargerFileBlockCacheTest, BlocksOfOneKeyKeepTheirOrderWhenTheTableGrows)
{
    // Two loads of one block without a look-up between them (two readers at once) leave two
    // records of it; the newer one is found, before and after the table grows.
    const uint16_t other = m_cache->fileId(u"\\Maps\\other.img");
    for (uint32_t stamp : {7u, 8u}) {
        m_stamps.stamp = stamp;
        Block* block = m_cache->loadBlock(other, 0x12345000, m_stamps);
        ASSERT_NE(block, nullptr);
        m_cache->unpin(block);
    }
    EXPECT_EQ(stampAt(other, 0x12345000), 8);
    loadStamped(0, 3000);
    ASSERT_EQ(m_cache->bucketCount(), m_cache->hashSize());
    EXPECT_EQ(stampAt(other, 0x12345000), 8);
}
