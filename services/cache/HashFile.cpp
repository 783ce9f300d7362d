/*
 * Keeps a bucketed key-to-u32 table as two byte arrays, checks them when they are opened and
 * answers lookups straight from those bytes. A lookup goes from the key's bucket to that bucket's
 * record in the table, then scans its run of entries. Additions and removals are queued apart from
 * the stored bytes, so lookups do not see them. A save regroups the stored entries, applies the
 * queues, and writes both files anew. It leaves the opened bytes as they were, so the owner must
 * open the base again before lookups or a further save can build on the result.
 */
#include "services/cache/HashFile.h"

#include "services/cache/CacheFileBytes.h"

#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"
#include "os/io/FileSystem.h"

namespace cache {

namespace {

// The largest table or entry file this code opens; the stores hold a few hundred
// thousand entries at most.
constexpr size_t hashFileLimit = size_t(1) << 30;
constexpr uint32_t emptyOffset = 0xFFFFFFFF;
constexpr uint16_t emptyCount = 0xFFFF;
// Far above what the stores need (2 x 10^5 entries take 2^18 buckets), and a bound on the
// memory a save of badly spread keys may take.
constexpr uint64_t maxBuckets = uint64_t(1) << 22;

// Fixed-width fields can be read at any offset this way without casting a byte pointer to a wider
// type.
uint32_t readU32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    os::ByteCursor cursor(bytes.data(), bytes.size());
    cursor.seek(offset);
    return cursor.u32();
}

[[noreturn]] void throwTooLarge(const os::String& base)
{
    throw os::IOException(os::String::concat(u"Hashed file too large: ", base));
}

}

HashFile::HashFile(KeyKind kind)
    : m_kind(kind)
{
}

// Queued changes and the damaged mark survive a close. The bucket count returns to 1, not 0, so
// that bucket selection and the doubling in saveWith still work with no table open.
void HashFile::close()
{
    m_open = false;
    m_bucketCount = 1;
    m_storedCount = 0;
    m_table.clear();
    m_entries.clear();
}

void HashFile::clear()
{
    close();
    m_additions.clear();
    m_removals.clear();
}

bool HashFile::open(const os::String& base)
{
    close();
    m_damaged = false;
    std::vector<uint8_t> table;
    std::vector<uint8_t> entries;
    try {
        // A false from read leaves damaged() false, while an exception sets it, so the owner can
        // tell nothing to open from something unreadable.
        if (!CacheFileBytes::read(os::Path(os::String::concat(base, u't')), hashFileLimit, table) ||
            !CacheFileBytes::read(os::Path(os::String::concat(base, u'd')), hashFileLimit, entries))
            return false;
    } catch (const os::IOException&) {
        m_damaged = true;
        return false;
    }
    return openBytes(std::move(table), std::move(entries));
}

bool HashFile::openBytes(std::vector<uint8_t> table, std::vector<uint8_t> entries)
{
    close();
    // Set before the checks so that each early return reports damage; cleared once everything has
    // passed.
    m_damaged = true;
    os::ByteCursor cursor(table.data(), table.size());
    uint32_t buckets = 0;
    uint32_t stored = 0;
    if (!cursor.tryU32(buckets) || !cursor.tryU32(stored) || buckets == 0)
        return false;
    // The table must be exactly an 8-byte header plus 8 bytes per bucket: 4 buckets need 32 bytes
    // after the header. The product is taken in 64 bits so that a huge bucket count cannot wrap
    // round to a matching size.
    if (uint64_t(buckets) * 8 != cursor.remaining())
        return false;
    if (uint64_t(stored) * entrySize() != entries.size())
        return false;
    uint64_t seen = 0;
    for (uint32_t b = 0; b < buckets; ++b) {
        uint32_t offset = cursor.u32();
        uint16_t count = cursor.u16();
        cursor.skip(2);
        if (offset == emptyOffset && count == emptyCount)
            continue;
        // Runs must start on an entry boundary and end within the entry bytes, because
        // storedBucket and storedEntry later index them without further checks.
        if (count == emptyCount || count == 0 || offset % entrySize() != 0 ||
            uint64_t(offset) + uint64_t(count) * entrySize() > entries.size())
            return false;
        seen += count;
    }
    if (seen != stored)
        return false;
    m_table = std::move(table);
    m_entries = std::move(entries);
    m_bucketCount = buckets;
    m_storedCount = stored;
    m_open = true;
    m_damaged = false;
    return true;
}

