/*
 * Collects named map entries from record batches and finished indexes, then merges them into one
 * bit-packed search index section. Adding a source gathers its characters, trigrams, types,
 * languages and value ranges, at once or, for deferred batches, when build starts; these fix the
 * tables and field widths before the first bit is written. Build opens the sources and hands them
 * to a Writer, which merges them by first trigram into a trie, numbering entries as it reaches
 * them and writing children before parents. Large builds move postings and labels to a temporary
 * file during the merge. Sources marked older join only where a newer source has the same first
 * trigram; their other names end up in m_carriedOver. A builder can be built once, and later
 * additions are refused or ignored.
 */
#include "search/SearchIndexBuilder.h"

#include "map/MapFormatException.h"
#include "os/core/FastMath.h"
#include "os/core/Heap.h"
#include "os/core/Utility.h"
#include "os/io/BitWriter.h"
#include "os/io/CachedFile.h"
#include "os/io/DataWriter.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/io/StreamSource.h"
#include "os/io/SwapStream.h"
#include "os/io/TempFile.h"
#include "os/sys/Progress.h"
#include "search/IndexBuilder.h"
#include "search/IndexCursors.h"
#include "search/SearchIndexReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <unordered_set>

namespace {

constexpr uint64_t memoryFloor = 33554432;
constexpr uint32_t nodeStreamMemory = 32768;
constexpr uint32_t nodeCopyBlock = 16384;

// Gives the field width used for values up to v. The cast to 32 bits would cut a larger value and
// yield too small a width, so anything above 0xFFFFFFFF is answered with 33 first.
uint32_t bitLength(uint64_t v) { return v > 0xFFFFFFFFu ? 33 : os::highestBit(uint32_t(v)); }

// Packs three UTF-16 units into 48 bits with the first unit highest, so numeric order of keys is
// the unit-by-unit order of the trigrams. "ABC" becomes 0x004100420043. Writer::run unpacks the
// key with the same shifts when it writes the trigram table.
uint64_t trigramKey(const char16_t* c) { return uint64_t(c[0]) << 32 | uint64_t(c[1]) << 16 | uint64_t(c[2]); }

// Adds the values of more to into, which must already be sorted and free of duplicates and stays
// so; more may come in any order. Merging {3, 2, 2} into {1, 3} gives {1, 2, 3}. The binary
// searches in the Writer rely on this order.
template <typename T>
void mergeSorted(std::vector<T>& into, std::vector<T> more)
{
    std::sort(more.begin(), more.end());
    more.erase(std::unique(more.begin(), more.end()), more.end());
    std::vector<T> merged;
    merged.reserve(into.size() + more.size());
    std::set_union(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(merged));
    into.swap(merged);
}

// True when the character at i is no separator and stands first or right after a separator. An
// index past the end answers false.
bool startsWord(const std::u16string& name, size_t i)
{
    if (i >= name.size() || os::isWordSeparator(name[i]))
        return false;
    return i == 0 || os::isWordSeparator(name[i - 1]);
}

// Writes the value low byte first whatever the byte order of the machine, so 0x01020304 goes out
// as 04 03 02 01. wordAt reads it back the same way.
void putWord(os::OutputStream& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.write(b, 4);
}

uint32_t wordAt(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Fills with zero bytes up to the next multiple of four of the stream position: at 13 it writes
// three, at 16 none.
void padTo4(os::OutputStream& out)
{
    while (out.position() % 4 != 0)
        out.writeByte(0);
}

}

// One added source waiting for build. Records are held only by the memory kind; the chunk and
// index kinds keep a position in the scratch stream instead, and mapIndex matters only for an
// index. When collected is false, build must gather the source's tables before the Writer sets any
// width.
struct SearchIndexBuilder::Source {
    enum Kind { memory, chunk, index } kind = memory;
    std::vector<NameTableRecord> records;
    uint64_t position = 0;
    uint16_t mapIndex = 0;
    bool collected = false;
    bool older = false;
    uint64_t count = 0;
};

IndexEntrySink::~IndexEntrySink() = default;

SearchIndexBuilder::SearchIndexBuilder(uint32_t extraMaximum)
    : m_extraMaximum(extraMaximum)
{
}

SearchIndexBuilder::~SearchIndexBuilder() = default;

// Adds one batch to the tables and maxima. Names must already be cut to their final length, as
// addSorted does, or the tables would hold trigrams that no stored name contains. The maxima are
// kept as values here and become bit widths in Writer::run.
void SearchIndexBuilder::collect(const std::vector<NameTableRecord>& batch)
{
    // Each character, trigram and first trigram of the batch once.
    std::vector<bool> seen(0x10000, false);
    std::vector<char16_t> characters;
    std::unordered_set<uint64_t> distinctTrigrams;
    std::unordered_set<uint64_t> distinctRoots;
    std::vector<uint32_t> types;
    std::vector<uint16_t> languages;
    for (const NameTableRecord& r : batch) {
        for (char16_t c : r.name) {
            if (!seen[c]) {
                seen[c] = true;
                characters.push_back(c);
            }
        }
        // Written as i + 2 < size so that names shorter than three characters give no trigram and
        // the unsigned size is never reduced below zero.
        for (size_t i = 0; i + 2 < r.name.size(); ++i)
            distinctTrigrams.insert(trigramKey(r.name.data() + i));
        // The first trigram of a name is the group it is merged under, so these keys bound the
        // number of roots that run checks against 65,535.
        if (r.name.size() >= 3)
            distinctRoots.insert(trigramKey(r.name.data()));
        m_maxId = std::max(m_maxId, r.objectId);
        m_maxX = std::max({m_maxX, r.x, r.x1, r.x2});
        m_maxY = std::max({m_maxY, r.y, r.y1, r.y2});
        m_maxClass = std::max(m_maxClass, r.typeClass & 0xFF);
        // Class in the top byte and type in the lower 24 bits: class 2 with type 5 is 0x02000005.
        // takeEntry, writeEntry and rebuildEntryTables build the same value, and all four must
        // agree or the lookups miss.
        types.push_back((r.typeClass & 0xFF) << 24 | (r.type & 0xFFFFFF));
        languages.push_back(r.language);
    }
    mergeSorted(m_alphabet, std::move(characters));
    mergeSorted(m_trigramKeys, std::vector<uint64_t>(distinctTrigrams.begin(), distinctTrigrams.end()));
    mergeSorted(m_rootKeys, std::vector<uint64_t>(distinctRoots.begin(), distinctRoots.end()));
    mergeSorted(m_types, std::move(types));
    mergeSorted(m_languages, std::move(languages));
}

// Takes the tables of a finished index without walking its entries. Maxima of ids and coordinates
// are not at hand, only the bit widths the index was written with, so those widths are kept apart
// and compared with the widths of the batches in Writer::run.
void SearchIndexBuilder::collectIndex(SearchIndexReader& index)
{
    mergeSorted(m_alphabet, index.alphabet());
    std::vector<uint64_t> trigrams;
    char16_t c[3];
    for (uint32_t t = 0; t < index.trigramCount() && index.readTrigram(t, c); ++t)
        trigrams.push_back(trigramKey(c));
    mergeSorted(m_trigramKeys, std::move(trigrams));
    std::vector<SearchIndexRoot> roots;
    index.readRoots(roots);
    std::vector<uint64_t> rootKeys;
    for (const SearchIndexRoot& root : roots) {
        if (index.readTrigram(root.trigram, c))
            rootKeys.push_back(trigramKey(c));
    }
    mergeSorted(m_rootKeys, std::move(rootKeys));
    mergeSorted(m_types, index.types());
    std::vector<uint16_t> languages = index.languages();
    // An index without a language table still adds one value, 0xFFFF, so the merged table is not
    // left empty by it.
    if (languages.empty())
        languages.push_back(0xFFFF);
    mergeSorted(m_languages, std::move(languages));
    uint32_t x = 0;
    uint32_t y = 0;
    index.coordinateWidths(x, y);
    m_absorbedXWidth = std::max(m_absorbedXWidth, x);
    m_absorbedYWidth = std::max(m_absorbedYWidth, y);
    for (uint32_t v : index.types())
        m_maxClass = std::max(m_maxClass, v >> 24);
    m_absorbedIdWidth = std::max(m_absorbedIdWidth, index.idWidth());
    index.closeStreams();
}

// Common path of the three batch methods. It filters and sorts the records, then queues them in
// memory or on the scratch stream. After build it does nothing, and a batch with no usable name
// leaves no source behind.
void SearchIndexBuilder::addSorted(
    std::vector<NameTableRecord> batch, os::OutputStream* scratch, bool collectNow, bool older)
{
    if (m_built)
        return;
    std::vector<NameTableRecord> kept;
    kept.reserve(batch.size());
    for (NameTableRecord& r : batch) {
        // Groups are keyed by the first three characters, so a shorter name has no group and is
        // dropped. A longer name than the limit is cut rather than dropped.
        if (r.name.size() < 3)
            continue;
        if (r.name.size() > NameTableRecord::maxNameLength)
            r.name.resize(NameTableRecord::maxNameLength);
        kept.push_back(std::move(r));
    }
    if (kept.empty())
        return;
    // The merge reads every source in name order. The stable sort keeps records that compare equal
    // in the order of the batch.
    std::stable_sort(kept.begin(), kept.end(), nameOrderBefore);
    auto source = std::make_unique<Source>();
    source->count = kept.size();
    source->older = older;
    m_hasOlder = m_hasOlder || older;
    // Without collectNow the tables are filled in build instead, which reads the records once more
    // if they went to the scratch stream.
    if (collectNow) {
        collect(kept);
        source->collected = true;
        m_collected = true;
    }
    // A batch goes to the scratch stream when the caller gave one and either asks for that through
    // m_batchesOnFile or the smaller of free physical and virtual memory is below 32 MiB. Without
    // a scratch stream it stays in memory regardless.
    const bool onFile = scratch != nullptr &&
        (m_batchesOnFile || std::min(os::availablePhysicalMemory(), os::availableVirtualMemory()) < memoryFloor);
    if (onFile) {
        source->kind = Source::chunk;
        // The position is all that is kept of the batch, so build needs a scratch reader over the
        // same stream. The padding keeps the next item written there on a multiple of four.
        source->position = namechunk::write(*scratch, kept);
        padTo4(*scratch);
    } else {
        source->records = std::move(kept);
    }
    m_entryTotal += source->count;
    m_sources.push_back(std::move(source));
}

void SearchIndexBuilder::addBatch(std::vector<NameTableRecord> batch, os::OutputStream* scratch)
{
    addSorted(std::move(batch), scratch, true, false);
}

void SearchIndexBuilder::addBatchDeferred(std::vector<NameTableRecord> batch, os::OutputStream* scratch)
{
    addSorted(std::move(batch), scratch, false, false);
}

// Older records are collected like the others, although only part of them may reach the index.
// rebuildEntryTables later narrows the types, languages and entry widths to what was really taken.
void SearchIndexBuilder::addOlderBatch(std::vector<NameTableRecord> batch, os::OutputStream* scratch)
{
    addSorted(std::move(batch), scratch, true, true);
}

bool SearchIndexBuilder::addOlderIndex(
    const os::StreamSource& file, uint64_t offset, uint16_t mapIndex, os::OutputStream& scratch)
{
    return absorb(file, offset, mapIndex, scratch, true);
}

// Shared by the index methods. An index that cannot be opened, or that has no characters, trigrams
// or entries, is refused before anything of the builder changes. Otherwise its tables are merged
// and its bytes copied to scratch, so build reopens the copy and not the given file.
bool SearchIndexBuilder::absorb(
    const os::StreamSource& file, uint64_t offset, uint16_t mapIndex, os::OutputStream& scratch, bool older)
{
    if (m_built)
        return false;
    os::OwnedPtr<SearchIndexReader> index(SearchIndexReader::create(file, offset, m_extraMaximum));
    if (!index || index->alphabet().empty() || index->trigramCount() == 0 || index->entryCount() == 0)
        return false;
    collectIndex(*index);
    m_collected = true;
    auto source = std::make_unique<Source>();
    source->kind = Source::index;
    source->older = older;
    m_hasOlder = m_hasOlder || older;
    source->mapIndex = mapIndex;
    source->count = index->entryCount();
    source->collected = true;
    source->position = index->copyTo(scratch);
    padTo4(scratch);
    m_entryTotal += source->count;
    m_sources.push_back(std::move(source));
    return true;
}

bool SearchIndexBuilder::addIndex(
    const os::StreamSource& file, uint64_t offset, uint16_t mapIndex, os::OutputStream& scratch)
{
    // Each pair of offset and map index is accepted once. The pair is recorded only after absorb
    // succeeds, so a refused index can be offered again. addIndexUnchecked neither consults nor
    // fills this set.
    if (m_addedIndexes.count({offset, mapIndex}) != 0)
        return false;
    if (!absorb(file, offset, mapIndex, scratch, false))
        return false;
    m_addedIndexes.insert({offset, mapIndex});
    return true;
}

bool SearchIndexBuilder::addIndexUnchecked(
    const os::StreamSource& file, uint64_t offset, uint16_t mapIndex, os::OutputStream& scratch)
{
    return absorb(file, offset, mapIndex, scratch, false);
}

// One build: the merge over the open sources and the writing of every part.
class SearchIndexBuilder::Writer {
public:
    // One place where a trigram ends in the trie. Position 0 is the node's own character and
    // position k its k-th label character. firstEntry serves only to order the list by entry
    // number; writePostings does not store it.
    struct Posting {
        uint32_t node;
        uint32_t position;
        uint32_t firstEntry;
        bool operator<(const Posting& o) const
        {
            if (firstEntry != o.firstEntry)
                return firstEntry < o.firstEntry;
            if (node != o.node)
                return node < o.node;
            return position < o.position;
        }
    };
    // One collected trigram and its postings. number is -1 until the merge posts the trigram, then
    // 0 as a mere mark, and after the merge its final number. total also counts postings moved to
    // the scratch file, and lastChunk is the offset of the newest moved chunk, with 0 for none.
    struct Trigram {
        uint64_t key;
        std::vector<Posting> postings;
        uint32_t total = 0;
        uint32_t lastChunk = 0;
        int64_t number = -1;
    };
    // Holds the entry range of a node that has label characters, because the node's own record
    // gives up those fields to name the label.
    struct Label {
        uint32_t firstEntry;
        uint32_t entryCount;
        std::vector<uint16_t> characters;
    };
    // Labels moved to the scratch file: their blocks (as the labels part stores them) and
    // then one 32-bit block position within the blocks per label.
    struct LabelChunk {
        uint32_t blocks = 0;
        uint32_t size = 0;
        uint32_t count = 0;
    };
    // A merged node that has no number yet. Numbers are given by writeRun once all siblings are
    // complete, so postings wait here as pairs of trigram slot and position. firstChild is -1 for
    // a node without children.
    struct Pending {
        uint32_t character = 0;
        uint32_t firstEntry = 0;
        uint32_t entryCount = 0;
        std::vector<uint16_t> label;
        int64_t firstChild = -1;
        std::vector<std::pair<uint32_t, uint32_t>> postings;
        // With a node type table: the type indexes below the node and their stored list.
        std::vector<uint32_t> types;
        PatternIndexBuilder::TypeList typeList;
    };

