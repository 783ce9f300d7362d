/*
 * Reads the header of a layered map file and prepares what later record reads depend on: block
 * positions, field widths, code tables, names, attributes and the profile map. The constructor
 * does it all in one pass, and its order matters, since the header is one continuous bit sequence
 * and later steps use widths and tables set by earlier ones. Damaged or unsupported data ends in a
 * MapFormatException, so a constructed header has passed these checks. The set of streams at the
 * end is opened from its own clone of the source. Both classes are counted by use and delete
 * themselves on the last release.
 */
#include "map/layered/LayerFileHeader.h"

#include "map/MapFormatException.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"
#include "os/text/Locale.h"

namespace {

constexpr uint32_t maxFieldWidth = 32;

uint32_t bitsOf(uint32_t value)
{
    return os::highestBit(value);
}

}

// Splits a bit offset into whole bytes and a rest: position 100 with offset 21 starts at byte 102,
// bit 5. Positions that do not fit 32 bits or lie at or past the end of the stream are refused,
// and the comparison with the start position catches a sum that wrapped.
os::BitReader layerReaderAt(os::InputStream& stream, uint64_t position, uint64_t bitOffset)
{
    const uint64_t byte = position + bitOffset / 8;
    if (position > 0xFFFFFFFFu || byte < position || byte > 0xFFFFFFFFu || byte >= stream.size())
        throw MapFormatException();
    return os::BitReader(stream, uint32_t(byte), uint32_t(bitOffset % 8));
}

LayerFileHeader::LayerFileHeader(os::InputStream& headerStream, os::StreamSource& source, uint64_t position,
    uint16_t language)
    : headerPosition(position)
{
    os::BitReader reader(headerStream, 0, 0);
    readFields(reader);
    checkWidths();
    params.setDefaults(20);
    // For these versions the parameters lie in the bit sequence between the fixed fields and the
    // tail, so they must be read here for readTail to start at the right bit.
    if (version >= 16)
        params.read(reader);
    else
        params.setDefaults(version);
    readTail(reader);
    // Has to follow readTail, which sets longLengthBits, and precede selectLanguage and
    // readProfiles, which use widths or counts prepared here and before.
    deriveWidths();

    os::OwnedPtr<os::InputStream> stream(source.openStream(0, 0));
    if (!stream)
        throw MapFormatException();
    loadTable(*stream, deltaXTablePos, deltaXTable);
    loadTable(*stream, deltaYTablePos, deltaYTable);
    loadTable(*stream, nameTextTablePos, nameTextTable);

    namesFactory.reset(source.clone());
    if (!namesFactory)
        throw MapFormatException();
    // An end before the start wraps to a huge unsigned value, which the 32-bit test below refuses.
    const uint64_t namesSize = namesEndPos - namesPos;
    if (namesPos > 0xFFFFFFFFu || namesSize > 0xFFFFFFFFu)
        throw MapFormatException();
    // The name table is handed over by address, so it must be loaded before this and live as long
    // as the names.
    names.init(namesFactory->openStream(0, 0), uint32_t(namesPos), uint32_t(namesSize), defaultLanguage,
        &nameTextTable, nullptr);
    selectLanguage(language);

    readAttributes(*stream);
    if (version >= 10) {
        detailTable.reset(new HuffmanTable);
        loadTable(*stream, detailTablePos, *detailTable);
        if (hasJunctions) {
            pairTable.reset(new HuffmanTable);
            loadTable(*stream, pairTablePos, *pairTable);
        }
        if (hasSingleTable) {
            singleTable.reset(new HuffmanTable);
            loadTable(*stream, singleTablePos, *singleTable);
        }
    }
    readProfiles(*stream);
}

LayerFileHeader::~LayerFileHeader() = default;

void LayerFileHeader::releaseUse()
{
    // Needs an object made with new, and the caller must not touch it after giving back its use.
    if (--useCount == 0)
        delete this;
}

