#include "gps/TimeZoneDb.h"

#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"
#include "render/geometry/PlaneGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t zoneHeaderSize = 150;
constexpr uint32_t nameUnits = 32;
constexpr uint64_t fileSizeLimit = 256u << 20;

// Reads a u32 at an offset; false past the end.
bool u32At(const std::vector<uint8_t>& bytes, uint64_t offset, uint32_t& value)
{
    if (offset > bytes.size())
        return false;
    os::ByteCursor cursor(bytes.data() + offset, bytes.size() - size_t(offset));
    return cursor.tryU32(value);
}

// Whether count bytes from offset lie inside the bytes.
bool spans(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t count)
{
    return offset <= bytes.size() && count <= bytes.size() - offset;
}

int32_t scaledCoordinate(float degrees, double perDegree)
{
    const float scaled = float(double(degrees) * perDegree);
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f))
        return 0;
    return int32_t(scaled);
}

os::String nameAt(const std::vector<uint8_t>& bytes, uint32_t offset)
{
    std::u16string text;
    for (uint32_t i = 0; i < nameUnits; ++i) {
        const char16_t unit = char16_t(bytes[offset + 2 * i] | bytes[offset + 2 * i + 1] << 8);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return os::String(text.c_str());
}

}

gfx::Point timeZonePoint(float latitude, float longitude)
{
    return {scaledCoordinate(longitude, 182.0388888888889), scaledCoordinate(latitude, 364.0777777777778)};
}

bool TimeZoneDb::checkRing(uint32_t offset, uint64_t& points) const
{
    uint32_t parts = 0;
    if (!u32At(m_bytes, offset, parts) || !spans(m_bytes, uint64_t(offset) + 4, uint64_t(parts) * 5))
        return false;
    for (uint32_t i = 0; i < parts; ++i) {
        const uint64_t entry = uint64_t(offset) + 4 + uint64_t(i) * 5;
        uint32_t border = 0, count = 0;
        if (!u32At(m_bytes, entry + 1, border) || !u32At(m_bytes, border, count) ||
            !spans(m_bytes, uint64_t(border) + 4, uint64_t(count) * 4))
            return false;
        // Each part counts too, so that parts of empty borders cannot make the work unbounded.
        points += uint64_t(count) + 1;
        if (points > zonePointLimit)
            return false;
    }
    return true;
}

bool TimeZoneDb::checkZone(uint32_t offset, Zone& zone, uint64_t& total) const
{
    uint32_t rings = 0;
    if (!spans(m_bytes, offset, zoneHeaderSize) || !u32At(m_bytes, uint64_t(offset) + 146, rings) ||
        !spans(m_bytes, uint64_t(offset) + zoneHeaderSize, uint64_t(rings) * 5))
        return false;
    zone.offset = offset;
    zone.rings.clear();
    uint64_t points = 0;
    for (uint32_t i = 0; i < rings; ++i) {
        const uint64_t entry = uint64_t(offset) + zoneHeaderSize + uint64_t(i) * 5;
        RingEntry ring;
        ring.kind = m_bytes[size_t(entry)];
        if (!u32At(m_bytes, entry + 1, ring.offset) || !checkRing(ring.offset, points))
            return false;
        zone.rings.push_back(ring);
    }
    total += points;
    return total <= totalPointLimit;
}

TimeZoneDb::LoadResult TimeZoneDb::load(std::vector<uint8_t> bytes)
{
    if (m_loaded)
        return loaded;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "timezone", 8) != 0)
        return notADatabase;
    m_bytes = std::move(bytes);
    uint32_t count = 0;
    u32At(m_bytes, 8, count);
    std::vector<Zone> zones;
    bool whole = spans(m_bytes, 12, uint64_t(count) * 4);
    uint64_t points = 0;
    for (uint32_t i = 0; whole && i < count; ++i) {
        uint32_t offset = 0;
        Zone zone;
        whole = u32At(m_bytes, 12 + uint64_t(i) * 4, offset) && checkZone(offset, zone, points);
        if (whole)
            zones.push_back(std::move(zone));
    }
    if (!whole) {
        m_bytes.clear();
        return damaged;
    }
    m_zones = std::move(zones);
    m_loaded = true;
    return loaded;
}

bool TimeZoneDb::loadFile(const os::String& path, os::String& error)
{
    if (!os::FileSystem::isFile(os::Path(path)))
        return false;
    std::vector<uint8_t> bytes;
    try {
        os::FileInputStream stream(path);
        const uint64_t size = stream.size();
        if (size > fileSizeLimit) {
            error = os::String::format(u"%ls: the file is too large.", path.c_str());
            return false;
        }
        bytes.resize(size_t(size));
        if (size != 0 && !os::readFully(stream, bytes.data(), uint32_t(size))) {
            error = os::String::format(u"%ls: the file cannot be read.", path.c_str());
            return false;
        }
    } catch (const os::Exception& e) {
        error = e.message();
        return false;
    }
    switch (load(std::move(bytes))) {
    case loaded:
        return true;
    case notADatabase:
        return false;
    case damaged:
        break;
    }
    error = os::String::format(u"%ls: the time-zone database is damaged.", path.c_str());
    return false;
}

