/*
 * Lists a street's houses from its house-number record, a run of bit fields that can only be read
 * in order. It holds an object count, a 5-bit offset width and the offsets, then from version 3 a
 * count and the house points, then groups of object references with number ranges, and from
 * version 4 the geometry of the points. openStreetRecord places the reader at the start; a method
 * that wants a later part must skip the earlier ones with exactly the right widths. Houses found
 * end in fileHouse, which sorts them into the exact or the partial list.
 */
#include "map/FoundObject.h"
#include "map/LocalizedText.h"
#include "map/own/HouseIndex.h"
#include "map/own/NameMatcher.h"
#include "map/own/ObjectTextList.h"
#include "map/own/Qm2MapV18.h"
#include "map/search/AddressItem.h"
#include "map/search/SearchResultList.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <algorithm>
#include <vector>

const HouseIndexParameters& Qm2MapV18::houseIndex()
{
    if (!m_houseIndexRead) {
        // The flag is set before the attempt, so a map without the block is not searched for it
        // again.
        m_houseIndexRead = true;
        const uint32_t word = extraTableWord(16);
        if (word != 0 && stream())
            m_houseIndex = readHouseIndexBlock(*stream(), uint64_t(word) + header().extraTablesOffset);
    }
    return m_houseIndex;
}

uint32_t Qm2MapV18::houseIndexPosition()
{
    const HouseIndexParameters& index = houseIndex();
    return index.present ? uint32_t(index.positions[2]) : 0;
}

// With a given stream, both the parameters and the start of the records come from that stream:
// offset 500 with records at 64 means byte 564. Without one, the map's own parameters apply and
// the offset counts from the start of extra stream 2.
bool Qm2MapV18::openStreetRecord(AddressItem& street, os::InputStream* given, HouseIndexParameters& parameters,
    std::unique_ptr<os::BitReader>& reader)
{
    if (!street.hasHouseIndex())
        return false;
    os::InputStream* in = given;
    uint64_t at = street.houseIndexOffset;
    if (given) {
        uint64_t recordsAt = 0;
        parameters = readHouseIndexStreamParameters(*given, recordsAt);
        at += recordsAt;
    } else {
        parameters = houseIndex();
        in = extraStream(2);
    }
    // The upper limit is there because the reader is given a 32-bit byte position, and a larger
    // one would be cut off.
    if (!parameters.present || !in || at >= in->size() || at > 0xFFFFFFFFu)
        return false;
    reader.reset(new os::BitReader(*in, uint32_t(at), 0));
    return true;
}

// A house point is a name reference and two coordinate pairs, relative to the street's rectangle.
// Their widths follow from the size of that rectangle, so street.rect must be the one the points
// were stored with, or the fields behind them are misread.
uint32_t Qm2MapV18::housePointBits(const AddressItem& street, uint32_t& xBits, uint32_t& yBits, uint32_t& shift)
{
    const uint32_t precision = std::min<uint32_t>(header().scaleLimit, 31);
    // The cap at 31 keeps the shift from going negative. A scale limit of 24 gives a shift of 7,
    // so one stored step is 128 map units.
    shift = 31 - precision;
    // The difference is taken in 64 bits because the two edges of a wide rectangle can lie further
    // apart than a signed 32-bit value holds.
    xBits = os::highestBit(uint32_t(int64_t(street.rect.maxX) - street.rect.minX) >> shift);
    yBits = os::highestBit(uint32_t(int64_t(street.rect.maxY) - street.rect.minY) >> shift);
    return nameRefWidth() + 2 * (xBits + yBits);
}

