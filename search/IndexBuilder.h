#pragma once

#include "map/atlas/indexer/MapTypeIndexBuilder.h"
#include "os/core/OwnedPtr.h"
#include "os/io/Path.h"
#include "search/SectionSideTable.h"

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace os {
class BitWriter;
class InputStream;
class OutputStream;
class StreamSource;
class TempFile;
}

class PatternIndexBuilder;
class IndexBuilderInput;

// The atlas name indexes as search sections (kind 8): the records' names in the trie (cut
// to its 64 units), their fixed fields in the entries, with points and rectangles and the
// map index in as many bits as the file count (or a larger map index) needs, and a side
// table after the header with that width and what the entries cannot hold (item number,
// level word, flag) and the records whose names are too short for the trie.
namespace nameindex {
// Orders records as the merge groups them: name, map index, position.
bool storedBefore(const SearchNameRecord& a, const SearchNameRecord& b);
// Writes the records at the stream's position; answers the section's header position.
// Scratch files of a large build go to the folder. Throws IndexLimitException for a build
// the section cannot hold, os::IOException when the stream fails.
// The node type table, when given, is filled by the build.
uint32_t write(os::OutputStream& out, std::vector<SearchNameRecord> records, uint32_t fileCount = 0,
    const os::Path& folder = os::Path(), PatternIndexBuilder* nodeTypes = nullptr);
// Appends the records of the section at the position (entries in stored order, then the
// short-named records); false when it cannot be read.
bool read(const os::StreamSource& source, uint64_t position, uint32_t fileCount, std::vector<SearchNameRecord>& out);
// The folder of scratch files when the caller names none: $TMPDIR, else /tmp, as a device
// path under the device root "/".
os::Path defaultScratchFolder();
}

// The three one-byte parameters of a merged index's header.
struct IndexHeaderParams {
    uint8_t pointBits = 0;
    uint8_t xBits = 0;
    uint8_t yBits = 0;
};

// Told by IndexMerger::merge about the index it writes: configureIndex once, then onGroup
// for every run of records with one name, in name order. onGroup may rewrite the records
// (and drop some); what it leaves is written.
class IndexMergeListener {
public:
    virtual ~IndexMergeListener();
    // Whether onGroup gets the group's name.
    virtual bool wantsName() const { return false; }
    virtual void onGroup(std::vector<SearchNameRecord>& group, const std::u16string* name) = 0;
    virtual void configureIndex(IndexHeaderParams& params) { (void)params; }
};

// Collects the name records of one name index while an atlas is built: records handed
// over in batches and the records of maps' own name indexes, each tagged with its map.
// Records are kept in memory in the order they came; the merge sorts them by name.
class IndexBuilder : public TypeIndexNameSink {
public:
    explicit IndexBuilder(uint32_t fileCount);
    // A builder whose records are those of the input (taken over from it).
    IndexBuilder(IndexBuilderInput& input, uint32_t fileCount);
    ~IndexBuilder() override;

    // Where the merge's scratch files go; nameindex::defaultScratchFolder until set.
    void setScratchFolder(const os::Path& folder) { m_folder = folder; }
    const os::Path& scratchFolder() const { return m_folder; }

    // The name index at the position as a merge source, its records as stored; an index
    // without records adds nothing, one that cannot be read sets the error code.
    void addIndex(os::StreamSource& source, uint32_t position);
    // Records of a merge beyond the merge limit, kept for the caller's next merge.
    std::vector<SearchNameRecord>& setAsideRecords() { return m_setAside; }
    bool isEmpty() const { return m_records.empty(); }
    // Appends a copy of the other builder's records, as if its indexes were added again.
    void addRecordsOf(const IndexBuilder& other);

    void addRecords(const std::vector<TypeIndexNameRecord>& records) override;
    // The name index at the position, every record tagged with the map; a pair added before
    // is ignored, and an index that cannot be read sets the error code.
    void addMapIndex(os::StreamSource& source, uint32_t position, uint16_t mapIndex) override;
    int32_t errorCode() const override { return m_errorCode; }

    // The node type table the next merge fills; stays the caller's.
    void setPatternIndex(PatternIndexBuilder* builder) { m_patternIndex = builder; }
    // The number of records the last merge wrote.
    uint32_t lastMergeCount() const { return m_lastMergeCount; }
    uint32_t fileCount() const { return m_fileCount; }
    const std::vector<SearchNameRecord>& records() const { return m_records; }

    static constexpr int32_t unreadableIndex = 5;
    // A merge that could not be written (a build the section cannot hold, a full disk).
    static constexpr int32_t unwritableIndex = 6;

private:
    friend class IndexMerger;

    uint32_t m_fileCount;
    os::Path m_folder;
    std::vector<SearchNameRecord> m_records;
    std::vector<SearchNameRecord> m_setAside;
    std::set<std::pair<uint32_t, uint16_t>> m_addedIndexes;
    PatternIndexBuilder* m_patternIndex = nullptr;
    uint32_t m_lastMergeCount = 0;
    int32_t m_errorCode = 0;
};

// Merges a builder's records in name order into a stored name index.
class IndexMerger {
public:
    static constexpr uint32_t noLimit = 0x7FFFFFFF;

