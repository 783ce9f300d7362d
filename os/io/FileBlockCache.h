#pragma once

#include "os/core/Mutex.h"
#include "os/core/Relocatable.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace os {

class LowMemoryHandler;

// The process-wide cache of 4,096-byte file blocks behind every cached file. Blocks live in
// memory chunks of 128 KiB within a budget taken from the free physical memory. A block read
// once waits in the probation list; a block found again moves to the frequent list, so
// blocks that are reused outlive blocks that are streamed past. Readers pin the blocks they
// hold; pinned blocks are never evicted or freed. When the heap runs short, the cache's
// low-memory handler frees whole chunks that hold no pinned block.
//
// The cache exists while cached files hold references to it (addReference/dropReference);
// the last reference destroys it. All operations lock the cache: any thread may use it.
class FileBlockCache {
public:
    static constexpr uint32_t blockSize = 4096;
    static constexpr uint32_t chunkSize = 0x20000;
    // The file id of a free block, and the id of a path that can no longer be given one.
    static constexpr uint16_t noFileId = 0xFFFF;
    // How long a failed chunk allocation stops further attempts, in milliseconds.
    static constexpr uint32_t chunkRetryDelay = 30000;

    struct Chunk;

    // One cached block. Its data stays valid while the holder keeps it pinned.
    class Block {
    public:
        uint8_t* data() const { return m_data; }
        // Bytes of the file the block holds (up to blockSize); set by the loader.
        uint32_t validBytes() const { return m_valid; }
        void setValidBytes(uint32_t count);
        uint64_t offset() const { return m_offset; }
        uint16_t fileId() const { return m_fileId; }
        uint32_t pinCount() const { return m_pins; }
        bool isFrequent() const { return m_frequent; }

    private:
        friend class FileBlockCache;

        Block* m_next = nullptr;
        Block* m_previous = nullptr;
        Block* m_hashNext = nullptr;
        Block* m_hashPrevious = nullptr;
        uint8_t* m_data = nullptr;
        uint64_t m_offset = 0;
        // Written while the block is loaded; its holders read it without the lock, so it
        // shares no word with the list state that other threads change.
        uint16_t m_valid = 0;
        uint16_t m_fileId = noFileId;
        uint32_t m_pins = 0;
        // The chunk that holds the data, or null.
        Chunk* m_chunk = nullptr;
        // Set while the block is in the probation or frequent list and its hash chain.
        bool m_linked = false;
        bool m_frequent = false;
    };

    // Fills a freshly loaded block (data and valid count). Runs under the cache's lock, so
    // it must not allocate without allowing failure; false drops the block.
    class Loader {
    public:
        virtual bool load(Block& block) = 0;

    protected:
        ~Loader() = default;
    };

    // Budget in bytes and hash size for a given amount of free physical memory.
    struct Sizing {
        uint32_t budget;
        uint32_t hashSize;
    };
    static Sizing sizingFor(uint64_t availableBytes);
    // For tests: caches created from now on are sized for this many free bytes instead of
    // the system's figure (0 asks the system again).
    static void setAvailableMemoryForTesting(uint64_t bytes);

    // The cache when it exists; null when it does not and create is false; otherwise a new
    // cache, sized now. A cache created here without a reference lives until a reference
    // taken later is dropped.
    static FileBlockCache* instance(bool create);
    // The cache, created when needed, with one more reference.
    static FileBlockCache* addReference();
    // Drops a reference taken by addReference; the last one destroys the cache.
    void dropReference();

    // What tells one file at a path from another put in its place: its device and inode,
    // size and change times, as the open file reports them.
    struct FileIdentity {
        uint64_t device = 0;
        uint64_t inode = 0;
        uint64_t size = 0;
        int64_t modifiedNs = 0;
        int64_t changedNs = 0;

        bool operator==(const FileIdentity&) const = default;
    };

    // The id of a path (compared exactly as given); a new path gets the next id. Once
    // 65,535 ids are handed out further new paths get noFileId, whose blocks are never
    // cached. A path whose file is replaced (another identity than the one its id was given
    // for) gets a new id, and the blocks of the former file leave the cache: readers of the
    // new file never see blocks of the old one, wherever the replacement came from.
    uint16_t fileId(const String& path, const FileIdentity& identity);
    // The id of a path whose identity is not known (the same unknown identity each time).
    uint16_t fileId(const String& path);