// Option 0 asks for house objects, 1 for house points, and other values for the groups with number
// ranges. The later the part, the more has to be skipped to reach its count.
bool Qm2MapV18::hasChildren(AddressItem& record, uint32_t option)
{
    HouseIndexParameters parameters;
    std::unique_ptr<os::BitReader> reader;
    if (!openStreetRecord(record, nullptr, parameters, reader))
        return false;
    // openStreetRecord has already checked this stream, so it is not null here.
    os::InputStream& in = *extraStream(2);
    const uint32_t objects = reader->read(parameters.countBits);
    if (option == 0)
        return objects != 0;
    const uint32_t offsetBits = reader->read(5);
    if (!houseFieldsFit(*reader, in, objects, offsetBits))
        return false;
    reader->skip(objects * offsetBits);
    uint32_t points = 0;
    if (parameters.version >= 3)
        points = reader->read(parameters.countBits);
    if (option == 1)
        return parameters.version >= 3 && points != 0;
    uint32_t xBits = 0;
    uint32_t yBits = 0;
    uint32_t shift = 0;
    const uint32_t pointBits = housePointBits(record, xBits, yBits, shift);
    if (!houseFieldsFit(*reader, in, points, pointBits))
        return false;
    reader->skip(points * pointBits);
    return reader->read(parameters.widths[0]) != 0;
}

void Qm2MapV18::findByName(AddressItem& street, NameMatcher& matcher, uint32_t mode, SearchResultList& exact,
    SearchResultList& partial, os::InputStream* stream)
{
    // Mode 1 lists the stored house points; other modes take the house objects and the numbers
    // interpolated along the street.
    if (mode == 1)
        findHousePoints(street, matcher, exact, partial, stream);
    else
        findHouses(street, matcher, exact, partial, stream);
}

void Qm2MapV18::fileHouse(NameMatcher& matcher, const FoundObject& record, uint16_t mapIndex,
    SearchResultList& exact, SearchResultList& partial)
{
    const int32_t answer = matcher.match(NameCandidate{record.displayName, record.name, nullptr});
    if (answer < 0)
        return;
    (answer == 0 ? exact : partial).add(record, mapIndex);
}

namespace {

// Moves the reader past the groups, reading just the two counts of each. The field widths must
// agree with those findHouses uses, since the geometry is looked for right where this ends.
bool skipHouseGroups(os::BitReader& reader, os::InputStream& in, const HouseIndexParameters& parameters)
{
    const uint32_t* w = parameters.widths;
    const uint32_t groups = reader.read(w[0]);
    if (!houseFieldsFit(reader, in, groups, 1))
        return false;
    const uint32_t rangeBits = w[4] + w[5] + w[6] + w[7] + w[8] + w[9];
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t refs = reader.read(w[1]);
        const uint32_t ranges = reader.read(w[3]);
        // With 2 references of 20 bits and 3 ranges of 50 bits, a group body takes 40 + 150 = 190
        // bits.
        const uint64_t bits = uint64_t(refs) * w[2] + uint64_t(ranges) * rangeBits;
        if (!houseFieldsFit(reader, in, bits, 1))
            return false;
        // The total may exceed 32 bits, so it is skipped in steps of at most 2^30 bits that fit
        // the 32-bit n.
        for (uint64_t left = bits; left > 0;) {
            const uint32_t n = uint32_t(std::min<uint64_t>(left, 1u << 30));
            reader.skip(n);
            left -= n;
        }
    }
    return true;
}

}

