/*
 * Keeps blocks of file data in memory, shared through a reference-counted instance whose budget
 * follows the available memory. A path becomes a 16-bit file id; findBlock returns a cached block
 * for that id and an offset, and loadBlock fills one through the caller's loader. Both return the
 * block pinned, and unpin must follow. Blocks start on a probation list and move to a frequent
 * list when they are found again; eviction takes from the old end of a list. Block records last as
 * long as the cache, while their data lies in chunks that freeMemory can give back when memory
 * runs short.
 */
#include "os/io/FileBlockCache.h"

#include "os/core/Heap.h"
#include "os/core/LowMemoryHandler.h"
#include "os/core/MemoryManager.h"
#include "os/core/ScopedLock.h"
#include "os/sys/TickCount.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace os {

// A chunk's header sits in front of its block memory.
struct FileBlockCache::Chunk {
    // Chunks form a list from m_newestChunk through older; the newest has no newer neighbour.
    Chunk* newer;
    Chunk* older;
    // Scratch flags of the low-memory walk.
    bool hasPinned;
    bool release;

    static constexpr size_t headerSize = 64;
    uint8_t* memory() { return reinterpret_cast<uint8_t*>(this) + headerSize; }
};

// memory() starts headerSize bytes after the header, so a larger header would overlap the first
// block's data.
static_assert(sizeof(FileBlockCache::Chunk) <= FileBlockCache::Chunk::headerSize);

namespace {

constexpr uint32_t mebibyte = 0x100000;
constexpr uint32_t hashShift = 11;

// Hash sizes for budgets of 2k MiB, k = 4..32.
constexpr uint32_t hashSizes[] = {
    8233, 10243, 12289, 14341, 16411, 18433, 20483, 22531, 24593, 26627,
    28687, 30727, 32771, 34819, 36871, 38917, 40961, 43013, 45061, 47111,
    49157, 51203, 53267, 55313, 57347, 59393, 61441, 63493, 65537,
};

// Budgets in MiB, paired by index with the hash sizes below.
constexpr uint32_t largeBudgets[] = {64, 128, 256, 512};
constexpr uint32_t largeHashSizes[] = {65537, 131101, 262147, 524309};

// The table every cache starts with (the smallest sizing's), and the block records it makes
// room for at first; the room doubles as records are made.
constexpr uint32_t firstHashSize = hashSizes[0];
constexpr uint32_t firstRecordRoom = 256;

// The key of a block before the modulus of the table's size.
uint32_t bucketKey(uint16_t fileId, uint64_t offset)
{
    // Takes offset bits 11 to 30 and the low 12 bits of the id, whose lowest four bits land on
    // top. For id 0x123 and offset 0x1800 the parts are 3, 0x100000, 0x2000000 and 0x30000000,
    // giving 0x32100003. Offsets 2 GiB apart, or ids that differ only in their top four bits,
    // share a key, so a look-up must still compare both in full.
    uint32_t key = (uint32_t(offset) >> hashShift) & 0xFFFFF;
    key |= uint32_t((fileId >> 8) & 0xF) << 20;
    key |= uint32_t((fileId >> 4) & 0xF) << 24;
    key |= uint32_t(fileId & 0xF) << 28;
    return key;
}

// Zero means no override: create then asks for the physical memory available.
std::atomic<uint64_t> g_availableOverride{0};

// Guards the instance pointer and the reference counts. Never freed, so cached files and
// file writers destroyed late in the process exit still find it.
Mutex& instanceMutex()
{
    static Mutex* mutex = new Mutex;
    return *mutex;
}

FileBlockCache* g_instance = nullptr;

}