void HashFile::add(const HashKey& key, int64_t value)
{
    m_additions.push_back(Entry {key, value});
}

void HashFile::remove(const HashKey& key)
{
    // Each queued removal takes out at most one stored entry with the key, and it does not cancel
    // a queued addition.
    m_removals.push_back(key);
}

// The index must be below the stored count. With point keys entry 3 starts at byte 36. A u32 key
// has no second part in the file, so it reads back as 0.
HashFile::Entry HashFile::storedEntry(uint32_t index) const
{
    os::ByteCursor cursor(m_entries.data(), m_entries.size());
    cursor.seek(size_t(index) * entrySize());
    Entry entry;
    entry.key.first = cursor.u32();
    entry.key.second = m_kind == KeyKind::point ? cursor.u32() : 0;
    entry.value = cursor.u32();
    return entry;
}

// Gives an empty run when nothing is open, which lets find and mergedBuckets treat a closed file
// as an empty table.
void HashFile::storedBucket(uint32_t bucket, uint32_t& first, uint32_t& count) const
{
    first = 0;
    count = 0;
    if (!m_open)
        return;
    size_t record = 8 + size_t(bucket) * 8;
    uint32_t offset = readU32At(m_table, record);
    if (offset == emptyOffset)
        return;
    first = offset / entrySize();
    // The count is the low half of its four bytes, matching the u16 read and two skipped bytes in
    // openBytes.
    count = readU32At(m_table, record + 4) & 0xFFFF;
}

bool HashFile::find(const HashKey& key, uint32_t& value) const
{
    uint32_t first = 0;
    uint32_t count = 0;
    storedBucket(key.bucket(m_bucketCount), first, count);
    for (uint32_t i = 0; i < count; ++i) {
        Entry entry = storedEntry(first + i);
        if (entry.key == key) {
            value = uint32_t(entry.value);
            return true;
        }
    }
    return false;
}

void HashFile::forEachStored(const std::function<void(const HashKey&, uint32_t)>& visit) const
{
    if (!m_open)
        return;
    for (uint32_t i = 0; i < m_storedCount; ++i) {
        Entry entry = storedEntry(i);
        visit(entry.key, uint32_t(entry.value));
    }
}

// Groups the surviving entries by the new bucket count, stored ones first in their old order.
// Removals are matched before additions, so a key both removed and added loses its stored entry
// and gains the added one at the end, whichever was queued first.
std::vector<std::vector<HashFile::Entry>> HashFile::mergedBuckets(uint32_t bucketCount) const
{
    std::vector<std::vector<Entry>> old(bucketCount);
    for (uint32_t b = 0; b < m_bucketCount; ++b) {
        uint32_t first = 0;
        uint32_t count = 0;
        storedBucket(b, first, count);
        for (uint32_t i = 0; i < count; ++i) {
            Entry entry = storedEntry(first + i);
            old[entry.key.bucket(bucketCount)].push_back(entry);
        }
    }
    std::vector<std::vector<size_t>> additions(bucketCount);
    for (size_t i = 0; i < m_additions.size(); ++i)
        additions[m_additions[i].key.bucket(bucketCount)].push_back(i);
    std::vector<std::vector<size_t>> removals(bucketCount);
    for (size_t i = 0; i < m_removals.size(); ++i)
        removals[m_removals[i].bucket(bucketCount)].push_back(i);

    // Each queued change is used once. With 5 stored as 1 and additions of 2 and 3 for key 5, the
    // first replaces the stored value and the second is appended, so a later find gives 2.
    std::vector<bool> additionUsed(m_additions.size());
    std::vector<bool> removalUsed(m_removals.size());
    std::vector<std::vector<Entry>> merged(bucketCount);
    for (uint32_t b = 0; b < bucketCount; ++b) {
        for (Entry entry : old[b]) {
            bool dropped = false;
            for (size_t r : removals[b]) {
                if (!removalUsed[r] && m_removals[r] == entry.key) {
                    removalUsed[r] = true;
                    dropped = true;
                    break;
                }
            }
            if (dropped)
                continue;
            for (size_t a : additions[b]) {
                if (!additionUsed[a] && m_additions[a].key == entry.key) {
                    additionUsed[a] = true;
                    entry.value = m_additions[a].value;
                    break;
                }
            }
            merged[b].push_back(entry);
        }
        for (size_t a : additions[b]) {
            if (!additionUsed[a])
                merged[b].push_back(m_additions[a]);
        }
    }
    return merged;
}