void Qm2MapV18::findHousePoints(AddressItem& street, NameMatcher& matcher, SearchResultList& exact,
    SearchResultList& partial, os::InputStream* given)
{
    HouseIndexParameters parameters;
    std::unique_ptr<os::BitReader> reader;
    if (!openStreetRecord(street, given, parameters, reader) || parameters.version < 3)
        return;
    os::InputStream& in = given ? *given : *extraStream(2);
    const uint32_t objects = reader->read(parameters.countBits);
    const uint32_t offsetBits = reader->read(5);
    if (!houseFieldsFit(*reader, in, objects, offsetBits))
        return;
    reader->skip(objects * offsetBits);
    const uint32_t count = reader->read(parameters.countBits);
    uint32_t xBits = 0;
    uint32_t yBits = 0;
    uint32_t shift = 0;
    const uint32_t pointBits = housePointBits(street, xBits, yBits, shift);
    if (count == 0 || !houseFieldsFit(*reader, in, count, pointBits))
        return;
    // Read the points first: the geometry of version 4 lies behind the groups.
    const AddressItem* city = street.ancestor(3);
    const AddressItem* country = street.ancestor(0);
    // The place stays empty when there is no level-3 ancestor or when it is the same item as the
    // level-0 one.
    const os::String place = !city || city == country ? os::String() : city->bestName();
    const os::String streetName = street.bestName();
    std::vector<FoundObject> houses;
    for (uint32_t i = 0; i < count; ++i) {
        FoundObject record;
        const int32_t nameId = readNameRef(*reader, nameRefWidth());
        LocalizedText names;
        allNames(uint32_t(nameId), names);
        const os::String* name = names.find(header().defaultLanguage());
        record.name = name ? *name : os::String();
        // The shown name follows the chosen language and falls back to the default-language name
        // when that text is missing or empty.
        const os::String* shown = names.find(language() == ownLanguage ? header().defaultLanguage() : language());
        record.displayName = shown && !shown->isEmpty() ? *shown : record.name;
        record.details[0] = streetName;
        record.details[1] = place;
        auto point = [&](uint32_t xv, uint32_t yv) {
            // Undoes the scaling of housePointBits: with a shift of 7, a stored x of 5 lies 640
            // units right of the rectangle's left edge.
            return gfx::Point{int32_t(uint32_t(street.rect.minX) + uint32_t(uint64_t(xv) << shift)),
                int32_t(uint32_t(street.rect.minY) + uint32_t(uint64_t(yv) << shift))};
        };
        const uint32_t x1 = reader->read(xBits);
        const uint32_t y1 = reader->read(yBits);
        const uint32_t x2 = reader->read(xBits);
        const uint32_t y2 = reader->read(yBits);
        record.firstPoint = record.labelPoint = record.nearestPoint = point(x1, y1);
        record.anchorPoint = point(x2, y2);
        record.precision = uint8_t(31 - shift);
        houses.push_back(record);
    }
    if (parameters.version >= 4) {
        // The geometry follows the address-range groups.
        if (!skipHouseGroups(*reader, in, parameters))
            return;
        // The geometry starts on a byte boundary: at bit 83 this skips 5 bits to reach 88, and at
        // bit 88 it skips none.
        reader->skip((8 - reader->bitPosition() % 8) % 8);
        const uint32_t w = header().pointCountWord & 15;
        const uint32_t precision = 31 - shift;
        // Geometry entries come in the same order as the points and carry no key, so the houses
        // must not be reordered or filtered before this loop.
        for (FoundObject& record : houses) {
            // Running out of data ends the geometry, but the houses read so far are still filed
            // below.
            if (!houseFieldsFit(*reader, in, 1, w))
                break;
            const uint32_t k = reader->read(w);
            if (k == 0)
                continue;
            // The position of the points is noted and their coordinates skipped, so nothing is
            // decoded here.
            record.pointsBitPosition = uint32_t(reader->bitPosition());
            record.pointCount = k;
            if (!houseFieldsFit(*reader, in, uint64_t(k) * 2, precision))
                break;
            reader->skip(k * 2 * precision);
        }
    }
    // Filing waits until the geometry is attached, because the lists are handed the record as it
    // stands at that moment.
    for (const FoundObject& record : houses)
        fileHouse(matcher, record, street.mapIndex, exact, partial);
}

