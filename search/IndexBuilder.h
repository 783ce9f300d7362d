#pragma once

#include "map/atlas/indexer/MapTypeIndexBuilder.h"
#include "os/io/Path.h"
#include "search/SectionSideTable.h"

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace os {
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
uint32_t write(os::OutputStream& out, std::vector<SearchNameRecord> records, uint32_t fileCount = 0,
    const os::Path& folder = os::Path());
// Appends the records of the section at the position (entries in stored order, then the
// short-named records); false when it cannot be read.
bool read(const os::StreamSource& source, uint64_t position, uint32_t fileCount, std::vector<SearchNameRecord>& out);
// The folder of scratch files when the caller names none: $TMPDIR, else /tmp.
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

    void addRecords(const std::vector<TypeIndexNameRecord>& records) override;
    // The name index at the position, every record tagged with the map; a pair added before
    // is ignored, and an index that cannot be read sets the error code.
    void addMapIndex(os::StreamSource& source, uint32_t position, uint16_t mapIndex) override;
    int32_t errorCode() const override { return m_errorCode; }

    // The pattern index builder the next merge fills; stays the caller's.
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
    // past the limit are set aside in the builder.
    static uint32_t merge(IndexBuilder& builder, uint32_t kind, os::OutputStream& out, IndexMergeListener* listener,
        IndexBuilderInput* input = nullptr);
    // The process-wide limit; callers set it and restore the previous value.
    static uint32_t mergeLimit();
    static uint32_t setMergeLimit(uint32_t limit);

private:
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

// The pattern index of a name index: the distinct names of the merged records. Its two
// scratch files "pttindex<mark>.tmp" and "ptnindex<mark>.tmp" (the mark names the builder,
// each followed by the first free number) exist in the folder from construction to
// destruction.
class PatternIndexBuilder {
public:
    explicit PatternIndexBuilder(const os::Path& folder);
    ~PatternIndexBuilder();
    PatternIndexBuilder(const PatternIndexBuilder&) = delete;
    PatternIndexBuilder& operator=(const PatternIndexBuilder&) = delete;

    void addName(const std::u16string& name);
    // Writes the names as a name index of records without positions; answers its header
    // position, 0 when there are none.
    uint32_t write(os::OutputStream& out);

    const os::TempFile& namesFile() const { return *m_names; }
    const os::TempFile& textFile() const { return *m_texts; }

private:
    os::Path m_folder;
    std::unique_ptr<os::TempFile> m_names;
    std::unique_ptr<os::TempFile> m_texts;
    std::vector<std::u16string> m_distinct;
};