    // Writes at most mergeLimit records at the stream's position; answers the section's
    // header position, 0 when there was nothing to write (or the write failed: the
    // builder's error code says so). The builder keeps the number written.
    static uint32_t merge(IndexBuilder& builder, uint32_t kind, os::OutputStream& out);
    // The same for the address indexes: the input's records join the
    // builder's, the listener sees every group before the index is written, and records
    // past the limit are set aside in the builder. The merge takes the builder's records:
    // a builder is merged once.
    static uint32_t merge(IndexBuilder& builder, uint32_t kind, os::OutputStream& out, IndexMergeListener* listener,
        IndexBuilderInput* input = nullptr);
    // The groups of that merge through the listener, with nothing written: for a listener
    // that only walks the records.
    static void mergeGroups(IndexBuilder& builder, IndexMergeListener& listener, IndexBuilderInput* input = nullptr);
    // The process-wide limit; callers set it and restore the previous value.
    static uint32_t mergeLimit();
    static uint32_t setMergeLimit(uint32_t limit);

private:
    // The builder's and the input's records in name order, cut at the limit, after the
    // listener's groups.
    static std::vector<SearchNameRecord> takeGroups(
        IndexBuilder& builder, IndexMergeListener* listener, IndexBuilderInput* input);
    static uint32_t writeMerged(IndexBuilder& builder, os::OutputStream& out, std::vector<SearchNameRecord> records);
};

// Records gathered for a builder: handed-over records and records a merge set aside,
// handed over in name order.
class IndexBuilderInput {
public:
    explicit IndexBuilderInput(uint32_t fileCount)
        : m_fileCount(fileCount)
    {
    }

    void addRecords(std::vector<SearchNameRecord> records);
    // Takes over the records a merge set aside in the builder.
    void addSetAside(IndexBuilder& builder);
    bool hasSources() const { return m_sources != 0; }
    uint32_t fileCount() const { return m_fileCount; }
    // Hands the records over, leaving the input empty.
    std::vector<SearchNameRecord> take();

private:
    uint32_t m_fileCount;
    uint32_t m_sources = 0;
    std::vector<SearchNameRecord> m_records;
};

// The node type table of a search section (the atlas calls it the pattern index): for every
// node of the trie the types of the entries below it, so that a search for few types can
// skip subtrees without them. The build fills it through beginBuild, closeNode and
// writeNodeRecord; write appends it to the atlas index. Its two scratch files
// "pttindex<mark>.tmp" (the type lists) and "ptnindex<mark>.tmp" (the node records; the
// mark names the builder, each followed by the first free number) exist in the folder from
// construction to destruction.
//
// Stored: the type lists (type indexes of the section's type table, each in the type index
// width, bit-packed from the first byte), a u32 byte size of them (its position names the
// table), then three 5-bit widths (offset, count, type index) and per node in node order 1
// bit (0: the types listed are present), the list's offset in type indexes and its count.
class PatternIndexBuilder {
public:
    static constexpr uint32_t offsetWidth = 22;

    explicit PatternIndexBuilder(const os::Path& folder);
    ~PatternIndexBuilder();
    PatternIndexBuilder(const PatternIndexBuilder&) = delete;
    PatternIndexBuilder& operator=(const PatternIndexBuilder&) = delete;

    struct TypeList {
        uint32_t offset = 0;
        uint32_t count = 0;
    };
    // Called by the build: the section's type count, before any node.
    void beginBuild(uint32_t typeCount);
    // A node is closed: its entry range and the sorted, distinct type indexes below it. The
    // list of the node closed just before is taken again when its range is the same.
    // Throws IndexLimitException past 2^22 listed types.
    TypeList closeNode(uint32_t firstEntry, uint32_t entryCount, const std::vector<uint32_t>& types);
    // The record of the next node in node order.
    void writeNodeRecord(const TypeList& list);
    bool hasBuild() const { return m_begun; }

    // Appends the table; answers the position of its size word, 0 when no build filled it.
    uint32_t write(os::OutputStream& out);

    const os::TempFile& typeListFile() const { return *m_typeLists; }
    const os::TempFile& nodeRecordFile() const { return *m_nodeRecords; }

private:
    std::unique_ptr<os::TempFile> m_typeLists;
    std::unique_ptr<os::TempFile> m_nodeRecords;
    std::unique_ptr<os::BitWriter> m_typeBits;
    std::unique_ptr<os::BitWriter> m_nodeBits;
    bool m_begun = false;
    uint32_t m_typeIndexWidth = 0;
    uint32_t m_countWidth = 0;
    uint64_t m_nextOffset = 0;
    bool m_haveLast = false;
    uint32_t m_lastFirst = 0;
    uint32_t m_lastCount = 0;
    TypeList m_lastList;
};

// Reads a node type table at the position of its size word. Damaged parts answer as if the
// node held every type (nothing is pruned by a table that cannot be read).
class NodeTypeTableReader {
public:
    NodeTypeTableReader(const os::StreamSource& source, uint64_t position);
    bool isValid() const { return m_valid; }
    // The type indexes listed for the node; false when the record cannot be read.
    bool typesOf(uint32_t node, std::vector<uint32_t>& out);

private:
    os::OwnedPtr<os::StreamSource> m_source;
    os::OwnedPtr<os::InputStream> m_stream;
    bool m_valid = false;
    uint64_t m_size = 0;
    uint64_t m_typeStart = 0;
    uint64_t m_records = 0;
    uint32_t m_offsetWidth = 0;
    uint32_t m_countWidth = 0;
    uint32_t m_typeIndexWidth = 0;
};
