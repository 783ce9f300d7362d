#pragma once

#include "services/cache/HashKey.h"

#include "os/core/String.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace cache {

// An on-disk hash table in two files beside a base path: base + "t", the table (bucket
// count, entry count, then offset and count of each bucket's run of entries) and base + "d",
// the entries bucket by bucket. Keys are u32 (8-byte entries) or map points (12-byte
// entries); every value is a u32 (a one-byte code is the same four bytes). Additions and
// removals wait in memory until save writes a whole new pair of files merged with them.
//
// Files are checked when they are opened: a bucket count of 0 or beyond the table, runs
// that leave the entry file, a used bucket with count 0xFFFF or 0, or an entry count that
// disagrees with the entry file make them damaged; open then fails and damaged() is set so
// that the owner deletes them and fetches the data again.
class HashFile {
public:
    enum class KeyKind { u32, point };
    // The most entries in one bucket; 0xFFFF marks an empty bucket.
    static constexpr uint32_t maxBucketEntries = 0xFFFE;

    explicit HashFile(KeyKind kind);
    virtual ~HashFile() = default;

    // Closes what is open, then opens the files of base when both exist and are sound.
    virtual bool open(const os::String& base);
    virtual void close();
    // Closes and forgets every pending change as well.
    virtual void clear();
    // Opens table and entry bytes held in memory (the check of open, without the files).
    bool openBytes(std::vector<uint8_t> table, std::vector<uint8_t> entries);
    bool isOpen() const { return m_open; }
    // The last open found files that are not sound.
    bool damaged() const { return m_damaged; }
    uint32_t bucketCount() const { return m_bucketCount; }
    uint32_t storedCount() const { return m_storedCount; }
    uint32_t entrySize() const { return m_kind == KeyKind::point ? 12 : 8; }

    void add(const HashKey& key, int64_t value);
    void remove(const HashKey& key);
    // The value of the first stored entry with the key; pending changes are not consulted.
    bool find(const HashKey& key, uint32_t& value) const;
    // Every stored entry in file order.
    void forEachStored(const std::function<void(const HashKey&, uint32_t)>& visit) const;
    // Writes base + "t" and base + "d" with the stored entries merged with the pending
    // changes, then empties the pending lists; returns the bytes written. Throws
    // os::IOException when a file cannot be written or a count would not fit its field.
    virtual uint64_t save(const os::String& base);

    // Removes base + "t", "d" and "r".
    static void removeFiles(const os::String& base);

protected:
    struct Entry {
        HashKey key;
        int64_t value;
    };
    // Gives the value to write for an entry that survives a save (a record writer copies
    // the entry's record and answers its new offset).
    using ValueWriter = std::function<uint32_t(int64_t)>;
    uint64_t saveWith(const os::String& base, const ValueWriter& writeValue);
    void markDamaged() { m_damaged = true; }

private:
    bool load(const os::String& base);
    Entry storedEntry(uint32_t index) const;
    void storedBucket(uint32_t bucket, uint32_t& first, uint32_t& count) const;
    std::vector<std::vector<Entry>> mergedBuckets(uint32_t bucketCount) const;

    KeyKind m_kind;
    bool m_open = false;
    bool m_damaged = false;
    uint32_t m_bucketCount = 1;
    uint32_t m_storedCount = 0;
    std::vector<uint8_t> m_table;
    std::vector<uint8_t> m_entries;
    std::vector<Entry> m_additions;
    std::vector<HashKey> m_removals;
};

}
