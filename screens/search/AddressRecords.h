#pragma once

#include "os/core/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class AddressItem;
class BinaryListSetting;
class FoundObject;

namespace search {

// The stored form of a chosen building or crossing: five texts (a 16-bit length, then
// that many UTF-16 code units: name, house-number text, part A, part B, street), geometry
// kind, position, second position and the two words of the object reference (32 bits
// each), the type (16 bits) and the display level (8 bits); little-endian throughout.
os::ByteBuffer encodeObjectRecord(const FoundObject& object);
// False, leaving out as it was, for a record cut short or with bytes left over.
bool decodeObjectRecord(const uint8_t* data, size_t size, FoundObject& out);

// A long record kept in 2,048-byte elements of a list setting: element i holds bytes
// [2048 i, 2048 (i + 1)); the last element holds the rest, empty when the size is a
// multiple of 2,048. Loading joins the elements up to the first empty one.
constexpr uint32_t streetRecordChunk = 2048;
void storeStreetRecord(BinaryListSetting& setting, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> loadStreetRecord(BinaryListSetting& setting);

// An address item's stored record (the item with its search parent; the first flag saves
// the item's group as well) and the item of a record, null when it does not decode.
std::vector<uint8_t> encodeAddressItem(const AddressItem& item, bool withGroup);
AddressItem* decodeAddressItem(const uint8_t* data, size_t size, AddressItem* parent);

}  // namespace search
