/*
 * Keeps the header that both kinds of jam store share and moves it to and from its fixed-size
 * record. The derived stores call writeRecord or readRecord first and then handle their own codes,
 * so the field order here must stay the same in both directions.
 */
#include "services/cache/MapJamData.h"

#include "services/cache/CacheFileBytes.h"

#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"

namespace cache {

MapJamData::~MapJamData() = default;

void MapJamData::setThresholds(uint8_t t1, uint8_t t2, uint8_t t3)
{
    thresholds.threshold1 = t1;
    thresholds.threshold2 = t2;
    thresholds.threshold3 = t3;
}

// Takes ownership of the table; the one held before is released.
void MapJamData::setCoding(uint8_t newMaxCode, uint8_t newIdWidth, os::OwnedPtr<HuffmanTable> table)
{
    maxCode = newMaxCode;
    idWidth = newIdWidth;
    m_widthTable = std::move(table);
}

// The width table has a single owner and is left out, so a copy has none until setCoding is
// called.
void MapJamData::copyHeader(const MapJamData& source)
{
    year = source.year;
    month = source.month;
    day = source.day;
    dataStamp = source.dataStamp;
    for (int i = 0; i < 4; ++i)
        rect[i] = source.rect[i];
    mapIndex = source.mapIndex;
    thresholds = source.thresholds;
    maxCode = source.maxCode;
    idWidth = source.idWidth;
}

// The sizes add up to recordSize: 2 + 1 + 1 + 4 + 16 + 4 + 5 = 33. A new field must change that
// constant too.
void MapJamData::writeRecord(std::vector<uint8_t>& out) const
{
    CacheFileBytes::appendU16(out, year);
    out.push_back(month);
    out.push_back(day);
    CacheFileBytes::appendU32(out, dataStamp);
    for (int32_t value : rect)
        CacheFileBytes::appendU32(out, uint32_t(value));
    CacheFileBytes::appendU32(out, mapIndex);
    out.push_back(thresholds.threshold1);
    out.push_back(thresholds.threshold2);
    out.push_back(thresholds.threshold3);
    out.push_back(maxCode);
    out.push_back(idWidth);
}

void MapJamData::readRecord(os::ByteCursor& cursor)
{
    // Checked once for the whole record, so a short one throws before a field is changed.
    if (!cursor.has(recordSize))
        throw os::IOException();
    year = cursor.u16();
    month = cursor.u8();
    day = cursor.u8();
    dataStamp = cursor.u32();
    for (int32_t& value : rect)
        value = cursor.i32();
    mapIndex = cursor.u32();
    thresholds.threshold1 = cursor.u8();
    thresholds.threshold2 = cursor.u8();
    thresholds.threshold3 = cursor.u8();
    maxCode = cursor.u8();
    idWidth = cursor.u8();
}

}