std::vector<gfx::Point> TimeZoneDb::decodeRing(uint32_t offset) const
{
    uint32_t parts = 0;
    u32At(m_bytes, offset, parts);
    uint32_t total = 0;
    for (uint32_t i = 0; i < parts; ++i) {
        uint32_t border = 0, count = 0;
        u32At(m_bytes, uint64_t(offset) + 4 + uint64_t(i) * 5 + 1, border);
        u32At(m_bytes, border, count);
        total += count;
    }
    std::vector<gfx::Point> points;
    points.reserve(total);
    for (uint32_t i = 0; i < parts; ++i) {
        const uint64_t entry = uint64_t(offset) + 4 + uint64_t(i) * 5;
        const uint8_t direction = m_bytes[size_t(entry)];
        uint32_t border = 0, count = 0;
        u32At(m_bytes, entry + 1, border);
        u32At(m_bytes, border, count);
        if (direction != 'f' && direction != 'r')
            continue;
        os::ByteCursor cursor(m_bytes.data() + border + 4, size_t(count) * 4);
        const size_t first = points.size();
        for (uint32_t k = 0; k < count; ++k) {
            const int16_t x = cursor.i16();
            const int16_t y = cursor.i16();
            points.push_back({x, y});
        }
        if (direction == 'r')
            std::reverse(points.begin() + long(first), points.end());
    }
    // The parts of unknown direction stand as (0, 0) at the end.
    points.resize(total, gfx::Point{0, 0});
    return points;
}

void TimeZoneDb::decode(const Zone& zone, DecodedRings& out) const
{
    out.outer.clear();
    out.holes.clear();
    for (const RingEntry& ring : zone.rings) {
        if (ring.kind != 'o' && ring.kind != 'i')
            continue;
        std::vector<gfx::Point> points = decodeRing(ring.offset);
        // Fewer than three points enclose nothing.
        if (points.size() < 3)
            continue;
        (ring.kind == 'o' ? out.outer : out.holes).push_back(std::move(points));
    }
}

bool TimeZoneDb::contains(const DecodedRings& rings, const gfx::Point& point)
{
    for (const std::vector<gfx::Point>& hole : rings.holes)
        if (pointInPolygon(hole.data(), int32_t(hole.size()), point))
            return false;
    for (const std::vector<gfx::Point>& outer : rings.outer)
        if (pointInPolygon(outer.data(), int32_t(outer.size()), point))
            return true;
    return false;
}

bool TimeZoneDb::zoneContains(uint32_t zone, const gfx::Point& point) const
{
    if (zone >= m_zones.size())
        return false;
    DecodedRings rings;
    decode(m_zones[zone], rings);
    return contains(rings, point);
}

void TimeZoneDb::readInfo(const Zone& zone)
{
    const uint32_t at = zone.offset;
    m_info.firstName = nameAt(m_bytes, at);
    m_info.secondName = nameAt(m_bytes, at + 64);
    m_info.firstBias = int16_t(m_bytes[at + 128] | m_bytes[at + 129] << 8);
    m_info.secondBias = int16_t(m_bytes[at + 130] | m_bytes[at + 131] << 8);
    std::memcpy(m_info.firstDate, &m_bytes[at + 132], 7);
    std::memcpy(m_info.secondDate, &m_bytes[at + 139], 7);
}

bool TimeZoneDb::findZone(float latitude, float longitude)
{
    if (!m_loaded)
        return false;
    const gfx::Point point = timeZonePoint(latitude, longitude);
    if (m_current >= 0) {
        // A current zone whose rings were released by a search that found nothing.
        if (m_currentReleased)
            decode(m_zones[size_t(m_current)], m_currentRings);
        m_currentReleased = false;
        if (contains(m_currentRings, point))
            return false;
        m_currentRings = DecodedRings();
        m_currentReleased = true;
    }
    DecodedRings rings;
    for (uint32_t i = 0; i < m_zones.size(); ++i) {
        if (int32_t(i) == m_current)
            continue;
        decode(m_zones[i], rings);
        if (!contains(rings, point))
            continue;
        m_current = int32_t(i);
        m_currentRings = std::move(rings);
        m_currentReleased = false;
        readInfo(m_zones[i]);
        // The platform's time-zone setter does nothing here: the device's zone stays.
        return true;
    }
    return false;
}

bool TimeZoneDb::query(float latitude, float longitude)
{
    return m_loaded && findZone(latitude, longitude);
}