// Holds the cache's lock: the low-memory handler's mutex.
class FileBlockCache::Guard {
public:
    explicit Guard(FileBlockCache& cache)
        : m_cache(cache)
    {
        m_cache.m_handler->mutex().lock();
        // Counted under the lock so that freeMemory can tell when it is called from within one of
        // the cache's own operations.
        ++m_cache.m_depth;
    }
    ~Guard()
    {
        --m_cache.m_depth;
        m_cache.m_handler->mutex().unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    FileBlockCache& m_cache;
};

// A count above blockSize is cut to it before the value is narrowed to 16 bits.
void FileBlockCache::Block::setValidBytes(uint32_t count)
{
    m_valid = uint16_t(std::min(count, blockSize));
}

// Picks the budget from the available memory in whole MiB: 8 MiB below 31, about 13 percent
// rounded to 2 MiB steps up to 248, and one of four fixed budgets above that.
FileBlockCache::Sizing FileBlockCache::sizingFor(uint64_t availableBytes)
{
    uint64_t m = availableBytes >> 20;
    if (m < 31)
        return {8 * mebibyte, 8233};
    if (m <= 248) {
        // At 100 MiB this is floor(13.5) = 13, so the budget is 26 MiB with hash size 26627. The
        // clamp keeps k - 4 inside hashSizes.
        auto k = uint32_t(std::floor(double(m) * 26 * 0.005 + 0.5));
        k = std::clamp(k, 4u, 32u);
        return {2 * k * mebibyte, hashSizes[k - 4]};
    }
    // At 249 MiB this gives 0 (64 MiB), at 512 MiB it gives 1 (128 MiB), and from 3 upward the
    // last entry is used. The branch starts at 249, so the value is not negative when it is cast.
    double scaled = std::floor(double(m) * 0.26 / 64 - 0.5);
    uint32_t i = scaled >= 3 ? 3 : uint32_t(scaled);
    return {largeBudgets[i] * mebibyte, largeHashSizes[i]};
}

void FileBlockCache::setAvailableMemoryForTesting(uint64_t bytes)
{
    g_availableOverride.store(bytes);
}

FileBlockCache::FileBlockCache(const Sizing& sizing)
    : m_budget(sizing.budget)
    , m_hashSize(sizing.hashSize)
    , m_maximumBlocks(sizing.budget / blockSize)
    , m_probationThreshold(sizing.budget / blockSize / 4)
{
    // Ends the process through the heap's out-of-memory path when there is no room.
    m_buckets.grow(std::min(m_hashSize, firstHashSize));
    std::fill(m_buckets.begin(), m_buckets.end(), nullptr);
    m_blocks.reserve(std::min(m_maximumBlocks, firstRecordRoom));
    // Registered last, because the handler's walk uses the tables set up above.
    m_handler = MemoryManager::instance().addHandler(this, &FileBlockCache::freeMemory);
}

FileBlockCache::~FileBlockCache()
{
    // Waits for a low-memory walk that may be inside our handler.
    MemoryManager::instance().removeHandler(m_handler);
    m_handler = nullptr;
    // Records were made by placement new in heap memory, so each is destroyed by hand and then
    // freed. Their data belongs to the chunks, which are freed afterwards.
    for (Block* block : m_blocks) {
        block->~Block();
        os::free(block);
    }
    Chunk* chunk = m_newestChunk;
    while (chunk) {
        Chunk* older = chunk->older;
        os::free(chunk);
        chunk = older;
    }
}

FileBlockCache* FileBlockCache::create()
{
    uint64_t available = g_availableOverride.load();
    if (available == 0)
        available = availablePhysicalMemory();
    return new FileBlockCache(sizingFor(available));
}

// Two threads may both build a cache; the first to store its own wins and the other deletes its
// copy, again outside the guard. The pointer returned carries no reference, so a caller that keeps
// it needs addReference.
FileBlockCache* FileBlockCache::instance(bool create)
{
    {
        ScopedLock lock(instanceMutex());
        if (g_instance || !create)
            return g_instance;
    }
    // Built outside the guard: registering the handler takes the memory manager's lock,
    // which must never wait while the guard is held.
    FileBlockCache* built = FileBlockCache::create();
    FileBlockCache* winner;
    {
        ScopedLock lock(instanceMutex());
        if (!g_instance)
            g_instance = built;
        winner = g_instance;
    }
    if (winner != built)
        delete built;
    return winner;
}

FileBlockCache* FileBlockCache::addReference()
{
    for (;;) {
        FileBlockCache* cache = instance(true);
        // The pointer is compared before it is used, and the count is raised under the same mutex
        // that dropReference holds to lower it, so a cache about to be deleted cannot gain a
        // reference.
        ScopedLock lock(instanceMutex());
        // The cache may have gone with its last reference between the two steps.
        if (g_instance == cache) {
            ++cache->m_references;
            return cache;
        }
    }
}

void FileBlockCache::dropReference()
{
    {
        ScopedLock lock(instanceMutex());
        // A drop with no reference outstanding does nothing, and only the drop that reaches zero
        // goes on to delete.
        if (m_references == 0 || --m_references > 0)
            return;
        if (g_instance == this)
            g_instance = nullptr;
    }
    // Deleted after the guard is released, since the destructor goes to the memory manager to
    // remove the handler. With g_instance already cleared, a new caller builds a fresh cache.
    delete this;
}

// Binary search of m_names, which is kept sorted by path. When the path is absent, index is the
// place where inserting it keeps that order. The caller holds m_namesMutex.
bool FileBlockCache::findName(const String& path, uint32_t& index) const
{
    uint32_t low = 0;
    uint32_t high = m_names.size();
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        int order = m_names[middle].path.compare(path);
        if (order == 0) {
            index = middle;
            return true;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    index = low;
    return false;
}

uint16_t FileBlockCache::fileId(const String& path)
{
    // Uses a default identity, so a path stored with a different one is treated as replaced and
    // gets a new id.
    return fileId(path, FileIdentity());
}

// Returns the path's id while its identity is unchanged. A changed identity gets a new id, and the
// blocks under the former one are dropped, so old data is not found under the new id.
uint16_t FileBlockCache::fileId(const String& path, const FileIdentity& identity)
{
    uint16_t replaced = noFileId;
    uint16_t id = noFileId;
    {
        ScopedLock lock(m_namesMutex);
        uint32_t index;
        const bool known = findName(path, index);
        if (known && m_names[index].identity == identity)
            return m_names[index].id;
        // Ids are handed out in rising order and not reused. When they run out the answer is
        // noFileId, for which findBlock and loadBlock return null; paths already known with the
        // same identity keep their ids.
        if (m_nextId >= noFileId)
            return noFileId;
        if (known) {
            replaced = m_names[index].id;
            m_names[index].identity = identity;
            m_names[index].id = uint16_t(m_nextId++);
            id = m_names[index].id;
        } else {
            if (m_names.freeCapacity() == 0) {
                uint32_t capacity = vectorGrowthCapacity(m_names.size());
                if (capacity == 0 || !m_names.reserve(capacity))
                    return noFileId;
            }
            // The table is shared by all threads, so it keeps a block of its own.
            if (!m_names.insertAt(index, NameEntry{String::detachCopy(path), identity, uint16_t(m_nextId)}))
                return noFileId;
            // Advanced only after the insertion has succeeded, so a failed one uses up no id.
            id = uint16_t(m_nextId++);
        }
    }
    // Readers still open on the former file keep its id and read their own bytes again.
    forgetFileById(replaced);
    return id;
}

uint32_t FileBlockCache::bucketOf(uint16_t fileId, uint64_t offset) const
{
    // Uses the table's present size, so a block's bucket changes when widenHash swaps in the
    // larger table.
    return bucketKey(fileId, offset) % m_buckets.size();
}

FileBlockCache::Block* FileBlockCache::lookUp(uint16_t fileId, uint64_t offset) const
{
    for (Block* block = m_buckets[bucketOf(fileId, offset)]; block; block = block->m_hashNext) {
        if (block->m_fileId == fileId && block->m_offset == offset)
            return block;
    }
    return nullptr;
}

// The front of a list is its most recently used end and the back its least recently used.
void FileBlockCache::pushFront(BlockList& list, Block* block)
{
    block->m_previous = nullptr;
    block->m_next = list.first;
    if (list.first)
        list.first->m_previous = block;
    else
        list.last = block;
    list.first = block;
    ++list.count;
}

void FileBlockCache::removeFrom(BlockList& list, Block* block)
{
    if (block->m_previous)
        block->m_previous->m_next = block->m_next;
    else
        list.first = block->m_next;
    if (block->m_next)
        block->m_next->m_previous = block->m_previous;
    else
        list.last = block->m_previous;
    block->m_next = block->m_previous = nullptr;
    --list.count;
}

// Needs the block's file id and offset set beforehand. The newest block goes to the head of its
// chain, so it is the one found if two blocks share an id and offset.
void FileBlockCache::linkHash(Block* block)
{
    Block*& head = m_buckets[bucketOf(block->m_fileId, block->m_offset)];
    block->m_hashPrevious = nullptr;
    block->m_hashNext = head;
    if (head)
        head->m_hashPrevious = block;
    head = block;
}

void FileBlockCache::unlinkHash(Block* block)
{
    if (block->m_hashPrevious)
        block->m_hashPrevious->m_hashNext = block->m_hashNext;
    else
        m_buckets[bucketOf(block->m_fileId, block->m_offset)] = block->m_hashNext;
    // The head's bucket was worked out from the block's id and offset, so neither may change while
    // the block is linked.
    if (block->m_hashNext)
        block->m_hashNext->m_hashPrevious = block->m_hashPrevious;
    block->m_hashNext = block->m_hashPrevious = nullptr;
}

void FileBlockCache::detach(Block* block)
{
    if (!block->m_linked)
        return;
    // The frequent flag tells which list holds the block, so it is cleared only after the removal.
    removeFrom(block->isFrequent() ? m_frequent : m_probation, block);
    unlinkHash(block);
    block->m_linked = false;
    block->m_frequent = false;
}

// The record keeps its data slot, if it has one, for the next use. The free list is chained
// through m_next alone, so the block must already be detached from the other lists.
void FileBlockCache::pushFree(Block* block)
{
    block->m_fileId = noFileId;
    block->m_pins = 0;
    block->m_next = m_free;
    block->m_previous = nullptr;
    m_free = block;
    ++m_freeCount;
}

FileBlockCache::Block* FileBlockCache::popFree()
{
    Block* block = m_free;
    if (!block)
        return nullptr;
    m_free = block->m_next;
    block->m_next = nullptr;
    --m_freeCount;
    return block;
}

// Gives the block the next slot of the newest chunk, starting a new chunk when no whole block
// fits. After a failed allocation it fails at once until chunkRetryDelay has passed, so that a run
// of misses does not repeat the attempt each time.
bool FileBlockCache::giveData(Block* block)
{
    if (m_chunkFill + blockSize > chunkSize) {
        if (m_chunkFailed && tickCount() - m_chunkFailureTime < chunkRetryDelay)
            return false;
        auto* memory = static_cast<uint8_t*>(os::allocate(Chunk::headerSize + chunkSize, true));
        if (!memory) {
            m_chunkFailed = true;
            m_chunkFailureTime = tickCount();
            return false;
        }
        m_chunkFailed = false;
        auto* chunk = new (memory) Chunk{nullptr, m_newestChunk, false, false};
        if (m_newestChunk)
            m_newestChunk->newer = chunk;
        m_newestChunk = chunk;
        ++m_chunkCount;
        m_chunkFill = 0;
    }
    block->m_data = m_newestChunk->memory() + m_chunkFill;
    block->m_chunk = m_newestChunk;
    m_chunkFill += blockSize;
    return true;
}

// Returns an unlinked record with data, or null when the budget is used up or memory is short;
// loadBlock then evicts. It prefers a free record that still has its slot, then new chunk memory
// for a free or newly made record.
FileBlockCache::Block* FileBlockCache::takeNewBlock()
{
    if (m_probation.count + m_frequent.count >= m_maximumBlocks)
        return nullptr;
    // Also counts blocks that were forgotten while pinned, which are on no list. With a maximum of
    // 100, 97 linked blocks and 3 such blocks fill the budget.
    if (m_blocks.size() - m_freeCount >= m_maximumBlocks)
        return nullptr;
    if (m_free && m_free->m_data)
        return popFree();
    // A record without data needs chunk memory first; without it the cache recycles.
    Block probe;
    if (!giveData(&probe))
        return nullptr;
    // A free record here has no data, because one with data at the head was returned above. The
    // probe's slot therefore replaces nothing.
    Block* block = popFree();
    if (!block && makeRecordRoom()) {
        if (void* memory = os::allocate(sizeof(Block), true)) {
            block = new (memory) Block;
            m_blocks.push_back(block);
            // With the first table of 8233 buckets, the 2059th record triggers the widening. The
            // new record is not linked yet, so the move does not meet it.
            if (m_buckets.size() < m_hashSize && m_blocks.size() > m_buckets.size() / 4)
                widenHash();
        }
    }
    if (!block) {
        // No record to take the slot; hand it back so the next record gets it.
        m_chunkFill -= blockSize;
        return nullptr;
    }
    block->m_data = probe.m_data;
    block->m_chunk = probe.m_chunk;
    return block;
}

bool FileBlockCache::makeRecordRoom()
{
    if (m_blocks.freeCapacity() > 0)
        return true;
    // Doubles from 256 up to the maximum: 3000 full places with a maximum of 4096 ask for 4096. At
    // the maximum, room no longer exceeds the size and the result is false. Reserving before the
    // record is allocated lets the push that follows go ahead without growing.
    uint32_t room = std::min(m_maximumBlocks, std::max(firstRecordRoom, m_blocks.size() * 2));
    return room > m_blocks.size() && m_blocks.reserve(room);
}

void FileBlockCache::widenHash()
{
    Vector<Block*> wider;
    // On failure the smaller table stays in use with longer chains, and the next new record tries
    // again.
    if (!wider.resize(m_hashSize))
        return;
    std::fill(wider.begin(), wider.end(), nullptr);
    // Each chain is moved from its end, every block to the front of its new chain, so that
    // blocks of one key keep their order: a look-up still finds the newest first.
    for (Block* head : m_buckets) {
        Block* block = head;
        while (block && block->m_hashNext)
            block = block->m_hashNext;
        while (block) {
            Block* earlier = block->m_hashPrevious;
            // bucketOf cannot serve here, as it still divides by the old table's size until the
            // swap.
            Block*& newHead = wider[bucketKey(block->m_fileId, block->m_offset) % m_hashSize];
            block->m_hashPrevious = nullptr;
            block->m_hashNext = newHead;
            if (newHead)
                newHead->m_hashPrevious = block;
            newHead = block;
            block = earlier;
        }
    }
    m_buckets.swap(wider);
}

FileBlockCache::Block* FileBlockCache::leastRecentUnpinned(const BlockList& list)
{
    for (Block* block = list.last; block; block = block->m_previous) {
        if (block->m_pins == 0)
            return block;
    }
    return nullptr;
}

// Takes from probation once it holds a quarter of the maximum, otherwise from the frequent list.
// With a maximum of 100, 25 probation blocks give up one of their own, while 10 leave the choice
// to the frequent list. This keeps a long run of blocks read once from pushing out those in
// repeated use. Only the chosen list is searched, so the result is null when all its blocks are
// pinned.
FileBlockCache::Block* FileBlockCache::evict()
{
    Block* victim = nullptr;
    if (m_probation.count >= m_probationThreshold)
        victim = leastRecentUnpinned(m_probation);
    else if (m_frequent.count > 0)
        victim = leastRecentUnpinned(m_frequent);
    else if (m_probation.count > 0)
        victim = leastRecentUnpinned(m_probation);
    if (victim)
        detach(victim);
    return victim;
}

void FileBlockCache::discard(Block* block)
{
    detach(block);
    pushFree(block);
}

// A hit adds a pin and moves the block to the front of the frequent list, whichever list it was
// on. The caller must release the pin with unpin.
FileBlockCache::Block* FileBlockCache::findBlock(uint16_t fileId, uint64_t offset)
{
    if (fileId == noFileId)
        return nullptr;
    Guard guard(*this);
    Block* block = lookUp(fileId, offset);
    if (!block)
        return nullptr;
    ++block->m_pins;
    removeFrom(block->isFrequent() ? m_frequent : m_probation, block);
    block->m_frequent = true;
    pushFront(m_frequent, block);
    return block;
}

// Makes no look-up first: loading an offset that is already cached adds a second block, which
// later look-ups find before the older one. Null means that the id is noFileId, that no block
// could be had or that the loader failed.
FileBlockCache::Block* FileBlockCache::loadBlock(uint16_t fileId, uint64_t offset, Loader& loader)
{
    if (fileId == noFileId)
        return nullptr;
    Guard guard(*this);
    Block* block = takeNewBlock();
    if (!block)
        block = evict();
    if (!block)
        return nullptr;
    block->m_offset = offset;
    block->m_fileId = fileId;
    block->m_valid = 0;
    block->m_frequent = false;
    // Pinned before the loader runs, so that the block cannot be chosen for eviction or have its
    // chunk released while it is being filled.
    block->m_pins = 1;
    block->m_linked = true;
    pushFront(m_probation, block);
    linkHash(block);
    bool loaded;
    try {
        loaded = loader.load(*block);
    } catch (...) {
        // The block is already on the probation list and in the hash, so a failed load must take
        // it out, or later look-ups would find it without its data.
        discard(block);
        throw;
    }
    if (!loaded) {
        discard(block);
        return nullptr;
    }
    return block;
}

void FileBlockCache::forgetFileById(uint16_t fileId)
{
    if (fileId == noFileId)
        return;
    Guard guard(*this);
    for (Block* block : m_blocks) {
        if (!block->m_linked || block->m_fileId != fileId)
            continue;
        // Detached while the id is still in place, since unlinkHash needs it to find the bucket.
        detach(block);
        block->m_fileId = noFileId;
        // A pinned block stays with its holders and becomes free when the last lets go.
        if (block->m_pins == 0)
            pushFree(block);
    }
}

// Drops the path's blocks if a cache exists, without making one. The path keeps its entry and id,
// so later reads load under the same id.
void FileBlockCache::forgetFile(const String& path)
{
    FileBlockCache* cache;
    {
        ScopedLock lock(instanceMutex());
        cache = g_instance;
        if (!cache)
            return;
        // Keeps the cache alive after the instance mutex is released, until the dropReference at
        // the end.
        ++cache->m_references;
    }
    uint16_t id = noFileId;
    {
        ScopedLock lock(cache->m_namesMutex);
        uint32_t index;
        if (cache->findName(path, index))
            id = cache->m_names[index].id;
    }
    cache->forgetFileById(id);
    cache->dropReference();
}

// Clears the caller's pointer first, so a second call with the same slot does nothing. A linked
// block stays cached for later look-ups; one forgotten while pinned goes to the free list with its
// last pin.
void FileBlockCache::unpin(Block*& slot)
{
    Block* block = slot;
    if (!block)
        return;
    slot = nullptr;
    Guard guard(*this);
    if (block->m_pins > 0 && --block->m_pins == 0 && !block->m_linked)
        pushFree(block);
}

// Releases whole chunks, newest first, skipping those that hold a pinned block. The records stay
// behind on the free list without data and receive new slots later.
void FileBlockCache::freeMemory(size_t bytes)
{
    // Asked from inside one of our own operations (an allocation under the lock): the lists
    // are mid-change, so give nothing.
    if (m_depth > 0 || m_chunkCount <= 1)
        return;
    Guard guard(*this);
    for (Chunk* chunk = m_newestChunk; chunk; chunk = chunk->older)
        chunk->hasPinned = chunk->release = false;
    for (Block* block : m_blocks) {
        if (block->m_pins > 0 && block->m_chunk)
            block->m_chunk->hasPinned = true;
    }
    // Rounds up to cover the request, with one chunk extra on exact multiples: two and a half
    // chunks or exactly two both give a limit of three.
    size_t limit = bytes / chunkSize + 1;
    size_t chosen = 0;
    for (Chunk* chunk = m_newestChunk; chunk && chosen < limit; chunk = chunk->older) {
        if (!chunk->hasPinned) {
            chunk->release = true;
            ++chosen;
        }
    }
    if (chosen == 0)
        return;
    for (Block* block : m_blocks) {
        if (!block->m_chunk || !block->m_chunk->release)
            continue;
        // Blocks of a released chunk are unpinned, so each is either linked or free.
        if (block->m_linked)
            discard(block);
        // Free records lose their slot too; otherwise takeNewBlock would hand out one that points
        // into freed memory.
        block->m_data = nullptr;
        block->m_chunk = nullptr;
    }
    Chunk* chunk = m_newestChunk;
    while (chunk) {
        Chunk* older = chunk->older;
        if (chunk->release) {
            // Unlinks the chunk from both neighbours before it is freed; older was saved above
            // because the header goes with it.
            if (chunk->newer)
                chunk->newer->older = chunk->older;
            else
                m_newestChunk = chunk->older;
            if (chunk->older)
                chunk->older->newer = chunk->newer;
            os::free(chunk);
            --m_chunkCount;
        }
        chunk = older;
    }
    // The newest chunk may be gone: the next block starts a new one.
    m_chunkFill = chunkSize;
}

}
