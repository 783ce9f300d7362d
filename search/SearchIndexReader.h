#pragma once

#include "map/search/SearchIndex.h"
#include "os/core/OwnedPtr.h"
#include "search/NextCharacters.h"
#include "search/QueryCache.h"
#include "search/QueryContext.h"
#include "search/SearchEntry.h"
#include "search/SectionSideTable.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace os {
class InputStream;
class OutputStream;
class StreamSource;
}

class IndexSource;
class NameCursor;

// A node of the name trie as stored: the alphabet index of its character, its entry range
// (completed from the overflow part for a labelled node), the link to its first child and
// the last-sibling bit.
struct SearchIndexNode {
    uint32_t character = 0;
    uint32_t firstEntry = 0;
    uint32_t entryCount = 0;
    uint32_t link = 0;
    bool lastSibling = false;
    // The overflow index of a labelled node (stored entry count 0), else -1.
    int64_t overflow = -1;
};

struct SearchIndexRoot {
    uint32_t trigram = 0;
    uint32_t node = 0;
};

// Reads one bit-packed search section: its header lies at a position of the stream, its
// parts before it at the distances the header gives. Every part is read in place through a
// stream of its own; only the alphabet, the type table and the language table are loaded.
// Opening checks every part's counts against the bytes before the header, and reads check
// node numbers, links, list and overflow positions, so that a damaged section gives false,
// an empty answer or MapFormatException, never a read outside the section.
class SearchIndexReader : public SearchIndex {
public:
    enum Part : uint32_t { trigramPart, nodePart, postingPart, alphabetPart, typePart, rootPart, childLinkPart, overflowPart, entryPart, partCount };

    static constexpr uint32_t magic = 0x53495451;  // "QTIS"
    static constexpr uint32_t newestKind = 8;

    // An empty index, for the builder to fill.
    SearchIndexReader();
    ~SearchIndexReader() override;
    SearchIndexReader(const SearchIndexReader&) = delete;
    SearchIndexReader& operator=(const SearchIndexReader&) = delete;

    // Opens the section whose header is at the position; the source is cloned. False when
    // the section cannot be read.
    bool open(const os::StreamSource& source, uint64_t header, uint32_t mapIndexRange);
    // Null when the section cannot be read.
    static SearchIndexReader* create(const os::StreamSource& source, uint64_t header, uint32_t mapIndexRange);
    // Makes create the opener of SearchIndex::open, its flags the map-index range.
    static void install();

    uint32_t kind() const { return m_kind; }
    uint32_t flags() const { return m_flags; }
    uint64_t headerPosition() const { return m_header; }
    uint32_t crc() const { return m_crc; }
    uint32_t entryCount() const { return m_entryCount; }
    uint32_t nodeCount() const { return m_nodeCount; }
    uint32_t trigramCount() const { return m_trigramCount; }
    // The trigrams a walk of the table reads: a sound table holds each distinct trigram of
    // the alphabet once, so a damaged count with narrow fields cannot make it longer.
    uint32_t walkableTrigrams() const
    {
        const uint64_t n = m_alphabet.size();
        return uint32_t(std::min<uint64_t>(m_trigramCount, n * n * n));
    }
    uint32_t rootCount() const { return m_rootCount; }
    uint32_t overflowCount() const { return m_overflowCount; }
    uint32_t postingNodeWidth() const { return m_postingNodeWidth; }
    uint32_t idWidth() const { return m_idWidth; }
    uint32_t entryWidth() const { return m_entryWidth; }
    uint32_t alphabetIndexWidth() const { return m_trigramIndexWidth; }
    bool hasPoints() const { return m_points; }
    bool hasRectangles() const { return m_rectangles; }
    bool hasFlagBit() const { return m_flagBit; }
    uint32_t mapIndexWidth() const { return m_mapIndexWidth; }
    uint64_t partOffset(Part part) const { return m_parts[part].offset; }
    void closeStreams();

    const std::vector<char16_t>& alphabet() const { return m_alphabet; }
    const std::vector<uint32_t>& types() const { return m_types; }
    const std::vector<uint16_t>& languages() const { return m_languages; }
    // Class 0, type 0 past the table.
    void typeAt(uint32_t index, uint32_t& typeClass, uint32_t& type) const
    {
        const uint32_t v = index < m_types.size() ? m_types[index] : 0;
        typeClass = v >> 24;
        type = v & 0xFFFFFF;
    }
    int32_t typeIndexOf(uint32_t typeClass, uint32_t type) const;
    void coordinateWidths(uint32_t& x, uint32_t& y) const;
    void setDefaultMapIndex(uint16_t mapIndex) { m_defaultMapIndex = mapIndex; }
    uint16_t defaultMapIndex() const { return m_defaultMapIndex; }
    void setEntryNumberOffset(uint32_t offset) { m_entryNumberOffset = offset; }