// Fields are read strictly in file order, so each skip matters: dropping or resizing one would
// shift everything after it. The version decides which later fields exist.
void LayerFileHeader::readFields(os::BitReader& reader)
{
    if (reader.read(32) != tag)
        throw MapFormatException();
    version = reader.read(32);
    if (version < minVersion || version > maxVersion)
        throw MapFormatException();
    // Positions are stored as distances back from the header: with the header at 5000, a stored
    // 1200 means 3800. A distance larger than the header position wraps to a value above 32 bits,
    // which the checks made before use refuse.
    const auto pos = [&]() { return headerPosition - uint64_t(reader.read(32)); };
    reader.skip(32);
    nodeCount = reader.read(32);
    elementCount = reader.read(32);
    unlinkedCount = reader.read(32);
    reader.skip(4 * 32);
    minX = reader.read(32);
    minY = reader.read(32);
    minZ = reader.read(32);
    maxX = reader.read(32);
    maxY = reader.read(32);
    maxZ = reader.read(32);
    attributeCount = reader.read(32);
    hubCount = reader.read(32);
    defaultLanguage = uint16_t(reader.read(32));
    profileKeyCount = reader.read(32);
    profileCount = reader.read(32);
    elementBasePos = pos();
    namesEndPos = pos();
    hubBlockPos = pos();
    linkListPos = pos();
    attributeTablePos = pos();
    nameTextTablePos = pos();
    namesPos = pos();
    deltaXTablePos = pos();
    deltaYTablePos = pos();
    nodeRecordsPos = pos();
    elementRecordsPos = pos();
    reader.skip(2 * 32);
    detailsPos = pos();
    reader.skip(2 * 32);
    sparePos = pos();
    reader.skip(32);
    hubCostBits = reader.read(8);
    precisionBits = reader.read(8);
    linkRefBits = reader.read(8);
    lengthBits = reader.read(8);
    attributeIndexBits = reader.read(8);
    timeBits = reader.read(8);
    reader.skip(2 * 8);
    geometryCountBits = reader.read(8);
    reader.skip(8);
    tableForm = reader.read(8);
    coordinateBits = reader.read(8);
    precisionBase = reader.read(8);
    if (version >= 9) {
        shortElementsPos = pos();
        longElementsPos = pos();
        detailsOffsetBits = reader.read(8);
    }
    if (version >= 10) {
        detailTablePos = pos();
        // A single flag bit, so the fields after it are no longer aligned to bytes and must go
        // through the bit reader.
        hasJunctions = reader.read(1) != 0;
        if (hasJunctions) {
            junctionOffsetBits = reader.read(8);
            junctionBlockPos = pos();
            junctionIndexPos = pos();
            pairTablePos = pos();
            junctionCount = reader.read(32);
        }
        hasSingleTable = reader.read(1) != 0;
        if (hasSingleTable)
            singleTablePos = pos();
    }
}

void LayerFileHeader::readTail(os::BitReader& reader)
{
    const auto pos = [&]() { return headerPosition - uint64_t(reader.read(32)); };
    if (version >= 19) {
        extraPos = pos();
        hasExtraWord = reader.read(1) != 0;
        if (hasExtraWord)
            extraWord = reader.read(32);
    }
    // Before version 20 both record forms share one length width. The check is repeated here
    // because checkWidths runs before this field is read.
    longLengthBits = version >= 20 ? reader.read(8) : lengthBits;
    if (longLengthBits > maxFieldWidth)
        throw MapFormatException();
}

// Every record field is cut with one bit reader call; a width beyond a word, or a
// coordinate precision beyond the 31 bits of a map coordinate, is damaged data.
void LayerFileHeader::checkWidths() const
{
    const uint32_t widths[] = {hubCostBits, precisionBits, linkRefBits, lengthBits, attributeIndexBits, timeBits,
        geometryCountBits, detailsOffsetBits, junctionOffsetBits};
    for (uint32_t width : widths) {
        if (width > maxFieldWidth)
            throw MapFormatException();
    }
    if (coordinateBits > 31 || precisionBase > 31)
        throw MapFormatException();
}

void LayerFileHeader::deriveWidths()
{
    // The value with all bits set stands for no link: 12 bits give 4095. The full width is handled
    // apart because shifting a 32-bit value by 32 is undefined.
    noneLinkRef = linkRefBits >= 32 ? 0xFFFFFFFFu : (1u << linkRefBits) - 1;
    nodeRefBits = bitsOf(nodeCount);
    elementRefBits = bitsOf(elementCount);
    // The widths cover the extent of the map's box rather than whole coordinates, so a small area
    // needs fewer bits.
    xBits = bitsOf(maxX - minX);
    yBits = bitsOf(maxY - minY);
    zBits = bitsOf(maxZ - minZ);
    profileBits = bitsOf(profileCount);
    nodeRecordBits = zBits + 2 * elementRefBits + yBits + xBits + (version < 20 ? 1 : 0);
    oldElementRecordBits = 2 * (linkRefBits + nodeRefBits + 17) + timeBits + attributeIndexBits + lengthBits
        + precisionBits + nodeRefBits;
    const uint32_t linkedBits = bitsOf(elementCount - unlinkedCount);
    const uint32_t unlinkedBits = bitsOf(unlinkedCount);
    // Sized for the larger of the two groups, so an index into either the linked or the unlinked
    // elements fits the same field.
    subIndexBits = linkedBits > unlinkedBits ? linkedBits : unlinkedBits;
    elementBaseBits = version >= 9 ? subIndexBits + attributeIndexBits + 1 : 0;
    // These sums are the exact record sizes in bits. With 10 length bits, 12 node bits and 20
    // offset bits a short record takes 10 + 26 + 20 = 56, so a change to the record layout must be
    // matched here.
    shortRecordBits = lengthBits + 2 * (nodeRefBits + 1) + detailsOffsetBits;
    longRecordBits = 2 * linkRefBits + timeBits + longLengthBits + precisionBits + detailsOffsetBits
        + 2 * nodeRefBits + 2;
}