// Collects houses from two sources: stored objects, and numbers interpolated along the street line
// from the ranges of the groups.
void Qm2MapV18::findHouses(AddressItem& street, NameMatcher& matcher, SearchResultList& exact,
    SearchResultList& partial, os::InputStream* given)
{
    HouseIndexParameters parameters;
    std::unique_ptr<os::BitReader> reader;
    if (!openStreetRecord(street, given, parameters, reader))
        return;
    os::InputStream& in = given ? *given : *extraStream(2);
    const uint32_t objects = reader->read(parameters.countBits);
    const uint32_t offsetBits = reader->read(5);
    if (!houseFieldsFit(*reader, in, objects, offsetBits))
        return;
    for (uint32_t i = 0; i < objects; ++i) {
        const uint64_t offset = reader->read(offsetBits);
        FoundObject record;
        if (!readObject(uint64_t(auxiliaryWord()) + offset, 4, record, gfx::Point{}, 32768, 0xFEFF,
                header().defaultLanguage()))
            continue;
        // A house that carries a name of its own (a shop, a school) is listed by its house
        // number, the first text of its text block.
        if (record.textBytePosition != 0) {
            std::unique_ptr<ObjectTextList> texts(readObjectTexts(*this, record));
            os::String number;
            if (texts && texts->text(0, number) && !number.isEmpty()) {
                record.house = number;
                record.name = record.displayName = number;
            }
        }
        // The matcher works on names, so a house still without one after the text block was tried
        // is dropped.
        if (record.name.isEmpty())
            continue;
        record.street = record.details[0] = street.bestName();
        fileHouse(matcher, record, street.mapIndex, exact, partial);
    }
    if (parameters.version >= 3) {
        const uint32_t points = reader->read(parameters.countBits);
        uint32_t xBits = 0;
        uint32_t yBits = 0;
        uint32_t shift = 0;
        const uint32_t pointBits = housePointBits(street, xBits, yBits, shift);
        if (!houseFieldsFit(*reader, in, points, pointBits))
            return;
        // The points belong to findHousePoints; they are skipped here to bring the reader to the
        // groups.
        reader->skip(points * pointBits);
    }
    const uint32_t* w = parameters.widths;
    const uint32_t groups = reader->read(w[0]);
    if (!houseFieldsFit(*reader, in, groups, 1))
        return;
    const uint32_t rangeBits = w[4] + w[5] + w[6] + w[7] + w[8] + w[9];
    const uint32_t precision = std::min<uint32_t>(header().scaleLimit, 31);
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t refs = reader->read(w[1]);
        const uint32_t rangeCount = reader->read(w[3]);
        // Both counts come from the file and are checked against the data left before they drive
        // the loops below.
        if (!houseFieldsFit(*reader, in, refs, w[2]) ||
            !houseFieldsFit(*reader, in, uint64_t(refs) * w[2] + uint64_t(rangeCount) * rangeBits, 1))
            return;
        os::Vector<gfx::Point> line;
        FoundObject scratch;
        // This takes the group's references from the same reader, so it has to run before the
        // ranges are read.
        streetPolyline(refs, w[2], *reader, line, scratch);
        os::Vector<HouseRange> ranges;
        for (uint32_t r = 0; r < rangeCount; ++r) {
            HouseRange range;
            // The six fields must be read in this order, and their widths are the ones summed in
            // rangeBits.
            range.startPoint = reader->read(w[4]);
            range.endPoint = reader->read(w[5]);
            range.leftFirst = reader->read(w[6]);
            range.leftLast = reader->read(w[7]);
            range.rightFirst = reader->read(w[8]);
            range.rightLast = reader->read(w[9]);
            ranges.push_back(range);
        }
        os::Vector<PlacedHouse> placed;
        interpolateHouseNumbers(line, ranges, cosLatitude(), placed);
        for (const PlacedHouse& house : placed) {
            // An interpolated house has no stored object behind it: its name is the computed
            // number, and its four points are one and the same position.
            FoundObject record;
            record.name = os::String::fromUInt(house.number);
            record.displayName = record.name;
            const gfx::Point at{house.x, house.y};
            record.firstPoint = record.labelPoint = record.nearestPoint = record.anchorPoint = at;
            record.type = 0x2800;
            record.precision = uint8_t(precision);
            record.flags = 1;
            fileHouse(matcher, record, street.mapIndex, exact, partial);
        }
    }
    // Sorting comes last because both sources add to the lists. It covers the whole lists,
    // including entries the caller had already put there.
    exact.sortByName(nameComparator());
    partial.sortByName(nameComparator());
}