    // The cached block, pinned once more and moved to the front of the frequent list; null
    // when it is not cached.
    Block* findBlock(uint16_t fileId, uint64_t offset);
    // A fresh pinned block filled by the loader, or null when no block can be had (the
    // cache is full of pinned blocks, memory ran out, or the loader failed).
    Block* loadBlock(uint16_t fileId, uint64_t offset, Loader& loader);
    // Drops every block of the file. Pinned blocks leave the cache at once but keep their
    // data for their holders until they are unpinned.
    void forgetFileById(uint16_t fileId);
    // forgetFileById for a path; does nothing when the cache does not exist.
    static void forgetFile(const String& path);
    // Lowers the block's pin count and clears the holder's slot; a null slot is ignored.
    void unpin(Block*& slot);

    uint32_t budget() const { return m_budget; }
    // The hash size of the sizing; the table starts smaller and reaches it as blocks come.
    uint32_t hashSize() const { return m_hashSize; }
    // The buckets the table has now.
    uint32_t bucketCount() const { return m_buckets.size(); }
    uint32_t maximumBlocks() const { return m_maximumBlocks; }

    FileBlockCache(const FileBlockCache&) = delete;
    FileBlockCache& operator=(const FileBlockCache&) = delete;

    struct NameEntry {
        String path;
        FileIdentity identity;
        uint16_t id;
    };

private:
    class Guard;
    // A doubly linked list of blocks, most recently used first.
    struct BlockList {
        Block* first = nullptr;
        Block* last = nullptr;
        uint32_t count = 0;
    };

    explicit FileBlockCache(const Sizing& sizing);
    ~FileBlockCache();
    static FileBlockCache* create();

    // Under the names lock.
    bool findName(const String& path, uint32_t& index) const;

    // All below run under the cache's lock.
    uint32_t bucketOf(uint16_t fileId, uint64_t offset) const;
    Block* lookUp(uint16_t fileId, uint64_t offset) const;
    void pushFront(BlockList& list, Block* block);
    void removeFrom(BlockList& list, Block* block);
    void linkHash(Block* block);
    void unlinkHash(Block* block);
    // Takes the block out of its list and hash chain.
    void detach(Block* block);
    void pushFree(Block* block);
    Block* popFree();
    // A slot of chunk memory for a block without data; false when none can be had.
    bool giveData(Block* block);
    Block* takeNewBlock();
    // Room for one more block record; false when the records are at the maximum or no
    // memory could be had.
    bool makeRecordRoom();
    // Moves the blocks to a table of the sizing's hash size; keeps the table as it is when
    // no memory can be had.
    void widenHash();
    Block* evict();
    static Block* leastRecentUnpinned(const BlockList& list);
    void discard(Block* block);
    // The low-memory handler's work.
    void freeMemory(size_t bytes);

    // Lifetime, under the process-wide instance guard.
    uint32_t m_references = 0;

    const uint32_t m_budget;
    const uint32_t m_hashSize;
    const uint32_t m_maximumBlocks;
    const uint32_t m_probationThreshold;

    // Starts at the smallest sizing's hash size (or below, for a smaller sizing) and grows
    // to m_hashSize once the cache holds a quarter as many blocks as it has buckets, so that
    // a cache that serves a few files never clears megabytes of buckets.
    Vector<Block*> m_buckets;
    // Sorted by path; guarded by m_namesMutex, not by the cache's lock, so that growing it
    // may wait for the heap's recovery without holding the low-memory handler's mutex.
    Vector<NameEntry> m_names;
    Mutex m_namesMutex;
    // The id the next new path or replaced file gets; ids are never reused.
    uint32_t m_nextId = 0;
    // Every block record ever made, at most m_maximumBlocks. Its room grows under the lock,
    // allowing failure: without room the cache makes no new records and recycles.
    Vector<Block*> m_blocks;

    uint32_t m_chunkFill = chunkSize;
    uint32_t m_chunkCount = 0;
    Chunk* m_newestChunk = nullptr;
    BlockList m_frequent;
    BlockList m_probation;
    Block* m_free = nullptr;
    uint32_t m_freeCount = 0;
    bool m_chunkFailed = false;
    uint32_t m_chunkFailureTime = 0;

    // Registered with the memory manager; its mutex is the cache's lock.
    LowMemoryHandler* m_handler = nullptr;
    // Depth of the cache operations running on the thread that holds the lock, so that a
    // low-memory request made from inside one of them does not touch the lists.
    uint32_t m_depth = 0;
};

template <>
struct IsRelocatable<FileBlockCache::NameEntry> : std::true_type {};

}