    Writer(SearchIndexBuilder& b, uint8_t flags, os::OutputStream& out, const os::Path& folder,
        std::vector<SearchEntry>* entryCopy)
        : m_b(b)
        , m_flags(flags)
        , m_out(out)
        , m_folder(folder)
        , m_entryCopy(entryCopy)
    {
    }

    uint64_t run(std::vector<os::OwnedPtr<IndexSource>>& sources, std::vector<os::OwnedPtr<IndexSource>>& older);

private:
    // Position of the character in the sorted alphabet: in {A, B, D}, D is 2. A character that was
    // never collected means a source disagrees with its own tables, and the build stops.
    uint32_t alphabetIndex(char16_t c) const
    {
        const auto it = std::lower_bound(m_b.m_alphabet.begin(), m_b.m_alphabet.end(), c);
        if (it == m_b.m_alphabet.end() || *it != c)
            throw MapFormatException();
        return uint32_t(it - m_b.m_alphabet.begin());
    }
    // Answers the slot in m_trigrams, which covers every collected trigram. It is not the stored
    // number, since trigrams without postings are left out of the numbering later.
    uint32_t trigramOf(const char16_t* c)
    {
        const auto it = m_trigramIndex.find(trigramKey(c));
        if (it == m_trigramIndex.end())
            throw MapFormatException();
        return it->second;
    }
    // Numbers the entry, writing it at once or, in an update build, gathering it; answers
    // its type index.
    uint32_t takeEntry(const SearchEntry& e);
    void writeEntry(const SearchEntry& e);
    void carryOver(NameCursor& cursor);
    void carryOverGroupsBefore(std::vector<os::OwnedPtr<IndexSource>>& older, const char16_t* key);
    void rebuildEntryTables();
    Pending mergeNode(std::vector<os::OwnedPtr<NameCursor>>& cursors, std::u16string& prefix);
    void writeRun(std::vector<Pending>& run);
    void spillPostings(bool force);
    void spillLabels(bool force);
    void writeLabelBlock(os::OutputStream& out, const Label& l);
    std::vector<Posting> gather(Trigram& t);
    void writePostings(uint64_t& dataStart, uint64_t& directory);
    void writeLabels(uint64_t& directory);

