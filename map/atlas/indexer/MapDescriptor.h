#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace os {
class InputStream;
class StreamSource;
}

// A map file found by the map-folder scan: where it is and a copy of its 208-byte header
// (the own-map layout, which globe pictures share).
class MapDescriptor {
public:
    static constexpr uint32_t headerSize = 208;
    static constexpr uint32_t ownMagic = 0x4D545147;    // "GQTM"
    static constexpr uint32_t globeMagic = 0x78545147;  // "GQTx"

    MapDescriptor() = default;
    MapDescriptor(const os::String& path, uint32_t offset);
    MapDescriptor(const MapDescriptor& other) = default;
    MapDescriptor& operator=(const MapDescriptor& other) = default;

    // Reads the header from the stream's position. True for an own map or a globe picture
    // whose y bounds (signed words at 24 and 32) are ordered; false for a short read too.
    bool readHeader(os::InputStream& stream);
    // The header through a stream of 208 bytes at the offset from the source.
    bool readHeaderFrom(os::StreamSource& source);

    bool isOwnMap() const { return u32(0) == ownMagic; }
    bool isRoutable() const { return (u32(68) >> 21) & 1; }
    // A routable own map of version 17, or of 18 and later without layered data.
    bool isRoutingMap() const;
    // Equal data stamps and data dates.
    bool sameData(const MapDescriptor& other) const;
    // The order of map lists: routable maps first; among alike ones globe pictures before
    // own maps; among routable ones plain maps before routing maps, then the larger map
    // number; then by path and offset.
    static bool precedes(const MapDescriptor& a, const MapDescriptor& b);

    uint32_t u32(uint32_t at) const;
    uint16_t u16(uint32_t at) const;
    uint32_t version() const { return u32(4); }
    uint32_t dataStamp() const { return u32(12); }
    uint16_t mapNumber() const { return u16(38); }
    // year << 16 | month << 8 | day.
    uint32_t packedDate() const { return uint32_t(u16(40)) << 16 | uint32_t(header[42]) << 8 | header[43]; }

    os::String path;
    uint32_t offset = 0;
    uint8_t header[headerSize] = {};
};

// The key of a map when files are matched against an index.
struct MapKey {
    os::String name;
    uint32_t dataStamp = 0;
    uint32_t date = 0;
    uint32_t index = 0xFFFFFFFF;

    MapKey() = default;
    // The lower-cased path, the stamp and the date of the header.
    explicit MapKey(const MapDescriptor& descriptor, uint32_t index = 0xFFFFFFFF);

    // Keys without a known stamp compare by name; others by stamp, then date.
    static bool less(const MapKey& a, const MapKey& b);
    static bool equals(const MapKey& a, const MapKey& b);
    static int compare(const MapKey& a, const MapKey& b);
};

// Whether an indexed file still matches the disk: -1 when its size or the passed value
// differs from the entry (words at 8 and 4); 1 when its last-write time is within 2
// seconds of the entry's (u16 year at 20, then month, day, hour, minute, second bytes,
// UTC); else 0.
int32_t indexedFileState(const uint8_t* entry, const os::String& path, uint32_t value);

// 0 minus the sum of the file's little-endian words (a trailing part word padded with
// zeros), modulo 2^32. False when the file cannot be read whole.
bool fileWordChecksum(const os::String& path, uint32_t& out);

// The file exists and a registered map format accepts its content with its own extension.
bool isKnownMapFile(const os::String& path);