void LayerFileHeader::loadTable(os::InputStream& stream, uint64_t position, HuffmanTable& table) const
{
    os::BitReader reader = layerReaderAt(stream, position);
    if (!table.loadCoded(reader, tableForm))
        throw MapFormatException();
}

// Tries the requested language, then that of the system locale, then the file's default, and fails
// only if all three are refused. The value 0xFFFF means that no language was requested.
void LayerFileHeader::selectLanguage(uint16_t language)
{
    bool selected = language < 0xFFFF && names.setLanguage(language);
    if (!selected)
        selected = names.setLanguage(os::Locale::instance()->languageId());
    if (!selected)
        selected = names.setLanguage(defaultLanguage);
    if (!selected)
        throw MapFormatException();
    nameCount = names.nameCount(defaultLanguage);
    // The width is taken from the highest index, not the count. Without names there is no such
    // index, and subtracting one would wrap.
    nameRefBits = nameCount == 0 ? 0 : bitsOf(nameCount - 1);
}

// The table's words must lie in the file: a count the stream cannot hold is refused
// before anything is allocated.
void LayerFileHeader::readAttributes(os::InputStream& stream)
{
    const uint64_t size = stream.size();
    // The position is compared first so that the subtraction cannot wrap. The product is widened
    // because a count of 0x40000000 times 4 would be 0 in 32 bits.
    if (attributeTablePos > size || uint64_t(attributeCount) * 4 > size - attributeTablePos)
        throw MapFormatException();
    if (!stream.seek(int64_t(attributeTablePos), 1))
        throw MapFormatException();
    if (!attributeTable.reserve(attributeCount))
        throw MapFormatException();
    for (uint32_t i = 0; i < attributeCount; ++i)
        attributeTable.push_back(stream.readUInt32());
}

// The hub block starts with one node reference per hub, followed by a square cost matrix for each
// profile. With 3 hubs, 10-bit references, 2 profiles and 16-bit costs it ends at 30 + 288 = 318
// bits.
uint64_t LayerFileHeader::hubMatrixEndBits() const
{
    const uint64_t hubs = hubCount;
    return hubs * nodeRefBits + uint64_t(profileCount) * hubs * hubs * hubCostBits;
}

void LayerFileHeader::readProfiles(os::InputStream& stream)
{
    const uint64_t size = stream.size();
    const uint64_t hubs = hubCount;
    // The matrix and the pairs must fit in the file; this also keeps the bit offsets of
    // hub costs far from overflowing.
    if (hubs > 0xFFFFu || profileCount > 0xFFFFu || hubBlockPos > size)
        throw MapFormatException();
    const uint64_t matrixBits = hubMatrixEndBits();
    const uint64_t pairBits = uint64_t(profileKeyCount) * (32 + profileBits);
    // The first comparison guards the second, whose subtraction would wrap if the matrix alone did
    // not fit.
    if (matrixBits / 8 > size - hubBlockPos || pairBits / 8 > size - hubBlockPos - matrixBits / 8)
        throw MapFormatException();
    // Returning here also avoids placing a reader after a matrix that reaches the end of the file,
    // which layerReaderAt would refuse.
    if (profileKeyCount == 0)
        return;
    // The pairs follow the matrix without padding, so they may begin inside a byte: a matrix of
    // 318 bits puts the first key at byte 39, bit 6.
    os::BitReader reader = layerReaderAt(stream, hubBlockPos, matrixBits);
    for (uint32_t i = 0; i < profileKeyCount; ++i) {
        const uint32_t key = reader.read(32);
        const uint32_t profile = reader.read(profileBits);
        profileMap.insert(key, profile);
    }
}

LayerStreams::LayerStreams(os::StreamSource& source)
    : m_factory(source.clone())
{
    if (!m_factory)
        throw MapFormatException();
    // Every slot is filled or construction fails, so the streams need no null test later.
    for (auto& stream : m_streams) {
        stream.reset(m_factory->openStream(0, 0));
        if (!stream)
            throw MapFormatException();
    }
}

LayerStreams::~LayerStreams() = default;

void LayerStreams::releaseUse()
{
    if (--useCount == 0)
        delete this;
}