    SearchIndexBuilder& m_b;
    uint8_t m_flags;
    os::OutputStream& m_out;
    os::Path m_folder;
    std::vector<SearchEntry>* m_entryCopy;
    // Set for a build with a sink or with older sources. Entries then wait in m_gathered until the
    // merge is over, while a plain build writes each one as it is numbered.
    bool m_update = false;
    std::vector<SearchEntry> m_gathered;

    std::vector<Trigram> m_trigrams;
    std::unordered_map<uint64_t, uint32_t> m_trigramIndex;
    std::vector<Label> m_labels;
    std::vector<LabelChunk> m_labelChunks;
    // Count of labels already in the scratch file. Added to the index in m_labels it gives a
    // label's final number, so numbering goes on unbroken after a spill.
    uint32_t m_spilledLabels = 0;
    // Pairs of trigram slot and root node number, in trigram order because the groups are merged
    // in that order.
    std::vector<std::pair<uint32_t, uint32_t>> m_roots;
    os::OwnedPtr<os::BitWriter> m_entries;
    // Nodes and entries are produced side by side, but the output is written front to back.
    // Entries go straight to the output, and nodes wait in this stream until the type part is
    // done.
    os::OwnedPtr<os::SwapStream> m_nodeStream;
    os::OwnedPtr<os::BitWriter> m_nodes;
    os::OwnedPtr<os::TempFile> m_scratch;
    // Null when the build is small enough for memory; both spill methods then do nothing.
    os::OutputStream* m_scratchOut = nullptr;
    // Postings added since the last spill. Short lists that a spill leaves in memory are no longer
    // counted.
    uint32_t m_pending = 0;
    uint32_t m_nodeCount = 0;
    uint32_t m_nextEntry = 0;
    uint64_t m_entryLimit = 0;

