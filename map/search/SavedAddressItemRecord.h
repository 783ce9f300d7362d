#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class AddressItem;

// The record in which an address item and its context are kept with the address page's
// state: the item's own part (recordSize bytes), then its search parent's record (parentSize
// bytes, the same layout), then the records of the other members of its group. The own part,
// little-endian: u16 magic 60321, u16 version 9, u16 recordSize (56 with geometry, else 32),
// u16 parentSize, u32 map index, u32 object id (the item's entry), u32 extra id (its house
// index offset; 0 in place of -1), u8 level, u8 hasGeometry, with geometry six i32 (point
// x, y, rect minX, minY, maxX, maxY), u16 language, u32 scheme word (the item's code), u8
// rank, then one byte with bit 0 hasChildren and bit 1 the shared-name flag; zero to
// recordSize.
namespace savedaddress {

constexpr uint16_t magic = 60321;
constexpr uint16_t version = 9;
constexpr uint16_t withGeometry = 56;
constexpr uint16_t withoutGeometry = 32;
// Parents nest at most this deep (the address levels); deeper records do not load.
constexpr uint32_t maxDepth = 8;
// Group members read after a record.
constexpr uint32_t maxMembers = 4096;
// The shared-name flag of an item.
constexpr uint32_t flagNameShared = 0x80;

// Appends the item's record. Parent mode 0 saves no parent; 1 saves the search parent
// without its own parent; 2 its whole parent chain. With group, the other members of the
// item's group (by distinct key) follow.
void save(std::vector<uint8_t>& out, const AddressItem& item, uint32_t parentMode, bool withGroup);

// The item of a saved record, made or found through the AddressItemCache, with its parent
// (the given search parent, else the saved one) and its group; null for data under 12
// bytes, another magic or version, sizes past the data, or parents nested past maxDepth.
AddressItem* load(const uint8_t* data, size_t size, AddressItem* searchParent, bool keyed);

}
