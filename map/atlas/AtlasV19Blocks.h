#pragma once

#include "map/atlas/Atlas.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace os {
class InputStream;
class StreamSource;
}

// The blocks format-19 maps keep in the atlas's index files, read from streams whose
// every count and position is checked against the data: the versioned search block,
// the level-index blocks of address items and their item link lists.

// A 7-bit variable-length integer of at most 5 bytes whose value fits 32 bits; false
// (the value unset) past the data, past 5 bytes or beyond 32 bits.
bool readIndexVarint(os::InputStream& stream, uint32_t& value);

// What the versioned search block holds.
struct VersionedSearchBlock {
    uint32_t layout = 0;
    uint32_t presence = 0;
    // The position of the file's map data table.
    uint32_t searchValue = 0;
    std::vector<uint16_t> languages;
    // Only in the index file itself.
    std::vector<AddressSchemePair> schemes;
};

// Reads the block at the stream's position, after its tag and tagged size. False when
// the tag is missing, the layout is not 1, the presence word is 0 or the data end early;
// schemes are read only with withSchemes.
bool readVersionedSearchBlock(os::InputStream& stream, bool withSchemes, VersionedSearchBlock& out);

// Reads a level-index block at the position: positions receives those of levels 0 to 20
// and kept the mask of those bits; bits above 20 are read past. recordsAt receives where
// the data after the block begin. False (nothing kept) for a block cut short.
bool readLevelIndexBlock(os::InputStream& stream, uint64_t position, uint32_t& storedMask, uint32_t& kept,
    uint32_t (&positions)[Atlas::levelIndexCount], uint64_t& recordsAt);

// The level indexes a level-index block names, with the file they are read from. Shared
// by the result iterators that read them.
class LevelIndexSet {
public:
    // Only level indexes 0 to 20 are searched.
    static constexpr uint32_t levelCount = Atlas::levelIndexCount;

    LevelIndexSet(os::StreamSource* source, const std::vector<uint16_t>& languages);
    ~LevelIndexSet();
    LevelIndexSet(const LevelIndexSet&) = delete;
    LevelIndexSet& operator=(const LevelIndexSet&) = delete;

    // Reads the block at the position; false without a stream or when the block is cut.
    // Mask bits above 20 are read past and not kept.
    bool read(uint64_t position);

    uint32_t mask() const { return m_mask; }
    // The position of level index k; 0 when absent.
    uint32_t position(uint32_t k) const { return k < levelCount ? m_positions[k] : 0; }
    bool has(uint32_t k) const { return position(k) != 0; }
    // Where the house-number record stream after the block begins.
    uint64_t recordsPosition() const { return m_recordsPosition; }
    uint32_t languageBits() const { return m_languageBits; }
    const std::vector<uint16_t>& languages() const { return m_languages; }
    os::StreamSource* source() const { return m_source; }
    os::InputStream* stream() const { return m_stream.get(); }

private:
    os::StreamSource* m_source;
    std::unique_ptr<os::InputStream> m_stream;
    uint32_t m_mask = 0;
    uint32_t m_positions[levelCount] = {};
    uint64_t m_recordsPosition = 0;
    uint32_t m_languageBits = 0;
    std::vector<uint16_t> m_languages;
};

// One link of an item link list: the linked item in one component map.
struct ItemLink {
    uint32_t localMap = 0;
    uint32_t region = 0;
    // The linked item's data position in its map.
    uint32_t reference = 0;
};

// Reads the item link list at the stream's position. A count above mapCount makes the
// list invalid (false, no links); a link cut by the end of the data or by a variable-length
// integer past 5 bytes ends the list after the links before it. A count of 1 names the
// item's own map and region and stores only the reference.
bool readItemLinks(os::InputStream& stream, uint32_t mapCount, uint32_t ownLocalMap, uint32_t ownRegion,
    std::vector<ItemLink>& out);