uint64_t HashFile::save(const os::String& base)
{
    // Values are cut to their low 32 bits.
    return saveWith(base, [](int64_t value) { return uint32_t(value); });
}

uint64_t HashFile::saveWith(const os::String& base, const ValueWriter& writeValue)
{
    // Sizes the table from the queued additions alone, leaving about one bucket in sixteen spare,
    // and never shrinks it: 100 additions give 106, which from 1 bucket doubles up to 128.
    uint64_t wanted = uint64_t(m_additions.size()) * 16 / 15;
    uint64_t buckets = m_bucketCount;
    while (buckets < wanted)
        buckets *= 2;
    std::vector<std::vector<Entry>> merged;
    for (;;) {
        if (buckets > maxBuckets)
            throwTooLarge(base);
        merged = mergedBuckets(uint32_t(buckets));
        const std::vector<Entry>* crowded = nullptr;
        for (const std::vector<Entry>& bucket : merged) {
            if (bucket.size() > maxBucketEntries)
                crowded = &bucket;
        }
        if (!crowded)
            break;
        // A bucket would overflow its u16 count: spread the keys over twice the buckets,
        // unless they all hash alike, which no bucket count would part.
        uint32_t sum = crowded->front().key.first + crowded->front().key.second;
        bool alike = true;
        for (const Entry& entry : *crowded)
            alike = alike && entry.key.first + entry.key.second == sum;
        if (alike)
            throwTooLarge(base);
        buckets *= 2;
    }

    std::vector<uint8_t> table;
    std::vector<uint8_t> entries;
    table.reserve(8 + size_t(buckets) * 8);
    CacheFileBytes::appendU32(table, uint32_t(buckets));
    // Holds the place of the entry count, which is filled in at bytes 4 to 7 once the total is
    // known.
    CacheFileBytes::appendU32(table, uint32_t(buckets));
    uint64_t total = 0;
    for (const std::vector<Entry>& bucket : merged) {
        if (bucket.empty()) {
            CacheFileBytes::appendU32(table, emptyOffset);
            CacheFileBytes::appendU32(table, emptyCount);
            continue;
        }
        // Keeps offsets within u32. As the bucket is not empty, its start also stays below the
        // empty mark.
        if (entries.size() + bucket.size() * entrySize() > 0xFFFFFFFFull)
            throwTooLarge(base);
        CacheFileBytes::appendU32(table, uint32_t(entries.size()));
        CacheFileBytes::appendU32(table, uint32_t(bucket.size()));
        for (const Entry& entry : bucket) {
            CacheFileBytes::appendU32(entries, entry.key.first);
            if (m_kind == KeyKind::point)
                CacheFileBytes::appendU32(entries, entry.key.second);
            // Called once per surviving entry, in file order and after the bucket count is
            // settled, so a writer that copies records does not repeat work when the table is
            // doubled.
            CacheFileBytes::appendU32(entries, writeValue(entry.value));
        }
        total += bucket.size();
    }
    table[4] = uint8_t(total);
    table[5] = uint8_t(total >> 8);
    table[6] = uint8_t(total >> 16);
    table[7] = uint8_t(total >> 24);
    CacheFileBytes::write(os::Path(os::String::concat(base, u't')), table);
    CacheFileBytes::write(os::Path(os::String::concat(base, u'd')), entries);
    // Reached when both writes have succeeded; an exception before this keeps the queued changes
    // for another save.
    m_additions.clear();
    m_removals.clear();
    return table.size() + entries.size();
}

// Also removes the "r" file, which saveWith does not write itself.
void HashFile::removeFiles(const os::String& base)
{
    for (os::Char letter : {u't', u'd', u'r'})
        os::FileSystem::remove(os::Path(os::String::concat(base, letter)), false);
}

}