    // False when the number is past the entries.
    bool readEntry(uint32_t number, SearchEntry& out);
    // Entries first .. first + count - 1 that the filter accepts, appended; their number.
    uint32_t readEntries(uint32_t first, uint32_t count, EntryFilter& filter, std::vector<NumberedSearchEntry>& out);

    // Throws MapFormatException for a node past the node count.
    SearchIndexNode readNode(uint32_t node);
    // The overflow record: its entry range, label length and, for a label position below
    // it, the alphabet index of that label character (-1 at the label's end).
    void readOverflow(uint32_t index, uint32_t& firstEntry, uint32_t& entryCount, uint32_t labelPosition,
        uint32_t& labelLength, int32_t* character);
    // The first child of the node, or -1 (the node has none or the link leaves the nodes).
    int64_t firstChild(uint32_t node);
    // The child with the character, -1 when none; a labelled node with overflow -1 gives
    // its overflow index there instead and -1.
    int64_t findChild(uint32_t node, uint32_t character, int64_t& overflow);
    // 2 a before b, 1 a contains b, 0 equal or overlapping, -1 b contains a, -2 b before a.
    int compareNodes(uint32_t a, uint32_t b);

    // The three characters and alphabet indexes of a trigram; false past the table.
    bool readTrigram(uint32_t number, char16_t characters[3], uint32_t indexes[3] = nullptr);
    // Trigrams 0 to count - 1 (at most the table's) in order, each read as readTrigram reads
    // it, handed to visit (number, characters, indexes) until it answers false: for a walk of
    // the table, which reads the records one after another.
    void forEachTrigram(
        uint32_t count, const std::function<bool(uint32_t, const char16_t*, const uint32_t*)>& visit);
    // A trigram number followed by alphabet indexes, as text; empty for a bad path.
    std::u16string trigramText(const std::vector<uint32_t>& path);
    void appendTrigrams(std::vector<std::u16string>& out);

    bool rootAt(uint32_t number, SearchIndexRoot& out);
    void readRoots(std::vector<SearchIndexRoot>& out);
    int64_t rootOfNode(uint32_t node);

    // The postings of a trigram: node numbers and label positions; false for a bad list.
    bool readPostings(uint32_t trigram, std::vector<std::pair<uint32_t, uint32_t>>& out);
    // Where trigram t's list lies and how many postings it holds; false for a bad list.
    bool postingList(uint32_t trigram, uint64_t& bitPosition, uint32_t& count);
    bool readPosting(uint64_t listBit, uint32_t i, uint32_t& node, uint32_t& labelPosition);

    // The child-link table value (kind 0); 0 past the table.
    uint32_t childLink(uint32_t index);

    // Copies the section from its alphabet part to the end of the stream; the header's
    // position in the output.
    uint64_t copyTo(os::OutputStream& out);

    // A source over the roots from the first given on, and a stacked cursor at a node.
    os::OwnedPtr<IndexSource> createFile(uint32_t firstRoot);
    os::OwnedPtr<NameCursor> createCursor(uint32_t node, uint32_t labelPosition, const char16_t characters[3]);

    // The alphabet index of the lower-cased character, or -1.
    int32_t alphabetIndex(char16_t c) const;
    char16_t characterOf(uint32_t index) const { return index < m_alphabet.size() ? m_alphabet[index] : 0; }

