#pragma once

#include "os/core/Exception.h"
#include "os/core/OwnedPtr.h"
#include "os/io/Path.h"
#include "search/IndexNameTables.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace os {
class OutputStream;
class Progress;
class StreamSource;
}

class PatternIndexBuilder;
class SearchIndexReader;

// A build the stored fields cannot hold (too many roots, characters, languages or
// entries); thrown before anything is written.
class IndexLimitException : public os::Exception {
public:
    explicit IndexLimitException(const os::String& what)
        : m_what(what)
    {
    }
    os::String message() const override { return m_what; }

private:
    os::String m_what;
};

// Told about the entries of an update build node by node, in entry order.
class IndexEntrySink {
public:
    virtual ~IndexEntrySink();
    // Whether onEntries gets the name of the node's entries.
    virtual bool wantsName() const = 0;
    // The entries whose names end at one node; the name when wanted, else null.
    virtual void onEntries(const std::vector<SearchEntry>& entries, const std::u16string* name) = 0;
};

// Builds one search section (kind 8) from batches of name records and existing sections.
// Calling order: constructor; addBatch (or addBatchDeferred) and addIndex any number of
// times; build once. Names are indexed by their first 64 code units; names shorter than
// three units cannot be keyed and are left out. Callers lower-case names before adding them.
//
// Scratch files live in the folder given to build: "mindex<address>.tmp<N>" for postings of
// builds over 50,000 entries and the node stream's swap file; they are created exclusively
// and removed when the build ends, also when it ends with an exception.
class SearchIndexBuilder {
public:
    static constexpr uint32_t memoryBuildLimit = 50000;
    static constexpr uint32_t pendingPostingLimit = 4096;
    static constexpr uint32_t spillListMinimum = 10;
    static constexpr uint32_t maxLabelLength = 15;
    // Labels kept in memory before they move to the scratch file.
    static constexpr uint32_t labelMemoryLimit = 4096;
    static constexpr uint32_t kind = 8;

    // Flags of build: entries carry a point, a rectangle, (header only), a flag bit.
    enum Flags : uint8_t { withPoint = 1, withRectangle = 2, headerFlag = 4, withFlagBit = 8 };

    // extraMaximum: the largest map index (extra value) of the entries; 0 stores none.
    explicit SearchIndexBuilder(uint32_t extraMaximum);
    ~SearchIndexBuilder();
    SearchIndexBuilder(const SearchIndexBuilder&) = delete;
    SearchIndexBuilder& operator=(const SearchIndexBuilder&) = delete;

    // Sorts the batch and keeps it in memory, or as a chunk of the scratch stream when
    // memory is short (never without a scratch stream).
    void addBatch(std::vector<NameTableRecord> batch, os::OutputStream* scratch);
    // The same, with the collection pass left to build.
    void addBatchDeferred(std::vector<NameTableRecord> batch, os::OutputStream* scratch);
    // Absorbs the section at the offset: its bytes are copied to the scratch stream, read
    // back at build through the scratch reader. False when that (offset, map index) was
    // added before, or the section cannot be read or holds nothing.
    bool addIndex(const os::StreamSource& file, uint64_t offset, uint16_t mapIndex, os::OutputStream& scratch);
    bool addIndexUnchecked(const os::StreamSource& file, uint64_t offset, uint16_t mapIndex, os::OutputStream& scratch);

    // Update builds. Older sources (the names of the index being updated) take part only
    // where their trigram group meets a group of the new batches: those groups are merged
    // into the section, every other older group is carried over, its records (with their
    // whole names) listed in carriedOver for the caller. The section's type and language
    // tables and entry widths then come from its own entries alone.
    void addOlderBatch(std::vector<NameTableRecord> batch, os::OutputStream* scratch);
    bool addOlderIndex(const os::StreamSource& file, uint64_t offset, uint16_t mapIndex, os::OutputStream& scratch);
    // Sees the entries of every node as the build numbers them; stays the caller's.
    void setEntrySink(IndexEntrySink* sink) { m_sink = sink; }
    // The older records the last build did not merge, in trigram order of their groups.
    const std::vector<NameTableRecord>& carriedOver() const { return m_carriedOver; }

