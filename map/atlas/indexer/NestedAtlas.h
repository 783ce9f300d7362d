#pragma once

#include "map/LocalizedText.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/MapLanguageTable.h"
#include "map/atlas/indexer/MapDescriptor.h"
#include "os/io/Path.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace os {
class InputStream;
class OutputStream;
}

struct NestedAtlas;

// Sorts keys made from the maps (lower-cased path, stamp, date word, position), appended.
void makeMapKeys(const std::vector<MapDescriptor>& maps, std::vector<MapKey>& out);

// One map table entry of a nested atlas that stands for a map of the build.
struct NestedMapEntry {
    IndexMapEntry entry;
    MapDescriptor descriptor;
    LocalizedText titleText;
    LocalizedText noticeText;
    uint32_t descriptorIndex = 0;
    NestedAtlas* nested = nullptr;
    uint32_t indexInNested = 0;
};

// A sub-folder atlas (an index file or a container with its index) whose current index
// the build takes over instead of opening its maps.
struct NestedAtlas {
    os::String indexPath;
    // 0 for an index file, else the container header size; index positions count from it.
    uint32_t headerSize = 0;
    AtlasIndexHeader header;
    std::vector<NestedMapEntry> entries;
    // Per nested map table entry, its index in the new index.
    std::vector<uint16_t> newMapIndex;
    MapLanguageTable languages;
    std::vector<std::pair<uint32_t, uint32_t>> searchPairs;
    uint32_t searchValue = 0;
};

// Reads the nested index and keeps the entries that match a map of the build by key. A
// file that cannot be read leaves the record with what was read; counts and positions
// outside the file end the reading there.
void readNestedAtlas(NestedAtlas& record, const os::String& indexPath, uint32_t headerSize,
    const std::vector<MapKey>& keys, const std::vector<MapDescriptor>& maps);

// Moves the stream over the tagged search block of a version-19 index ("QSB1", a 7-bit
// variable-length size, the block); false when the tag is not there.
bool skipTaggedSearchBlock(os::InputStream& stream);

// What the section writer starts from: the new index's folder and the letters and letter
// triples of the atlas's own names.
struct NestedSectionState {
    os::Path baseFolder;
    std::vector<uint16_t> characters;
    std::vector<std::array<uint16_t, 3>> triples;
};

// Writes the nested-atlas section: the records with their new map indices, then the
// atlas-wide letter list and the bit-packed letter triples.
void writeNestedAtlasSection(NestedSectionState& state, const std::vector<std::unique_ptr<NestedAtlas>>& records,
    os::OutputStream& writer);
