#pragma once

#include "map/layered/LayerHeader.h"
#include "map/own/HuffmanTable.h"
#include "map/own/NameTable.h"
#include "os/core/HashMap.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {
class InputStream;
class StreamSource;
}

// The header at the end of a layered map's road network block (tag "QTRF"), read once when
// the map opens and shared by every layer of the map: counts, bounds, the positions of the
// record arrays, the field widths, the code tables, the names, the attribute table, the
// profile map and the layer parameters.
//
// Positions are absolute file positions, stored as distances back from the header and
// computed in 64 bits; a distance larger than the header's position wraps, and only the
// reads at that position fail (MapFormatException).
class LayerFileHeader {
public:
    static constexpr uint32_t tag = 0x46525451; // "QTRF", first character in the low byte
    static constexpr uint32_t minVersion = 8;
    static constexpr uint32_t maxVersion = 20;

    // Reads the header from byte 0 of headerStream and loads the tables through streams
    // of source (its clone reads the names). Throws MapFormatException.
    LayerFileHeader(os::InputStream& headerStream, os::StreamSource& source, uint64_t headerPosition,
        uint16_t language);
    ~LayerFileHeader();
    LayerFileHeader(const LayerFileHeader&) = delete;
    LayerFileHeader& operator=(const LayerFileHeader&) = delete;

    // Shared by the map and its route objects; the last release deletes the header.
    void addUse() { ++useCount; }
    void releaseUse();

    // The hub block's profile pairs start this many bits after hubBlockPos.
    uint64_t hubMatrixEndBits() const;

    uint32_t useCount = 1;
    uint64_t headerPosition = 0;

    HuffmanTable deltaXTable;
    HuffmanTable deltaYTable;
    HuffmanTable nameTextTable;
    os::OwnedPtr<HuffmanTable> detailTable;
    os::OwnedPtr<HuffmanTable> pairTable;
    os::OwnedPtr<HuffmanTable> singleTable;
    os::Vector<uint32_t> attributeTable;
    // Declared before names: the names' stream reads through it and must go first.
    os::OwnedPtr<os::StreamSource> namesFactory;
    NameTable names;
    os::HashMap<uint32_t, uint32_t> profileMap;
    LayerHeader params;

    uint32_t version = 0;
    uint32_t nodeCount = 0;
    uint32_t elementCount = 0;
    uint32_t unlinkedCount = 0;
    uint32_t minX = 0, minY = 0, minZ = 0;
    uint32_t maxX = 0, maxY = 0, maxZ = 0;
    uint32_t attributeCount = 0;
    uint32_t hubCount = 0;
    uint16_t defaultLanguage = 0;
    uint32_t profileKeyCount = 0;
    uint32_t profileCount = 0;

    uint64_t elementBasePos = 0;
    uint64_t namesEndPos = 0;
    uint64_t hubBlockPos = 0;
    uint64_t linkListPos = 0;
    uint64_t attributeTablePos = 0;
    uint64_t nameTextTablePos = 0;
    uint64_t namesPos = 0;
    uint64_t deltaXTablePos = 0;
    uint64_t deltaYTablePos = 0;
    uint64_t nodeRecordsPos = 0;
    uint64_t elementRecordsPos = 0;
    uint64_t detailsPos = 0;
    uint64_t sparePos = 0;
    uint64_t shortElementsPos = 0;
    uint64_t longElementsPos = 0;
    uint64_t detailTablePos = 0;
    uint64_t junctionBlockPos = 0;
    uint64_t junctionIndexPos = 0;
    uint64_t pairTablePos = 0;
    uint64_t singleTablePos = 0;
    uint64_t extraPos = 0;

    uint32_t hubCostBits = 0;
    uint32_t precisionBits = 0;
    uint32_t linkRefBits = 0;
    uint32_t lengthBits = 0;
    uint32_t attributeIndexBits = 0;
    uint32_t timeBits = 0;
    uint32_t geometryCountBits = 0;
    uint32_t tableForm = 0;
    uint32_t coordinateBits = 0;
    uint32_t precisionBase = 0;
    uint32_t detailsOffsetBits = 0;
    bool hasJunctions = false;
    uint32_t junctionOffsetBits = 0;
    uint32_t junctionCount = 0;
    bool hasSingleTable = false;
    bool hasExtraWord = false;
    uint32_t extraWord = 0;
    uint32_t longLengthBits = 0;

    // Derived widths.
    uint32_t noneLinkRef = 0;
    uint32_t nodeRefBits = 0;
    uint32_t elementRefBits = 0;
    uint32_t xBits = 0, yBits = 0, zBits = 0;
    uint32_t profileBits = 0;
    uint32_t nodeRecordBits = 0;
    uint32_t oldElementRecordBits = 0;
    uint32_t subIndexBits = 0;
    uint32_t elementBaseBits = 0;
    uint32_t shortRecordBits = 0;
    uint32_t longRecordBits = 0;
    uint32_t nameCount = 0;
    uint32_t nameRefBits = 0;

private:
    void readFields(os::BitReader& reader);
    void readTail(os::BitReader& reader);
    void checkWidths() const;
    void deriveWidths();
    void loadTable(os::InputStream& stream, uint64_t position, HuffmanTable& table) const;
    void selectLanguage(uint16_t language);
    void readAttributes(os::InputStream& stream);
    void readProfiles(os::InputStream& stream);
};

// The five streams of a layered map's layers, opened once from the map's source and kept
// open, so that node, element, detail and junction reads never reposition each other.
// Stream 1 node records and the hub block; 2 element records and names; 3 the link list,
// details and mask reads; 5 junction information.
class LayerStreams {
public:
    static constexpr uint32_t streamCount = 5;

    // Takes a clone of source. Throws MapFormatException when a stream cannot be opened.
    explicit LayerStreams(os::StreamSource& source);
    ~LayerStreams();
    LayerStreams(const LayerStreams&) = delete;
    LayerStreams& operator=(const LayerStreams&) = delete;

    void addUse() { ++useCount; }
    void releaseUse();

    // Stream 1..5.
    os::InputStream& stream(uint32_t number) { return *m_streams[number - 1]; }
    // The source the streams were opened from (route objects open their own sets).
    os::StreamSource& factory() { return *m_factory; }

    uint32_t useCount = 1;

private:
    os::OwnedPtr<os::StreamSource> m_factory;
    os::OwnedPtr<os::InputStream> m_streams[streamCount];
};

// A bit reader at byte position plus bit offset in the stream, 64-bit positions checked:
// a position that wrapped or lies at or beyond the stream's end throws MapFormatException.
os::BitReader layerReaderAt(os::InputStream& stream, uint64_t position, uint64_t bitOffset = 0);
