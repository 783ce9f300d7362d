#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/atlas/indexer/IndexEntryItem.h"
#include "map/atlas/indexer/IndexListener.h"
#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace os {
class OutputStream;
class Progress;
}

class AddressIndexBuilderFactory;
class AddressNode;
class AddressSource;
class IndexScratchBuffer;
class Map;

// A component file that carries its own address index section.
struct ComponentIndexFile {
    os::String path;
    uint32_t location = 0;
    uint32_t sectionPosition = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    uint8_t precision = 31;
};

// A {key, scheme word} pair of the section head.
struct AddressSchemeEntry {
    uint32_t key = 0;
    uint32_t scheme = 0;
};

// What the tree hands down while it is filled and written.
struct AddressBuildContext {
    os::Path folder;
    Map* map = nullptr;
    uint32_t fileCount = 0;
    AddressIndexBuilderFactory* builders = nullptr;
    // The build's shared work space for the builders, or null.
    IndexScratchBuffer* scratch = nullptr;
};

// One child of a tree node.
struct AddressNodeEntry {
    uint16_t mapIndex = 0;
    // The item's number in the map's address source, whole: a country-sized map numbers
    // more settlements than 16 bits hold, and the level indexes keep all 32 bits.
    uint32_t itemNumber = 0;
    os::String name;
    std::unique_ptr<AddressNode> child;
    uint32_t position = 0;
    gfx::Rect area;
    int32_t x = 0;
    int32_t y = 0;
    uint8_t kind = 0;
};

// A node of the address tree: depth 0 the root, 1 countries, 2 and 3 areas, 4 settlements
// (whose nodes are leaves). Same-named items (ignoring case) of one parent are one entry.
class AddressNode : public IndexListener {
public:
    ~AddressNode() override;

    void onNestedRecord(uint32_t, uint32_t) override {}
    bool addMap(uint32_t, Map&) override { return false; }
    void mapsDone() override { prune(); }
    uint32_t writeSection(uint32_t, os::OutputStream&, os::Progress*) override { return 0; }

    // Adds the items of the source below this node; true when it has children afterwards.
    virtual bool enumerate(uint32_t depth, AddressBuildContext& context, const AddressNodeEntry& entry,
        AddressSource* source);
    // Adds or merges the entry; the children source lists the items below it. Answers the
    // entry's index.
    virtual uint32_t addChild(uint32_t depth, AddressBuildContext& context, AddressNodeEntry entry,
        AddressSource* source);
    // Writes the name indexes of the children and this node's table; the table's position,
    // 0 when none was written. Consumes the children's nodes.
    virtual uint32_t writeTables(uint32_t depth, AddressBuildContext& context, os::OutputStream& out,
        os::Progress* progress);
    virtual bool isEmpty() const { return m_children.empty(); }
    virtual AddressNode* createChild(uint32_t depth);
    // Drops empty child nodes, recursively.
    virtual void prune();

    const std::vector<AddressNodeEntry>& children() const { return m_children; }

protected:
    std::vector<AddressNodeEntry> m_children;

private:
    // The children's indexes by lower-cased name: equal keys are names equal ignoring case.
    std::unordered_map<std::u16string, uint32_t> m_childByName;
};

// A settlement's node: the references to its street data in the maps, kept as an index
// entry list {map index, item number + 1, position}.
class AddressLeaf : public AddressNode {
public:
    bool enumerate(uint32_t depth, AddressBuildContext& context, const AddressNodeEntry& entry,
        AddressSource* source) override;
    uint32_t writeTables(uint32_t depth, AddressBuildContext& context, os::OutputStream& out,
        os::Progress* progress) override;
    bool isEmpty() const override { return m_references.isEmpty(); }
    void prune() override { m_references.prune(); }

    const IndexEntryItem& references() const { return m_references; }

private:
    IndexEntryItem m_references;
};

// The atlas indexer's address hierarchy: the root of the tree, the scheme pairs of its
// countries and the component files with address sections of their own.
class AddressIndexer : public AddressNode {
public:
    // The builders and the work space stay the caller's.
    AddressIndexer(const os::Path& folder, uint32_t startDepth, AddressIndexBuilderFactory& builders,
        IndexScratchBuffer* scratch = nullptr);
    ~AddressIndexer() override;

    void onNestedRecord(uint32_t key, uint32_t scheme) override;
    bool addMap(uint32_t mapIndex, Map& map) override;
    uint32_t addChild(uint32_t depth, AddressBuildContext& context, AddressNodeEntry entry,
        AddressSource* source) override;
    // Writes the address hierarchy section; its head's position, 0 when the index gets none.
    // Throws CreateAtlasException when a builder fails or the progress is cancelled; the
    // scratch files are removed on every way out.
    uint32_t writeSection(uint32_t fileCount, os::OutputStream& out, os::Progress* progress) override;

    const std::vector<AddressSchemeEntry>& schemePairs() const { return m_schemePairs; }
    const std::vector<AddressSchemeEntry>& nestedPairs() const { return m_nestedPairs; }
    const std::vector<ComponentIndexFile>& componentFiles() const { return m_componentFiles; }

    // Pairs written into the head at most (its count is one byte).
    static constexpr uint32_t maxHeadPairs = 255;
    // The scheme word of a country whose map gives none.
    static constexpr uint32_t defaultScheme = 1103;

private:
    uint32_t m_startDepth;
    AddressBuildContext m_context;
    std::vector<AddressSchemeEntry> m_schemePairs;
    std::vector<AddressSchemeEntry> m_nestedPairs;
    std::vector<ComponentIndexFile> m_componentFiles;
    uint32_t m_droppedPairs = 0;

public:
    // Pairs the last writeSection could not write into the head.
    uint32_t droppedPairs() const { return m_droppedPairs; }
};

// The country names no map's top level is indexed under.
bool isExcludedCountryName(const os::String& name);