    uint32_t m_idWidth = 0;
    uint32_t m_xWidth = 0;
    uint32_t m_yWidth = 0;
    uint32_t m_typeIndexWidth = 0;
    uint32_t m_languageIndexWidth = 0;
    uint32_t m_extraWidth = 0;
    uint32_t m_classWidth = 0;
    uint32_t m_characterWidth = 0;
    uint32_t m_firstEntryWidth = 0;
    uint32_t m_countWidth = 0;
    uint32_t m_linkWidth = 0;
};

uint32_t SearchIndexBuilder::Writer::takeEntry(const SearchEntry& e)
{
    // The count field widths and the limits in run rest on the announced total, so a source that
    // delivers more entries than it claimed ends the build.
    if (m_nextEntry >= m_entryLimit)
        throw MapFormatException();
    ++m_nextEntry;
    if (m_update)
        m_gathered.push_back(e);
    else
        writeEntry(e);
    const uint32_t typeValue = (e.typeClass & 0xFF) << 24 | (e.type & 0xFFFFFF);
    // The index refers to the table as collected. It is handed to the node type lists, and
    // writeEntry searches again because the table may have been rebuilt by then.
    return uint32_t(std::lower_bound(m_b.m_types.begin(), m_b.m_types.end(), typeValue) - m_b.m_types.begin());
}

// Writes one entry as fixed-width fields without padding, so every entry takes the same number of
// bits for a given set of flags. All widths must therefore be final before the first entry is
// written. The flag bit is stored only together with a point.
void SearchIndexBuilder::Writer::writeEntry(const SearchEntry& e)
{
    os::BitWriter& w = *m_entries;
    w.write(m_idWidth, e.objectId);
    if (m_flags & withPoint) {
        w.write(m_xWidth, e.x);
        w.write(m_yWidth, e.y);
        if (m_flags & withFlagBit)
            w.write(1, e.flag & 1);
    }
    if (m_flags & withRectangle) {
        w.write(m_xWidth, e.x1);
        w.write(m_yWidth, e.y1);
        w.write(m_xWidth, e.x2);
        w.write(m_yWidth, e.y2);
    }
    const uint32_t typeValue = (e.typeClass & 0xFF) << 24 | (e.type & 0xFFFFFF);
    const auto t = std::lower_bound(m_b.m_types.begin(), m_b.m_types.end(), typeValue);
    w.write(m_typeIndexWidth, uint32_t(t - m_b.m_types.begin()));
    const auto l = std::lower_bound(m_b.m_languages.begin(), m_b.m_languages.end(), e.language);
    w.write(m_languageIndexWidth, uint32_t(l - m_b.m_languages.begin()));
    // Capped to the largest value the field is sized for: with a maximum of 3, map index 7 is
    // stored as 3. The copy for the caller keeps the uncapped value.
    w.write(m_extraWidth, std::min<uint32_t>(e.mapIndex, m_b.m_extraMaximum));
    if (m_entryCopy)
        m_entryCopy->push_back(e);
}

// Lists every record below the cursor with its whole name, depth first as the trie orders
// them.
void SearchIndexBuilder::Writer::carryOver(NameCursor& cursor)
{
    std::vector<SearchEntry> ending;
    // The name is asked for only when entries end here. It is copied as a terminated string, hence
    // the one extra unit in the buffer.
    if (cursor.collectEnding(ending) != 0) {
        char16_t name[NameTableRecord::maxNameLength + 1];
        cursor.copyName(name, NameTableRecord::maxNameLength + 1);
        for (const SearchEntry& e : ending) {
            NameTableRecord r;
            static_cast<SearchEntry&>(r) = e;
            r.name = name;
            m_b.m_carriedOver.push_back(std::move(r));
        }
    }
    os::OwnedPtr<NameCursor> walk = cursor.clone();
    if (!walk->down())
        return;
    char16_t last = walk->character();
    // The recursion works on a clone, so the walk along the siblings keeps its place. Entries
    // ending at a node come before those of its children.
    carryOver(*walk->clone());
    while (walk->nextSibling()) {
        // Neighbouring siblings with the same character are visited once, through the first of
        // them, as mergeNode does too.
        if (walk->character() == last)
            continue;
        last = walk->character();
        carryOver(*walk->clone());
    }
}

// Carries over, in trigram order, every older group whose key is below the key (every
// group left when the key is null).
void SearchIndexBuilder::Writer::carryOverGroupsBefore(
    std::vector<os::OwnedPtr<IndexSource>>& older, const char16_t* key)
{
    // Each pass picks the smallest key among the older sources and empties that group from all of
    // them. With groups abc, abd and abf left and the key abf, the first two are carried over and
    // abf stays for the merge to join.
    while (true) {
        const char16_t* smallest = nullptr;
        for (auto& s : older) {
            if (!s->atEnd() && (!smallest || compareTrigrams(s->key(), smallest) < 0))
                smallest = s->key();
        }
        if (!smallest || (key && compareTrigrams(smallest, key) >= 0))
            return;
        // Copied because smallest points into one of the sources, and the loop below moves those
        // sources on while still comparing.
        const std::u16string group(smallest, 3);
        for (auto& s : older) {
            if (s->atEnd() || compareTrigrams(s->key(), group.data()) != 0)
                continue;
            os::OwnedPtr<NameCursor> c = s->createCursor(true);
            if (c)
                carryOver(*c);
            // Called even when no cursor was created; otherwise the same group would be found
            // again and the outer loop would not end.
            s->nextGroup();
        }
    }
}

// With older sources the section's types, languages and entry widths are those of the
// entries it holds, not of everything collected.
void SearchIndexBuilder::Writer::rebuildEntryTables()
{
    // Only what is written after the merge can still change. The alphabet is already in the output
    // and the node records already use their widths, so those are left alone. The largest x and y
    // start at 1, so their widths never come from a zero maximum.
    SearchIndexBuilder& b = m_b;
    uint32_t maxId = 0;
    uint32_t maxX = 1;
    uint32_t maxY = 1;
    uint32_t maxClass = 0;
    std::vector<uint32_t> types;
    std::vector<uint16_t> languages;
    for (const SearchEntry& e : m_gathered) {
        maxId = std::max(maxId, e.objectId);
        maxX = std::max({maxX, e.x, e.x1, e.x2});
        maxY = std::max({maxY, e.y, e.y1, e.y2});
        maxClass = std::max(maxClass, e.typeClass & 0xFF);
        types.push_back((e.typeClass & 0xFF) << 24 | (e.type & 0xFFFFFF));
        languages.push_back(e.language);
    }
    b.m_types.clear();
    b.m_languages.clear();
    mergeSorted(b.m_types, std::move(types));
    mergeSorted(b.m_languages, std::move(languages));
    m_idWidth = bitLength(maxId);
    m_xWidth = bitLength(maxX);
    m_yWidth = bitLength(maxY);
    m_classWidth = bitLength(maxClass);
    m_typeIndexWidth = bitLength(b.m_types.size());
    m_languageIndexWidth = bitLength(b.m_languages.size());
}

// Merges the nodes that all cursors stand on, for the name so far in prefix, and takes over the
// cursors. Subtrees are written before the node itself is returned unnumbered. For the names Main
// and Mainz the root starts at "Mai" and, if the label limit allows, takes n as label because
// nothing ends before it. One entry ends at "Main", z becomes node 0, and the root is numbered 1
// by the caller with a link of 1.
SearchIndexBuilder::Writer::Pending SearchIndexBuilder::Writer::mergeNode(
    std::vector<os::OwnedPtr<NameCursor>>& start, std::u16string& prefix)
{
    const size_t top = prefix.size();
    Pending node;
    node.character = alphabetIndex(prefix.back());
    node.firstEntry = m_nextEntry;
    std::vector<os::OwnedPtr<NameCursor>> cursors = std::move(start);
    // A cursor at each child, by character after a stable sort: for each character the
    // cursors in the order they were reached.
    std::vector<std::pair<char16_t, os::OwnedPtr<NameCursor>>> children;
    const auto byCharacter = [](const auto& a, const auto& b) { return a.first < b.first; };
    size_t distinct = 0;
    std::vector<SearchEntry> ending;
    for (uint32_t chain = 0;; ++chain) {
        // The trigram ending here, posted where it begins a word (always at a root), also
        // where it ends on a label character.
        const size_t end = prefix.size() - 1;
        // The trigram starts at end - 2. In "Old Mill", with the space as separator, "Mil" ends at
        // 6 and starts a word at 4, so it is posted; "ld " starts inside a word and is not. The
        // test for 2 also posts names that begin with a separator.
        const bool posted = end == 2 || startsWord(prefix, end - 2);
        if (posted) {
            const uint32_t trigram = trigramOf(prefix.data() + end - 2);
            // Only marks the trigram as used. Its real number is given in run after the merge,
            // when all used trigrams are known.
            m_trigrams[trigram].number = 0;
            node.postings.push_back({trigram, chain});
        }

        ending.clear();
        children.clear();
        for (os::OwnedPtr<NameCursor>& c : cursors) {
            // Must come before the cursor steps down, since the same cursor then leaves this node
            // to walk its children.
            c->collectEnding(ending);
            // The node's own cursor walks its children: it is not read again.
            NameCursor& walk = *c;
            if (!walk.down())
                continue;
            char16_t last = walk.character();
            children.emplace_back(last, walk.clone());
            while (walk.nextSibling()) {
                if (walk.character() == last)
                    continue;
                last = walk.character();
                children.emplace_back(last, walk.clone());
            }
        }
        // Stability keeps, for equal characters, the order of the sources. Cursors of new sources
        // come first in the list, so entries that share a name are numbered new before older.
        std::stable_sort(children.begin(), children.end(), byCharacter);
        distinct = 0;
        for (size_t i = 0; i < children.size(); ++i)
            distinct += i == 0 || children[i].first != children[i - 1].first;
        // The sink is called before the entries are numbered, and gets the name only if it asks
        // for it.
        if (m_b.m_sink && !ending.empty())
            m_b.m_sink->onEntries(ending, m_b.m_sink->wantsName() ? &prefix : nullptr);
        // Entries ending at the node are numbered ahead of all entries below it, so the node and
        // its subtree cover one unbroken range.
        for (const SearchEntry& e : ending) {
            const uint32_t type = takeEntry(e);
            if (m_b.m_nodeTypes)
                node.types.push_back(type);
        }
        // A single following character joins this node's label instead of becoming a child. That
        // is possible only if no entry ends here, because a labelled node has just one entry
        // range, which holds for its last label character. The label limit keeps position and
        // label length within their 4-bit fields.
        const bool fold = ending.empty() && distinct == 1 && chain + 1 < maxLabelLength &&
            prefix.size() < NameTableRecord::maxNameLength;
        if (!fold)
            break;
        const char16_t only = children.front().first;
        prefix.push_back(only);
        node.label.push_back(uint16_t(alphabetIndex(only)));
        cursors.clear();
        for (auto& child : children)
            cursors.push_back(std::move(child.second));
    }
    std::vector<Pending> run;
    // Each distinct character becomes one child. The recursion writes everything below that child,
    // but the child itself stays in run until its siblings are done, so that siblings get
    // consecutive numbers.
    for (size_t at = 0; at < children.size();) {
        const char16_t character = children[at].first;
        std::vector<os::OwnedPtr<NameCursor>> group;
        for (; at < children.size() && children[at].first == character; ++at)
            group.push_back(std::move(children[at].second));
        prefix.push_back(character);
        run.push_back(mergeNode(group, prefix));
        prefix.pop_back();
    }
    if (!run.empty()) {
        // Read before writeRun advances the counter, so it is the number of the first sibling. All
        // deeper nodes have been written by now and have lower numbers.
        node.firstChild = m_nodeCount;
        writeRun(run);
    }
    // The counter has moved over the node's own entries and those of all its descendants, so the
    // count spans the whole subtree.
    node.entryCount = m_nextEntry - node.firstEntry;
    // The node's type list is the union of its own types and those of its children, sorted and
    // without duplicates. Children are closed in the recursion, hence before their parent.
    if (m_b.m_nodeTypes) {
        for (const Pending& child : run)
            node.types.insert(node.types.end(), child.types.begin(), child.types.end());
        std::sort(node.types.begin(), node.types.end());
        node.types.erase(std::unique(node.types.begin(), node.types.end()), node.types.end());
        node.typeList = m_b.m_nodeTypes->closeNode(node.firstEntry, node.entryCount, node.types);
    }
    // Removes the label characters added above; the caller removes the node's own character.
    prefix.resize(top);
    return node;
}

// Numbers and writes one complete group of siblings. The records carry no count of siblings; the
// last one is marked by its final bit, so nothing else may be written to the node stream between
// them.
void SearchIndexBuilder::Writer::writeRun(std::vector<Pending>& run)
{
    for (size_t i = 0; i < run.size(); ++i) {
        Pending& p = run[i];
        const uint32_t number = m_nodeCount++;
        uint32_t first = p.firstEntry;
        uint32_t count = p.entryCount;
        // For a labelled node the first field takes the label number and the count is stored as 0;
        // the real entry range moves to the label. The range in p stays intact for the postings
        // below.
        if (!p.label.empty()) {
            first = m_spilledLabels + uint32_t(m_labels.size());
            count = 0;
            m_labels.push_back({p.firstEntry, p.entryCount, std::move(p.label)});
        }
        // Children are numbered before their parent, so the link is the distance back: node 7 with
        // first child 4 stores 3. The distance is at least 1 for a node with children, which
        // leaves 0 to mean none.
        const uint32_t link = p.firstChild >= 0 ? number - uint32_t(p.firstChild) : 0;
        m_nodes->write(m_characterWidth, p.character);
        m_nodes->write(m_firstEntryWidth, first);
        m_nodes->write(m_countWidth, count);
        m_nodes->write(m_linkWidth, link);
        m_nodes->write(1, i + 1 == run.size() ? 1 : 0);
        if (m_b.m_nodeTypes)
            m_b.m_nodeTypes->writeNodeRecord(p.typeList);
        // Only now is the node number known, so the waiting postings move to their trigrams here.
        for (const auto& [trigram, position] : p.postings) {
            Trigram& t = m_trigrams[trigram];
            t.postings.push_back({number, position, p.firstEntry});
            ++t.total;
            ++m_pending;
        }
    }
    // Spilling between sibling groups keeps memory bounded without disturbing the numbering.
    spillPostings(false);
    spillLabels(false);
}

// Each label gets its own bit writer and is flushed, so every block starts on a whole byte and can
// be found by a byte position.
void SearchIndexBuilder::Writer::writeLabelBlock(os::OutputStream& out, const Label& l)
{
    os::BitWriter w(out);
    w.write(m_firstEntryWidth, l.firstEntry);
    w.write(m_countWidth, l.entryCount);
    w.write(4, uint32_t(l.characters.size()));
    for (uint16_t c : l.characters)
        w.write(m_characterWidth, c);
    w.flush();
}

void SearchIndexBuilder::Writer::spillLabels(bool force)
{
    if (!m_scratchOut || m_labels.empty() || (!force && m_labels.size() <= labelMemoryLimit))
        return;
    LabelChunk chunk;
    chunk.blocks = uint32_t(m_scratchOut->position());
    std::vector<uint32_t> positions;
    positions.reserve(m_labels.size());
    for (const Label& l : m_labels) {
        // Positions count from the start of the chunk, not of the scratch file. writeLabels can
        // then copy the blocks unchanged and only add their new start.
        positions.push_back(uint32_t(m_scratchOut->position()) - chunk.blocks);
        writeLabelBlock(*m_scratchOut, l);
    }
    chunk.size = uint32_t(m_scratchOut->position()) - chunk.blocks;
    chunk.count = uint32_t(m_labels.size());
    for (uint32_t at : positions)
        putWord(*m_scratchOut, at);
    padTo4(*m_scratchOut);
    m_labelChunks.push_back(chunk);
    m_spilledLabels += chunk.count;
    m_b.m_stats.labelChunks += 1;
    m_labels.clear();
    m_labels.shrink_to_fit();
}

// Decides for one list whether it leaves memory. An empty list never does, and force moves any
// other. Otherwise the pending total must have reached its limit and the list must be long enough
// to be worth a chunk of its own.
bool SearchIndexBuilder::movesPostings(uint32_t pending, size_t listSize, bool force)
{
    if (listSize == 0)
        return false;
    if (force)
        return true;
    return pending >= pendingPostingLimit && listSize >= spillListMinimum;
}

void SearchIndexBuilder::Writer::spillPostings(bool force)
{
    if (!m_scratchOut || (!force && m_pending < pendingPostingLimit))
        return;
    BuildStats& stats = m_b.m_stats;
    if (!force)
        stats.smallestPendingAtSpill = std::min(stats.smallestPendingAtSpill, m_pending);
    // Writes each chosen list as a chunk: offset of the trigram's previous chunk, number of
    // postings, then three words for each posting. The chunks of a trigram thus form a chain from
    // the newest back to the first.
    for (Trigram& t : m_trigrams) {
        if (!movesPostings(m_pending, t.postings.size(), force))
            continue;
        ++stats.postingChunks;
        if (!force)
            stats.smallestMovedList = std::min<uint32_t>(stats.smallestMovedList, uint32_t(t.postings.size()));
        const uint32_t at = uint32_t(m_scratchOut->position());
        putWord(*m_scratchOut, t.lastChunk);
        putWord(*m_scratchOut, uint32_t(t.postings.size()));
        for (const Posting& p : t.postings) {
            putWord(*m_scratchOut, p.node);
            putWord(*m_scratchOut, p.position);
            putWord(*m_scratchOut, p.firstEntry);
        }
        t.lastChunk = at;
        t.postings.clear();
        t.postings.shrink_to_fit();
    }
    // Reset although short lists may remain in memory. Counting them again would trigger a spill
    // at nearly every following sibling group.
    m_pending = 0;
}

// Joins the postings still in memory with those in the scratch file and empties the trigram's own
// list. The chain is followed from the newest chunk until a previous offset of 0.
std::vector<SearchIndexBuilder::Writer::Posting> SearchIndexBuilder::Writer::gather(Trigram& t)
{
    std::vector<Posting> all = std::move(t.postings);
    if (t.lastChunk != 0) {
        os::OwnedPtr<os::InputStream> in(m_scratch->reader().openStream(0, 0));
        for (uint32_t chunk = t.lastChunk; chunk != 0;) {
            in->seek(chunk, os::seekStart);
            uint8_t head[8];
            if (!os::readFully(*in, head, 8))
                throw os::EOFException();
            chunk = wordAt(head);
            const uint32_t count = wordAt(head + 4);
            std::vector<uint8_t> bytes(size_t(count) * 12);
            if (!os::readFully(*in, bytes.data(), uint32_t(bytes.size())))
                throw os::EOFException();
            // Twelve bytes for each posting, in the order spillPostings wrote them: node,
            // position, first entry.
            for (uint32_t i = 0; i < count; ++i)
                all.push_back({wordAt(&bytes[12 * i]), wordAt(&bytes[12 * i + 4]), wordAt(&bytes[12 * i + 8])});
        }
    }
    // Chunks arrive newest first, and within one chunk a parent comes after its children although
    // its entry range begins no later. Sorting puts the list in order of first entry.
    std::sort(all.begin(), all.end());
    return all;
}

void SearchIndexBuilder::Writer::writePostings(uint64_t& dataStart, uint64_t& directory)
{
    uint32_t longest = 0;
    // The totals include postings already moved to the scratch file, so the width of the count
    // field holds for the longest complete list.
    for (const Trigram& t : m_trigrams)
        longest = std::max(longest, t.total);
    const uint32_t nodeWidth = bitLength(m_nodeCount);
    const uint32_t countWidth = bitLength(longest);
    dataStart = m_out.position();
    std::vector<uint64_t> blocks;
    for (Trigram& t : m_trigrams) {
        if (t.number < 0)
            continue;
        // Blocks are written in slot order, skipping unused trigrams, which is the order in which
        // run has numbered them. The n-th directory item therefore belongs to trigram number n.
        blocks.push_back(m_out.position());
        const std::vector<Posting> list = gather(t);
        os::BitWriter w(m_out);
        w.write(countWidth, uint32_t(list.size()));
        for (const Posting& p : list) {
            w.write(nodeWidth, p.node);
            w.write(4, p.position);
        }
        w.flush();
    }
    directory = m_out.position();
    os::BitWriter w(m_out);
    w.write(8, nodeWidth);
    w.write(8, countWidth);
    // Offsets count back from the directory, and the first block lies farthest away, so its
    // distance sets the width. With the directory at 500, a block at 420 is stored as 80.
    const uint32_t offsetWidth = bitLength(directory - dataStart);
    w.write(8, offsetWidth);
    for (uint64_t block : blocks)
        w.write(offsetWidth, uint32_t(directory - block));
    w.flush();
}

// Writes the label blocks in the order of their numbers, then a directory of distances back to
// them. Spilled labels must come first because writeRun numbered them ahead of those still in
// memory.
void SearchIndexBuilder::Writer::writeLabels(uint64_t& directory)
{
    std::vector<uint64_t> blocks;
    const uint64_t first = m_out.position();
    // The spilled chunks first, copied from the scratch file, then the labels in memory.
    if (!m_labelChunks.empty()) {
        os::OwnedPtr<os::InputStream> in(m_scratch->reader().openStream(0, 0));
        std::vector<uint8_t> bytes;
        for (const LabelChunk& chunk : m_labelChunks) {
            const uint64_t at = m_out.position();
            bytes.resize(size_t(chunk.size) + size_t(chunk.count) * 4);
            if (!in->seek(chunk.blocks, os::seekStart) || !os::readFully(*in, bytes.data(), uint32_t(bytes.size())))
                throw os::EOFException();
            m_out.write(bytes.data(), chunk.size);
            for (uint32_t i = 0; i < chunk.count; ++i) {
                const uint32_t position = wordAt(&bytes[chunk.size + 4 * size_t(i)]);
                // A position outside the chunk's blocks cannot be right, so the scratch data is
                // rejected rather than turned into a wrong offset.
                if (position >= chunk.size)
                    throw MapFormatException();
                // Moves the position to the output: a block at 24 in a chunk copied to 1000 is now
                // at 1024.
                blocks.push_back(at + position);
            }
        }
    }
    for (const Label& l : m_labels) {
        blocks.push_back(m_out.position());
        writeLabelBlock(m_out, l);
    }
    directory = m_out.position();
    os::BitWriter w(m_out);
    w.write(32, uint32_t(blocks.size()));
    const uint32_t offsetWidth = bitLength(directory - first);
    w.write(5, offsetWidth);
    for (uint64_t block : blocks)
        w.write(offsetWidth, uint32_t(directory - block));
    w.flush();
}

// Checks the limits, fixes the field widths, merges the groups and then writes the remaining
// parts. Each part's position is noted as it starts, because the closing block refers to all of
// them. The answer is the position of that closing block, from which the section is read.
uint64_t SearchIndexBuilder::Writer::run(
    std::vector<os::OwnedPtr<IndexSource>>& sources, std::vector<os::OwnedPtr<IndexSource>>& older)
{
    SearchIndexBuilder& b = m_b;
    m_update = b.m_sink != nullptr || b.m_hasOlder;
    // Node type lists hold indexes of the type table, which older sources rebuild after them.
    if (b.m_hasOlder && b.m_nodeTypes)
        throw IndexLimitException(u"Search index: an update with older names cannot fill a node type table");
    // Refused before anything is written: what the stored fields cannot hold.
    if (b.m_alphabet.size() > 0xFFFF)
        throw IndexLimitException(u"Search index: more than 65,535 distinct characters");
    if (b.m_rootKeys.size() > 0xFFFF)
        throw IndexLimitException(u"Search index: more than 65,535 name groups");
    if (b.m_languages.size() > 0xFF)
        throw IndexLimitException(u"Search index: more than 255 languages");
    if (b.m_entryTotal >= (uint64_t(1) << 26))
        throw IndexLimitException(u"Search index: more than 67,108,863 entries");

    const uint64_t E = b.m_entryTotal;
    m_entryLimit = E;
    if (m_folder.isValid()) {
        // The scratch file is opened only above the in-memory limit. Smaller builds keep postings
        // and labels in memory to the end.
        if (E > b.m_memoryBuildLimit) {
            char name[64];
            // The builder's address in the name keeps builders that are alive together in one
            // process apart.
            std::snprintf(name, sizeof name, "mindex%p.tmp", static_cast<void*>(&b));
            std::u16string prefix(name, name + std::strlen(name));
            m_scratch.reset(new os::TempFile(m_folder, os::String(prefix.data(), uint32_t(prefix.size()))));
            m_scratchOut = &m_scratch->writer(true).stream();
            // Occupies offset 0 of the scratch file. Posting chunks use a previous offset of 0 to
            // mean none, so no chunk may ever start there.
            putWord(*m_scratchOut, uint32_t(b.m_trigramKeys.size()));
        }
        m_nodeStream.reset(new os::SwapStream(m_folder, nodeStreamMemory));
    }
    if (!m_nodeStream)
        throw os::IOException(u"Search index: no folder for the node stream");

    // Batches give maxima and absorbed indexes give widths; the larger of the two fits the values
    // of both.
    m_idWidth = std::max(bitLength(b.m_maxId), b.m_absorbedIdWidth);
    m_xWidth = std::max(bitLength(b.m_maxX), b.m_absorbedXWidth);
    m_yWidth = std::max(bitLength(b.m_maxY), b.m_absorbedYWidth);
    m_classWidth = bitLength(b.m_maxClass);
    m_typeIndexWidth = bitLength(b.m_types.size());
    m_languageIndexWidth = bitLength(b.m_languages.size());
    m_extraWidth = bitLength(b.m_extraMaximum);
    m_characterWidth = bitLength(b.m_alphabet.size());
    // The field holds a first entry or, for a labelled node, a label number, and is therefore
    // wider than an entry number needs.
    m_firstEntryWidth = bitLength(E) + 5;
    m_countWidth = bitLength(E);
    // Links reach back over at most every node of the trie, 64 per entry.
    m_linkWidth = std::min<uint32_t>(32, bitLength(E * 64));

    if (b.m_nodeTypes)
        b.m_nodeTypes->beginBuild(uint32_t(b.m_types.size()));
    m_trigrams.reserve(b.m_trigramKeys.size());
    // The keys are sorted, so slots follow trigram order, and numbering the used slots in sequence
    // later keeps that order.
    for (uint64_t key : b.m_trigramKeys) {
        m_trigramIndex.emplace(key, uint32_t(m_trigrams.size()));
        m_trigrams.push_back(Trigram{key, {}, 0, 0, -1});
    }

    // Alphabet part, then the entries as the merge reaches them.
    const uint64_t A = m_out.position();
    {
        os::BitWriter w(m_out);
        w.write(16, uint32_t(b.m_alphabet.size()));
        for (char16_t c : b.m_alphabet)
            w.write(16, c);
        w.flush();
    }
    // The entries begin directly after the alphabet part. The closing block has no position of its
    // own for them, so nothing may be written in between.
    m_entries.reset(new os::BitWriter(m_out));
    m_nodes.reset(new os::BitWriter(*m_nodeStream));
    for (uint32_t width : {m_characterWidth, m_firstEntryWidth, m_countWidth, m_linkWidth, m_linkWidth})
        m_nodes->write(8, width);

    // The merge, trigram group by trigram group.
    while (true) {
        for (size_t i = 0; i < sources.size();) {
            if (sources[i]->atEnd())
                sources.erase(sources.begin() + ptrdiff_t(i));
            else
                ++i;
        }
        // The new sources decide which groups are indexed. Once they are finished, the groups left
        // in the older ones are carried over and the merge ends.
        if (sources.empty()) {
            carryOverGroupsBefore(older, nullptr);
            break;
        }
        const char16_t* smallest = sources[0]->key();
        for (auto& s : sources) {
            if (compareTrigrams(s->key(), smallest) < 0)
                smallest = s->key();
        }
        // Copied because smallest points into a source that moves to its next group below.
        const std::u16string key(smallest, 3);
        carryOverGroupsBefore(older, key.data());
        std::vector<os::OwnedPtr<NameCursor>> cursors;
        for (auto& s : sources) {
            if (compareTrigrams(s->key(), key.data()) != 0)
                continue;
            os::OwnedPtr<NameCursor> c = s->createCursor(false);
            if (c)
                cursors.push_back(std::move(c));
            s->nextGroup();
        }
        // An older group of the same key joins the merge after the new cursors.
        for (auto& s : older) {
            if (s->atEnd() || compareTrigrams(s->key(), key.data()) != 0)
                continue;
            os::OwnedPtr<NameCursor> c = s->createCursor(true);
            if (c)
                cursors.push_back(std::move(c));
            s->nextGroup();
        }
        // The sources have already moved past this group, so going on with the next one cannot
        // repeat it.
        if (cursors.empty())
            continue;
        std::u16string prefix = key;
        std::vector<Pending> root;
        root.push_back(mergeNode(cursors, prefix));
        // The root is a run of one, so the number read before writeRun is the one it receives.
        const uint32_t number = m_nodeCount;
        writeRun(root);
        const uint32_t trigram = trigramOf(key.data());
        m_trigrams[trigram].number = 0;
        m_roots.push_back({trigram, number});
        if (b.m_progress)
            b.m_progress->setValue(int32_t(std::min<uint32_t>(m_nextEntry, INT32_MAX)));
    }
    if (b.m_progress)
        b.m_progress->setValue(int32_t(std::min<uint32_t>(m_nextEntry, INT32_MAX)), true);
    // Nothing has been added to the output since the alphabet, so the gathered entries still land
    // in their place. The tables must be rebuilt first, because they set the widths and indexes
    // each entry is written with.
    if (m_update) {
        if (b.m_hasOlder)
            rebuildEntryTables();
        for (const SearchEntry& e : m_gathered)
            writeEntry(e);
        m_gathered.clear();
        m_gathered.shrink_to_fit();
    }
    m_entries->flush();
    m_nodes->flush();
    // Lists still in memory join their chunks when a scratch file is in use; otherwise this does
    // nothing.
    spillPostings(true);

    // Used trigrams are numbered in trigram order.
    uint32_t used = 0;
    // Closes the gaps left by trigrams that were collected but never posted: if slots 0, 2 and 5
    // are used, they become 0, 1 and 2.
    for (Trigram& t : m_trigrams) {
        if (t.number >= 0)
            t.number = used++;
    }

    // Type part.
    const uint64_t T = m_out.position();
    {
        os::BitWriter w(m_out);
        w.write(32, m_nextEntry);
        w.write(5, m_idWidth);
        // A 5-bit field ends at 31, so a coordinate width of 32 is stored as 0.
        w.write(5, m_xWidth == 32 ? 0 : m_xWidth);
        w.write(5, m_yWidth == 32 ? 0 : m_yWidth);
        w.write(5, m_classWidth);
        w.write(5, 24);
        w.write(m_classWidth + 24, uint32_t(b.m_types.size()));
        for (uint32_t v : b.m_types) {
            w.write(m_classWidth, v >> 24);
            w.write(24, v & 0xFFFFFF);
        }
        w.write(8, uint32_t(b.m_languages.size()));
        for (uint16_t l : b.m_languages)
            w.write(16, l);
        w.flush();
    }
    // Node part.
    const uint64_t N = m_out.position();
    {
        // The finished node records are copied in blocks, so the whole stream need not fit in
        // memory.
        os::OwnedPtr<os::InputStream> in(m_nodeStream->reader());
        std::vector<uint8_t> block(nodeCopyBlock);
        while (true) {
            const uint32_t n = in->read(block.data(), nodeCopyBlock);
            if (n == 0)
                break;
            m_out.write(block.data(), n);
        }
    }
    m_nodes.reset();
    m_nodeStream.reset();
    if (m_scratch)
        m_scratch->reader();

    uint64_t P = 0;
    uint64_t D = 0;
    writePostings(P, D);
    const uint64_t G = m_out.position();
    {
        os::BitWriter w(m_out);
        w.write(32, used);
        w.write(8, m_characterWidth);
        for (const Trigram& t : m_trigrams) {
            if (t.number < 0)
                continue;
            // The casts keep the low 16 bits after each shift, which takes the three characters
            // back out of the key in their order.
            const char16_t c[3] = {char16_t(t.key >> 32), char16_t(t.key >> 16), char16_t(t.key)};
            for (char16_t ch : c)
                w.write(m_characterWidth, alphabetIndex(ch));
        }
        w.flush();
    }
    uint64_t L = 0;
    writeLabels(L);
    const uint64_t R = m_out.position();
    {
        os::BitWriter w(m_out);
        w.write(16, uint32_t(m_roots.size()));
        const uint32_t trigramWidth = bitLength(used);
        const uint32_t nodeWidth = bitLength(m_nodeCount);
        w.write(5, trigramWidth);
        w.write(5, nodeWidth);
        for (const auto& [trigram, node] : m_roots) {
            // Roots were recorded with the trigram's slot, so the slot is exchanged for the final
            // number here.
            w.write(trigramWidth, uint32_t(m_trigrams[trigram].number));
            w.write(nodeWidth, node);
        }
        w.flush();
    }
    const uint64_t H = m_out.position();
    // The alphabet starts the section, so H - A is the largest distance stored below. Under 2 GiB
    // each distance needs at most 31 bits, which its 5-bit width field can express.
    if (H - A >= 0x80000000u)
        throw IndexLimitException(u"Search index: section over 2 GiB");
    putWord(m_out, SearchIndexReader::magic);
    putWord(m_out, kind);
    {
        os::BitWriter w(m_out);
        w.write(8, m_flags);
        const uint32_t width = bitLength(H - A);
        w.write(5, width);
        // Positions are stored as distances back from the closing block, so the section stays
        // readable wherever it is placed in a file.
        for (uint64_t at : {G, N, D, A, T, R, L, P})
            w.write(width, uint32_t(H - at));
        w.flush();
    }
    m_scratch.reset();
    return H;
}

// Opens every queued source, collects those that were deferred and runs the Writer. All collecting
// must be finished before the Writer starts, since its widths come from the totals. Sources on
// scratch need scratchReader, and it must read the same stream they were added with.
uint64_t SearchIndexBuilder::build(uint8_t flags, os::OutputStream& out, os::StreamSource* scratchReader,
    const os::Path& folder, std::vector<SearchEntry>* entryCopy)
{
    if (m_built)
        throw os::IOException(u"Search index: built twice");
    // Set before any work, so a build that fails halfway cannot be started again on sources that
    // are partly consumed.
    m_built = true;
    m_carriedOver.clear();
    std::vector<os::OwnedPtr<SearchIndexReader>> indexes;
    std::vector<os::OwnedPtr<IndexSource>> all;
    std::vector<bool> isOlder;
    for (std::unique_ptr<Source>& s : m_sources) {
        std::vector<os::OwnedPtr<IndexSource>>& sources = all;
        isOlder.push_back(s->older);
        switch (s->kind) {
        case Source::memory:
            // Must precede the next statement, which moves the records away.
            if (!s->collected)
                collect(s->records);
            sources.emplace_back(new MemoryNameSource(std::move(s->records)));
            break;
        case Source::chunk: {
            if (!scratchReader)
                throw os::IOException(u"Search index: no scratch reader");
            os::OwnedPtr<IndexSource> chunk(new ChunkNameSource(*scratchReader, s->position));
            if (!s->collected) {
                ChunkReader reader(*scratchReader, s->position);
                collect(reader.readAll());
            }
            sources.push_back(std::move(chunk));
            break;
        }
        case Source::index: {
            if (!scratchReader)
                throw os::IOException(u"Search index: no scratch reader");
            os::OwnedPtr<SearchIndexReader> index(SearchIndexReader::create(*scratchReader, s->position, m_extraMaximum));
            if (!index)
                throw MapFormatException();
            index->setDefaultMapIndex(s->mapIndex);
            sources.push_back(index->createFile(0));
            // Keeps the reader alive until the merge has ended, since the source made from it is
            // in use until then.
            indexes.push_back(std::move(index));
            break;
        }
        }
    }
    m_sources.clear();
    std::vector<os::OwnedPtr<IndexSource>> sources;
    std::vector<os::OwnedPtr<IndexSource>> older;
    // Splits the sources while keeping the order they were added in. That order decides which of
    // several entries with the same name is numbered first.
    for (size_t i = 0; i < all.size(); ++i)
        (isOlder[i] ? older : sources).push_back(std::move(all[i]));
    Writer writer(*this, flags, out, folder, entryCopy);
    return writer.run(sources, older);
}