    // Writes the section to the output; answers its header position. The scratch reader
    // reads what addBatch and addIndex wrote to the scratch stream (null when nothing
    // was). entryCopy, when given, receives every entry as written.
    uint64_t build(uint8_t flags, os::OutputStream& out, os::StreamSource* scratchReader, const os::Path& folder,
        std::vector<SearchEntry>* entryCopy = nullptr);

    // Whether a trigram's list of listSize postings moves to the scratch file with pending
    // postings in memory: unforced only from 4,096 pending and for lists of 10 or more.
    static bool movesPostings(uint32_t pending, size_t listSize, bool force);

    // After each trigram group the build sets the progress to the entries written so far
    // (and to all of them, forced, at the end); it stays the caller's.
    void setProgress(os::Progress* progress) { m_progress = progress; }
    // The node type table the build fills (the types below every node); stays the caller's.
    void setNodeTypeTable(PatternIndexBuilder* table) { m_nodeTypes = table; }

    // What the last build moved to its scratch file.
    struct BuildStats {
        uint32_t postingChunks = 0;
        uint32_t labelChunks = 0;
        // Of the unforced moves: the fewest pending postings and the shortest list moved.
        uint32_t smallestPendingAtSpill = UINT32_MAX;
        uint32_t smallestMovedList = UINT32_MAX;
    };
    const BuildStats& stats() const { return m_stats; }

    // Tests: batches go to the scratch stream whatever the free memory.
    void setBatchesOnFile(bool onFile) { m_batchesOnFile = onFile; }
    // Tests: the entry count above which the build keeps the "mindex" scratch file.
    void setMemoryBuildLimit(uint64_t limit) { m_memoryBuildLimit = limit; }
    // The number of entries all sources hold.
    uint64_t entryCount() const { return m_entryTotal; }

private:
    struct Source;
    struct TrigramRecord;
    struct Posting;
    struct Label;
    struct PendingNode;
    class Writer;

    void collect(const std::vector<NameTableRecord>& batch);
    void collectIndex(SearchIndexReader& index);
    void addSorted(std::vector<NameTableRecord> batch, os::OutputStream* scratch, bool collectNow, bool older);
    bool absorb(const os::StreamSource& file, uint64_t offset, uint16_t mapIndex, os::OutputStream& scratch,
        bool older);
    void finishTables();

    uint32_t m_extraMaximum;
    uint64_t m_memoryBuildLimit = memoryBuildLimit;
    BuildStats m_stats;
    os::Progress* m_progress = nullptr;
    PatternIndexBuilder* m_nodeTypes = nullptr;
    IndexEntrySink* m_sink = nullptr;
    bool m_hasOlder = false;
    std::vector<NameTableRecord> m_carriedOver;
    bool m_batchesOnFile = false;
    bool m_collected = false;
    bool m_built = false;
    std::vector<char16_t> m_alphabet;
    std::vector<uint32_t> m_types;
    std::vector<uint16_t> m_languages;
    std::vector<uint64_t> m_trigramKeys;
    std::vector<uint64_t> m_rootKeys;
    uint32_t m_maxId = 0;
    uint32_t m_maxX = 1;
    uint32_t m_maxY = 1;
    uint32_t m_maxClass = 0;
    uint32_t m_absorbedIdWidth = 0;
    uint32_t m_absorbedXWidth = 0;
    uint32_t m_absorbedYWidth = 0;
    uint32_t m_absorbedClassWidth = 0;
    uint64_t m_entryTotal = 0;
    std::vector<std::unique_ptr<Source>> m_sources;
    std::set<std::pair<uint64_t, uint16_t>> m_addedIndexes;
};
