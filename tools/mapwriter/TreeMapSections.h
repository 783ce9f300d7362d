#pragma once

#include "BitSink.h"

#include <cstdint>
#include <string>
#include <vector>

// The type directory and the name index of a spatial-tree map, written from the objects'
// types and names.
namespace mapwriter {

// One record per run of equal types in object order: {type, first, count}.
struct TypeRun {
    uint16_t type = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};
std::vector<TypeRun> typeRuns(const std::vector<uint16_t>& objectTypes);
// The section: u32 size, then the records of 10 bytes; padding bytes follow the records
// (and are counted in the size) when asked.
std::vector<uint8_t> buildTypeDirectory(const std::vector<TypeRun>& runs, uint32_t padding = 0);

// Where the parts of a name index lie, for tests that damage them.
struct NameIndexLayout {
    std::vector<char16_t> characters;
    // Byte offsets in the section.
    uint32_t recordsStart = 0;
    uint32_t idsStart = 0;
    uint32_t recordCount = 0;
    uint32_t idBits = 0;
    uint32_t childOffsetBits = 0;
    // Object ids in trie order.
    std::vector<uint32_t> ids;
};

// The trie of the names (object id = index; empty names are left out), as a radix trie
// whose records hold the common run below their branching character. The root's run is the
// prefix shared by every name.
std::vector<uint8_t> buildNameIndex(const std::vector<std::u16string>& names, NameIndexLayout* layout = nullptr,
    uint32_t idBits = 0);

}
