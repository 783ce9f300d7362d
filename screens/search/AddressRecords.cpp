/*
 * Turns a chosen object or address item into bytes for the settings and back. An object record is
 * written field by field without tags, so decodeObjectRecord has to read in exactly the order
 * encodeObjectRecord writes. A street record is cut into fixed-size list elements and joined again
 * on loading, with an empty element as the end mark. Address items go through savedaddress, which
 * alone defines their bytes.
 */
#include "screens/search/AddressRecords.h"

#include "map/FoundObject.h"
#include "map/search/SavedAddressItemRecord.h"
#include "os/io/ByteCursor.h"
#include "ui/settings/ListSettings.h"

#include <algorithm>

namespace search {

namespace {

void putU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    putU16(out, v & 0xFFFF);
    putU16(out, v >> 16);
}

void putText(std::vector<uint8_t>& out, const os::String& text)
{
    // The length field holds 16 bits: a longer text is kept cut.
    const uint32_t n = std::min<uint32_t>(text.length(), 0xFFFF);
    putU16(out, n);
    for (uint32_t i = 0; i < n; ++i)
        putU16(out, *text.charAt(i));
}

bool readText(os::ByteCursor& in, os::String& out)
{
    uint16_t n = 0;
    // The whole text is checked against the remaining bytes before anything is allocated or read;
    // the loop below relies on it, since its reads are not checked one by one.
    if (!in.tryU16(n) || !in.has(size_t(n) * 2))
        return false;
    std::vector<char16_t> units(n);
    for (uint16_t i = 0; i < n; ++i)
        units[i] = char16_t(in.u16());
    out = os::String(units.data(), n);
    return true;
}

}  // namespace

os::ByteBuffer encodeObjectRecord(const FoundObject& object)
{
    std::vector<uint8_t> out;
    putText(out, object.name);
    putText(out, object.house);
    putText(out, object.details[0]);
    putText(out, object.details[1]);
    putText(out, object.street);
    // The kind is widened to 32 bits so that it and the six values after it can be read back as
    // seven equal words.
    putU32(out, object.kind);
    putU32(out, uint32_t(object.labelPoint.x));
    putU32(out, uint32_t(object.labelPoint.y));
    putU32(out, uint32_t(object.nearestPoint.x));
    putU32(out, uint32_t(object.nearestPoint.y));
    putU32(out, object.objectId);
    putU32(out, object.locator);
    putU16(out, object.type);
    out.push_back(object.levelShift);
    return os::ByteBuffer(uint32_t(out.size()), out.data());
}

bool decodeObjectRecord(const uint8_t* data, size_t size, FoundObject& out)
{
    os::ByteCursor in(data, size);
    // Reading into a local object is what keeps out unchanged when a later field fails.
    FoundObject read;
    if (!readText(in, read.name) || !readText(in, read.house) || !readText(in, read.details[0]) ||
        !readText(in, read.details[1]) || !readText(in, read.street))
        return false;
    uint32_t words[7] = {};
    for (uint32_t& w : words)
        if (!in.tryU32(w))
            return false;
    uint16_t type = 0;
    uint8_t level = 0;
    if (!in.tryU16(type) || !in.tryU8(level) || !in.atEnd())
        return false;
    // The range is checked on the full word, because narrowing first would let 256 pass as kind 0.
    if (words[0] > 3)
        return false;
    read.kind = uint8_t(words[0]);
    read.labelPoint = gfx::Point{int32_t(words[1]), int32_t(words[2])};
    read.nearestPoint = gfx::Point{int32_t(words[3]), int32_t(words[4])};
    read.objectId = words[5];
    read.locator = words[6];
    read.type = type;
    read.levelShift = level;
    out = read;
    return true;
}

void storeStreetRecord(BinaryListSetting& setting, const std::vector<uint8_t>& bytes)
{
    uint32_t element = 0;
    size_t at = 0;
    for (; at + streetRecordChunk <= bytes.size(); at += streetRecordChunk)
        setting.set(element++, os::ByteBuffer(streetRecordChunk, bytes.data() + at));
    // 5,000 bytes give two full elements and one of 904. 4,096 bytes give two full ones and an
    // empty third, which is still written because it ends the join.
    setting.set(element++, os::ByteBuffer(uint32_t(bytes.size() - at), bytes.data() + at));
    // Elements left from a longer record would be joined on loading.
    while (element < setting.size() && setting.get(element).size() != 0)
        setting.set(element++, os::ByteBuffer());
}

std::vector<uint8_t> loadStreetRecord(BinaryListSetting& setting)
{
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < BinaryListSetting::maxElements; ++i) {
        const os::ByteBuffer& part = setting.get(i);
        if (part.size() == 0)
            break;
        out.insert(out.end(), part.data(), part.data() + part.size());
    }
    return out;
}

std::vector<uint8_t> encodeAddressItem(const AddressItem& item, bool withGroup)
{
    std::vector<uint8_t> out;
    savedaddress::save(out, item, 2, withGroup);
    return out;
}

AddressItem* decodeAddressItem(const uint8_t* data, size_t size, AddressItem* parent)
{
    if (!data || size == 0)
        return nullptr;
    return savedaddress::load(data, size, parent, true);
}

}  // namespace search
