#pragma once

#include "os/core/OwnedPtr.h"
#include "os/io/Path.h"

#include <cstdint>

namespace os {
class BufferedOutputStream;
class CachedFileInputStream;
}

// One point of the route as the route demo drives it: 24 bytes little-endian, no header.
struct RouteDemoRecord {
    static constexpr uint32_t size = 24;

    int32_t x = 0;
    int32_t y = 0;
    // Carried along, never read.
    int32_t z = 0;
    // km/h to drive from this point on.
    uint8_t speed = 0;
    // 1 when the route turns by 30 degrees or more here.
    uint8_t turn = 0;
    uint8_t routePoint = 0;
    // Stored, never read.
    uint8_t extraFlag = 0;
    // Metres and degrees from this point to the next one; 0 in the last record.
    float distance = 0;
    float bearing = 0;

    void encode(uint8_t out[size]) const;
    static RouteDemoRecord decode(const uint8_t in[size]);
};

// The scratch file of the route demo: the route's records one after the other, so that the
// drive reads the records it needs by index instead of holding the route. Appending and
// reading may alternate; one stream is open at a time. Failures of the streams raise
// os::IOException.
class RouteDemoFile {
public:
    // The path is reserved by the caller (created empty); an invalid path holds nothing.
    explicit RouteDemoFile(const os::Path& path);
    RouteDemoFile(const RouteDemoFile&) = delete;
    RouteDemoFile& operator=(const RouteDemoFile&) = delete;
    // clear.
    ~RouteDemoFile();

    const os::Path& path() const { return m_path; }
    void append(const RouteDemoRecord& record);
    // False past the last whole record.
    bool read(uint32_t index, RouteDemoRecord& record);
    // The whole records the file holds, counted by its size: a tail of fewer than 24 bytes
    // is no record.
    uint32_t count();
    // Closes the streams and removes the file.
    void clear();

private:
    void closeOutput();

    os::Path m_path;
    os::OwnedPtr<os::CachedFileInputStream> m_input;
    os::OwnedPtr<os::BufferedOutputStream> m_output;
};
