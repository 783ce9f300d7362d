#pragma once

#include "map/atlas/indexer/AddressIndexBuilder.h"
#include "map/atlas/indexer/AddressIndexer.h"
#include "os/io/Path.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace os {
class DataWriter;
class InputStream;
class OutputStream;
class Progress;
class StreamSource;
class TempFile;
}

// The tag that starts a component file's own address index section ("QADR").
constexpr uint32_t fileAddressSectionTag = 0x52444151;

// A table of a node's indexes: the mask's set bits (kinds 0 to 20) each with a position,
// and the trailer word.
struct MultiplexedIndexTable {
    static constexpr uint32_t places = 21;
    uint32_t mask = 0;
    uint32_t positions[places] = {};
    uint32_t trailer = 0;
};

// The mask of the table at the position (0 when it cannot be read), its positions by
// kind into positions[0..20] and, when asked, the trailer. Bits above 20 are read past.
uint32_t readIndexTable(os::StreamSource& source, uint32_t position, uint32_t* positions, uint32_t* trailer);
// The tables of the block at base + position of a component file's address section
// (count byte, at most two used, then their offsets from base); the number read, 0 when
// every one failed. Positions are turned into file positions.
uint32_t readFileIndexTables(os::StreamSource& source, uint32_t position, uint32_t base, MultiplexedIndexTable* tables);
// The record's scheme word with its empty nibbles filled (0 gives 1103).
uint32_t normalizeAddressScheme(const AddressIndexRecord& record);
// Copies count bytes from the reader to the writer through the given buffer.
void copyStream(os::OutputStream& writer, os::InputStream& reader, uint64_t count, std::vector<uint8_t>& buffer);

// The per-level scratch files "address%d.tmp", made on first use and removed with the object.
class IndexTempFiles {
public:
    static constexpr uint32_t slots = 14;

    explicit IndexTempFiles(const os::Path& folder);
    ~IndexTempFiles();
    os::TempFile& addressFile(uint32_t slot);

private:
    os::Path m_folder;
    std::unique_ptr<os::TempFile> m_files[slots];
};

// The base of the merge listeners of the address section.
class HierarchyMergeStage : public AddressMergeListener {
public:
    HierarchyMergeStage(const AddressBuildContext& context, uint32_t startLevel);
    ~HierarchyMergeStage() override;

protected:
    // Throws CreateAtlasException when the builder failed or the build is cancelled.
    void checkBuilder(const AddressIndexBuilder& builder) const;
    void checkCancel() const;
    AddressIndexBuilder* createBuilder();
    // Writes a street list into "street.tmp"; the position of its last word.
    uint32_t writeStreetList(const std::vector<IndexEntryItem::Entry>& references);
    // Copies "street.tmp" to the output and writes the head {1, p, street data}; its position.
    uint32_t finishSection(uint32_t indexPosition);

    AddressBuildContext m_context;
    IndexTempFiles m_tempFiles;
    uint32_t m_currentLevel;
    uint32_t m_startLevel;
    std::unique_ptr<os::TempFile> m_streets;
    os::OutputStream* m_output = nullptr;
    uint32_t m_scheme = AddressIndexer::defaultScheme;
    std::vector<uint8_t> m_copyBuffer;
    os::Progress* m_progress = nullptr;
};

// Merges the address sections of component files (and the tree's own tables) into one
// tree of tables, level by level.
class FileMergeStage : public HierarchyMergeStage {
public:
    FileMergeStage(const AddressBuildContext& context, uint32_t startLevel);
    ~FileMergeStage() override;

    // The position of the written head (a table with mask 1), 0 when file 0's table cannot
    // be read.
    uint32_t mergeFiles(const std::vector<ComponentIndexFile>& files, std::vector<AddressSchemeEntry>& pairs,
        os::OutputStream& out, os::Progress* progress);
    void onGroup(std::vector<AddressIndexRecord>& group, const std::u16string* name) override;

private:
    struct FileTables {
        uint32_t streetBase = 0;
        uint32_t tableBase = 0;
        // 0 until the file's first start-level record sets it.
        uint32_t scheme = 0;
        std::unique_ptr<os::StreamSource> source;
    };
    os::StreamSource* fileSource(uint32_t file);

    const std::vector<ComponentIndexFile>* m_files = nullptr;
    std::vector<FileTables> m_tables;
    std::vector<AddressSchemeEntry>* m_pairs = nullptr;
};

// Merges a tree of tables into the final level indexes: below every country one table of
// settlement indexes, every settlement pointing to its street list.
class LevelMergeStage : public HierarchyMergeStage {
public:
    LevelMergeStage(const AddressBuildContext& context, uint32_t startLevel);
    ~LevelMergeStage() override;

    // The position of the written head, 0 when the root table cannot be read.
    uint32_t mergeLevels(os::StreamSource& tree, uint32_t rootPosition, os::OutputStream& out, os::Progress* progress);
    bool wantsName() const override { return true; }
    void onGroup(std::vector<AddressIndexRecord>& group, const std::u16string* name) override;

private:
    void descend(AddressIndexRecord& record, uint32_t level);
    void collectStreets(AddressIndexRecord& record, bool masked);

    os::StreamSource* m_tree = nullptr;
    std::unique_ptr<AddressIndexBuilder> m_startBuilders[MultiplexedIndexTable::places];
    uint32_t m_levelMask = 0;
    // Where the tree file's street lists count from (the root table's trailer).
    uint32_t m_streetBase = 0;
    bool m_levelMode = false;
    bool m_streetsPaused = false;
};