    // SearchIndex.
    uint32_t formatVersion() const override { return m_kind; }
    // The entries and the short-named records of the side table.
    uint32_t recordCount() const override { return m_entryCount + m_sideShortCount; }
    uint32_t typeCount() const override { return uint32_t(m_types.size()); }
    uint8_t rootXBits() const override { return uint8_t(m_xWidth); }
    uint8_t rootYBits() const override { return uint8_t(m_yWidth); }
    bool readEntry(uint32_t record, SearchIndexEntry& entry) override;
    int32_t typeIndex(uint8_t typeClass, uint32_t type) override { return typeIndexOf(typeClass, type); }
    // The type's position taken from the record's type number where the table is ascending.
    bool readTypedEntry(uint32_t record, SearchIndexEntry& entry, int32_t& typePosition) override;
    // The same record decoded by the same steps, only the place kept.
    bool readTypedPlace(uint32_t record, SearchIndexPlace& place, int32_t& typePosition) override;
    uint32_t readTypedPlaces(
        const uint32_t* records, uint32_t count, SearchIndexPlace* places, int32_t* typePositions) override;
    float matchShare(const CharPattern& pattern, float threshold) override;
    float typeShare(const ObjectTypeSet& types, float threshold, uint32_t minimum) override;
    void query(const CharPattern& pattern, SearchIndexFilter& filter, os::Vector<SearchIndexResult>& results,
        QueryCollector* collector, const std::atomic<uint8_t>* cancel, uint32_t reserved, uint32_t typeSubIndex)
        override;
    bool findIds(const CharPattern& pattern, const std::atomic<uint8_t>* cancel, os::Vector<uint32_t>& ids,
        uint32_t limit) override;
    uint32_t characterCount() const override { return uint32_t(m_alphabet.size()); }
    void characterTable(std::vector<uint16_t>& out) const override;
    // Entries with their names from the trie and the side table's fields; past the entries
    // the side table's short-named records.
    bool readNamedEntry(uint32_t record, SearchIndexNamedEntry& out) override;
    bool readEntryFields(uint32_t record, SearchIndexNamedEntry& out) override;
    // The characters after the pattern's matches (patterns of three positions or more).
    bool sampleLetters(const CharPattern& pattern, uint32_t typeSubIndex, SearchIndexFilter& filter,
        os::Vector<char16_t>& out) override;
    void letterTriples(std::vector<LetterTriple>& out) const override;
    // The records whose whole name is that many units long.
    bool prefixRecordLookup(uint32_t length, os::Vector<SearchIndexResult>& out) override;

    // The side table after the header (the atlas name indexes); null when the section has
    // none. Throws MapFormatException when it is damaged.
    const SectionSideTable* sideTable();
    bool hasSideTable() const { return m_sidePosition != 0; }
    // The name of an entry as the trie spells it; false past the entries.
    bool entryName(uint32_t entry, std::u16string& out);
    // Every record as the atlas name indexes keep it, entries first; false when damaged.
    bool readNameRecords(std::vector<SearchNameRecord>& out);

    // The character map of matchShare: n = 1 one byte per alphabet index, n = 2 N x N.
    std::vector<uint8_t> characterBitmap(const CharPattern& pattern) const;

    // The name query. Every further keystroke reuses the postings of the last one through
    // the cache; without one the reader keeps its own. The owner number names the entry:
    // 0 draws a new one from the cache; a map that reopens its index for every query draws
    // one once and hands it to each.
    void setQueryCache(QueryCache* cache, uint64_t owner = 0);
    QueryCache::Key cacheKey() const;
    QueryCache& queryCache();

    // The entries whose names hold the pattern at a word start, appended in the order found;
    // for three positions or more also the characters that may follow. With word starts
    // marked, entries reached where a name begins carry entry index - entry count.
    void query(const CharPattern& pattern, EntryFilter& filter, std::vector<NumberedSearchEntry>& results,
        NextCharacters& next, const std::atomic<uint8_t>* cancel, bool markWordStarts, uint64_t nodeTypeTable);
    // Candidate entry numbers, sorted (nested ranges repeat); false past the limit, after a
    // cancel or for an empty pattern.
    bool collectEntries(const CharPattern& pattern, const std::atomic<uint8_t>* cancel, std::vector<uint32_t>& out,
        uint32_t limit);
    // The characters that may follow; false when only a sample of the postings was used.
    bool nextCharacters(uint64_t nodeTypeTable, const CharPattern& pattern, EntryFilter& filter, NextCharacters& out);
    // The same from every posting of the pattern's trigrams, without the cache.
    void scanNextCharacters(uint64_t nodeTypeTable, const CharPattern& pattern, EntryFilter& filter,
        NextCharacters& out, const std::atomic<uint8_t>* cancel, std::vector<uint32_t>& trigrams);

