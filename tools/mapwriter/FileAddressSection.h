#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A component file's own address index section: the level indexes (stored name indexes of
// version 2), the table blocks and tables of their records, street lists and the bit-packed
// section header at the section position.
namespace mapwriter {

struct FileStreetRef {
    uint16_t map = 0;
    uint16_t item = 0;
    uint32_t position = 0;
};

struct FileAddressItem {
    std::u16string name;
    // Countries: the address-scheme word; others: the item's level - 1.
    uint32_t levelWord = 0;
    uint8_t kind = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t area[4] = {0, 0, -1, -1};
    uint32_t flag = 1;
    std::vector<FileAddressItem> children;
    // A street-level item: its street list (the block's first offset points to it).
    bool streetLevel = false;
    std::vector<FileStreetRef> streets;
    // Other items: a street data position for the block's second table (0: none).
    uint32_t streetData = 0;
};

struct FileAddressScene {
    uint32_t tag = 0x52444151;  // "QADR"
    // Bytes before the section's data.
    uint32_t leading = 16;
    std::vector<FileAddressItem> countries;
};

struct FileAddressFile {
    std::vector<uint8_t> bytes;
    uint32_t sectionPosition = 0;
};

FileAddressFile writeFileAddressSection(const FileAddressScene& scene);

}