    // The query's steps.
    using CandidateSets = std::vector<std::vector<uint32_t>>;
    // The alphabet indexes that each position accepts, distinct, in the position's order.
    CandidateSets candidateSets(const CharPattern& pattern) const;
    bool matchTrigrams(const CharPattern& pattern, std::vector<uint32_t>& trigrams, CandidateSets& sets);
    // The postings always note whether they lie at a root: a cached vector serves marked
    // and unmarked queries alike.
    std::vector<Posting>& cachedPostings(const CharPattern& pattern, const std::vector<uint32_t>& trigrams);
    void matchPostings(std::vector<Posting>& postings, uint32_t n, QueryContext& context, const CandidateSets& sets,
        const std::atomic<uint8_t>* cancel, bool markWordStarts);
    bool matchFrom(QueryContext& context, const CandidateSets& sets, uint32_t n, uint32_t position, uint32_t node,
        uint32_t labelPosition);
    bool matchLabel(QueryContext& context, const CandidateSets& sets, uint32_t n, uint32_t position,
        uint32_t overflow, uint32_t node, uint32_t labelPosition);
    uint32_t collectNodeEntries(QueryContext& context, uint32_t node, uint32_t labelPosition);
    uint32_t collectNodeCharacters(QueryContext& context, uint32_t node, uint32_t labelPosition);
    void noteMatchedText(QueryContext& context);
    void mapCharacters(std::vector<int64_t>& indexes, std::vector<char16_t>& out) const;
    // The sorted, distinct nodes posted by the trigrams that one or two positions accept;
    // false when cancelled.
    bool collectPostings(const CandidateSets& sets, const std::atomic<uint8_t>* cancel, std::vector<uint32_t>& nodes);
    void resetMatchSteps(uint64_t postings);
    // The nodes and overflow entries a sound section can hold: what bounds its walks.
    uint64_t walkUnits() const;

private:
    struct PartGeometry {
        uint64_t offset = 0;
        uint64_t end = 0;
        // Where the part's records begin, in bits from the stream's start.
        uint64_t records = 0;
    };

    os::InputStream& stream(Part part);
    uint32_t readBits(Part part, uint64_t bitPosition, uint32_t width);
    bool fits(Part part, uint64_t bitPosition, uint64_t bits) const;
    void parse(os::InputStream& in, uint32_t mapIndexRange);
    // Calls f (node, label position) for every readable posting of the trigram until it
    // answers false; false when f stopped it.
    template <typename F>
    bool forEachPosting(uint32_t trigram, F&& f);
    void clear();

    os::OwnedPtr<os::StreamSource> m_source;
    os::OwnedPtr<os::InputStream> m_streams[partCount];
    uint64_t m_header = 0;
    uint64_t m_streamSize = 0;
    // Where the lowest part begins: every part lies between it and the header.
    uint64_t m_partsBegin = 0;
    uint32_t m_kind = 0;
    uint32_t m_flags = 0;
    bool m_points = false;
    bool m_rectangles = false;
    bool m_flagBit = false;
    uint32_t m_mapIndexWidth = 0;
    PartGeometry m_parts[partCount];
    uint32_t m_crc = 0;

    uint32_t m_rootCount = 0;
    uint32_t m_rootTrigramWidth = 0;
    uint32_t m_rootNodeWidth = 0;

    uint32_t m_characterWidth = 0;
    uint32_t m_firstEntryWidth = 0;
    uint32_t m_entryCountWidth = 0;
    uint32_t m_childLinkWidth = 0;
    uint32_t m_linkWidth = 0;
    uint32_t m_nodeWidth = 0;
    uint32_t m_nodeCount = 0;
    uint32_t m_childLinkCount = 0;

    uint32_t m_entryCount = 0;
    uint32_t m_idWidth = 0;
    uint32_t m_xWidth = 0;
    uint32_t m_yWidth = 0;
    uint32_t m_classWidth = 0;
    uint32_t m_typeWidth = 0;
    uint32_t m_typeIndexWidth = 0;
    uint32_t m_languageIndexWidth = 0;
    uint32_t m_entryWidth = 0;
    // The bit after the type part's header fields (the start of the type pairs).
    uint64_t m_typePairs = 0;

    uint32_t m_trigramCount = 0;
    uint32_t m_trigramIndexWidth = 0;

    uint32_t m_postingNodeWidth = 0;
    uint32_t m_postingCountWidth = 0;
    uint32_t m_postingOffsetWidth = 0;

    uint32_t m_overflowCount = 0;
    uint32_t m_overflowOffsetWidth = 0;

    std::vector<char16_t> m_alphabet;
    std::vector<uint32_t> m_types;
    std::vector<uint16_t> m_languages;
    uint16_t m_defaultMapIndex = 0;
    uint32_t m_entryNumberOffset = 0;

    QueryCache* m_cache = nullptr;
    uint64_t m_cacheOwner = 0;
    // Trie steps left to one query: a sound trie reaches each node from at most 64 postings
    // above it, so more steps mean links that share or loop.
    uint64_t m_matchSteps = 0;
    os::OwnedPtr<QueryCache> m_ownCache;

    // The side table: where it lies (0 for none) and its short-record count, read at open;
    // the table and the entries' names loaded on first use.
    uint64_t m_sidePosition = 0;
    uint32_t m_sideShortCount = 0;
    bool m_sideLoaded = false;
    SectionSideTable m_side;
    bool m_namesLoaded = false;
    std::vector<uint32_t> m_entryNames;
    std::vector<std::u16string> m_names;
    void loadNames();
    // The bytes of the parts (from the lowest part to the header), copied for a walk of the
    // whole trie, which reads its nodes and labels there instead of through the parts'
    // streams; empty outside such a walk. Reads outside them still go through the streams.
    std::vector<uint8_t> m_heldParts;
    // The overflow record readOverflow read last (index all ones for none) and the bit of
    // its first label character.
    struct OverflowRecord {
        uint32_t index = UINT32_MAX;
        uint32_t firstEntry = 0;
        uint32_t entryCount = 0;
        uint32_t labelLength = 0;
        uint64_t characters = 0;
    };
    OverflowRecord m_lastOverflow;
    class PartsHold;
    // The reader of the fields from bit to endBit (each checked against endBit) that f is
    // given: over the held parts when they hold those bits, else over the part's stream.
    template <typename F>
    decltype(auto) withFields(Part part, uint64_t bit, uint64_t endBit, F&& f);
    // The entry records' bytes where readEntry decodes them from: in the entry part's stream
    // when it holds all its bytes in memory (taken on the first read, given up with the
    // stream), else copied once on the first named read. The origin is the bit of the
    // stream where they begin.
    const uint8_t* m_entryRecordBytes = nullptr;
    size_t m_entryRecordSize = 0;
    uint64_t m_entryRecordsOrigin = 0;
    bool m_entryRecordsViewTried = false;
    bool m_entryRecordsHeld = false;
    // Holding was tried (held or not, it is not tried again).
    bool m_entryRecordsTried = false;
    std::vector<uint8_t> m_entryRecords;
    // The bytes from the first record's to the records' end, cut at the part's end; false
    // when the records start past the part.
    bool entryRecordBytes(uint64_t& first, uint64_t& last) const;
    void viewEntryRecords();
    void holdEntryRecords();
    // Every field of an entry record at most 32 bits wide.
    bool entryWidthsNarrow() const
    {
        return std::max({m_idWidth, m_xWidth, m_yWidth, m_typeIndexWidth, m_languageIndexWidth, m_mapIndexWidth}) <= 32;
    }
    // Taken when the type part is read: entryWidthsNarrow, and whether the type table
    // ascends strictly, so that a record's type number is the position typeIndexOf finds.
    bool m_entryNarrow = false;
    // Narrow, and a whole record fits in the bits one eight-byte load gives.
    bool m_entryOneWindow = false;
    bool m_typesAscending = false;
    // Answers the record's type number. Into a SearchEntry or a SearchIndexEntry: each is
    // filled where it lies, not converted from the other.
    // Inline into each way of reading, so that a reader of a few fields stores no others.
    template <typename Reader, typename Entry>
    [[gnu::always_inline]] uint32_t decodeEntry(Reader& r, Entry& out) const;
    // The type position of a record of the type number and the class and type it names.
    int32_t typePositionOf(uint32_t typeNumber, uint32_t typeClass, uint32_t type) const
    {
        // A number past the table reads as class 0, type 0, which the table may still hold.
        return m_typesAscending && typeNumber < m_types.size() ? int32_t(typeNumber) : typeIndexOf(typeClass, type);
    }
    // readEntry's record decoded; false when the number is past the entries.
    template <typename Entry>
    bool decodeEntryAt(uint32_t number, Entry& out, uint32_t& typeNumber);
    // The same for a record below the count, however its bytes lie.
    template <typename Entry>
    [[gnu::noinline]] bool decodeEntryElsewhere(uint32_t number, Entry& out, uint32_t& typeNumber);
    // readTypedPlace's work, inline into it and into readTypedPlaces's loop.
    [[gnu::always_inline]] inline bool decodeTypedPlace(uint32_t record, SearchIndexPlace& place, int32_t& typePosition);
    bool readNamedRecord(uint32_t record, SearchIndexNamedEntry& out, bool withName);
};
