/*
 * Builds square street grids as finished map bytes in memory, and position fixes to go with them.
 * makeGrid writes the network as text, turns it into a scene and then into bytes; Grid::open wraps
 * those bytes in a BytesSource and hands it to the format registry. Grid::node repeats the
 * coordinate formula of makeGrid, so a test can pass its result to fixAt and get a fix on a
 * junction; the two formulas must change together.
 */
#pragma once

#include "OwnMapScene.h"
#include "RoadNetwork.h"
#include "gps/GpsFix.h"
#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"
#include "render/view/MapUnits.h"

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Road grids for the fix processor, written by the map writer: side x side junctions
// `spacing` stored units apart (128 map units each), joined by two-way streets along every
// row and column; the rows listed in oneWayRows run one way, eastwards.
namespace fixmap {

// Clones share one constant buffer, which lives until the last source or Grid that holds it is
// gone.
class BytesSource : public os::StreamSource {
public:
    explicit BytesSource(std::shared_ptr<const std::vector<uint8_t>> bytes)
        : m_bytes(std::move(bytes))
    {
    }
    // Both arguments are ignored: every call makes a new stream over the whole map.
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes->data(), uint32_t(m_bytes->size()));
    }
    os::StreamSource* clone() const override { return new BytesSource(m_bytes); }
    uint64_t size() override { return m_bytes->size(); }

private:
    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
};

inline constexpr int64_t mapUnitsPerStored = 128;
// About 50 degrees north and east, so that the cosine of the latitude matters.
inline constexpr int64_t gridBase = 2330000;

struct Grid {
    uint32_t side = 0;
    int64_t spacing = 0;
    std::vector<uint32_t> oneWayRows;
    std::string text;
    mapwriter::OwnMapScene scene;
    std::shared_ptr<const std::vector<uint8_t>> bytes;

    gfx::Point node(uint32_t row, uint32_t column) const
    {
        return {int32_t((gridBase + int64_t(column) * spacing) * mapUnitsPerStored),
            int32_t((gridBase + int64_t(row) * spacing) * mapUnitsPerStored)};
    }
    // Needs a Grid from makeGrid: in a default one bytes is null, and the source dereferences it.
    std::unique_ptr<Map> open() const
    {
        return std::unique_ptr<Map>(MapFormatRegistry::openMap(new BytesSource(bytes),
            MapLocation(u"\\Maps\\fixes.qm2", 0, nullptr), 0x7F, 0xFFFF));
    }
};

inline Grid makeGrid(uint32_t side, int64_t spacing, std::vector<uint32_t> oneWayRows = {})
{
    Grid g;
    g.side = side;
    g.spacing = spacing;
    g.oneWayRows = oneWayRows;
    std::ostringstream text;
    // Nodes are written row by row from the south-west corner, so a junction is row * side +
    // column: with side 3, row 1 and column 2 make node 5.
    for (uint32_t i = 0; i < side; ++i)
        for (uint32_t j = 0; j < side; ++j)
            text << "node " << gridBase + int64_t(j) * spacing << " " << gridBase + int64_t(i) * spacing << "\n";
    const double latitude = mapUnitsToDegrees(int32_t(gridBase * mapUnitsPerStored)) * 3.14159265358979 / 180;
    const double north = double(spacing * mapUnitsPerStored) * metresPerMapUnit;
    // The same step in map units is shorter on the ground along a row: at 50 degrees, 1000 m
    // northwards corresponds to about 643 m eastwards.
    const uint32_t rowMetres = uint32_t(std::lround(north * std::cos(latitude)));
    const uint32_t columnMetres = uint32_t(std::lround(north));
    auto oneWay = [&](uint32_t row) {
        for (uint32_t r : oneWayRows)
            if (r == row)
                return 1;
        return 0;
    };
    // Comparing j + 1 rather than side - 1 keeps the unsigned arithmetic from wrapping when side
    // is 0.
    for (uint32_t i = 0; i < side; ++i)
        for (uint32_t j = 0; j + 1 < side; ++j)
            text << "road " << i * side + j << " " << i * side + j + 1 << " " << oneWay(i) << " 27 " << rowMetres << "\n";
    for (uint32_t j = 0; j < side; ++j)
        for (uint32_t i = 0; i + 1 < side; ++i)
            text << "road " << i * side + j << " " << (i + 1) * side + j << " 0 27 " << columnMetres << "\n";
    g.text = text.str();
    g.scene = mapwriter::networkMapScene(g.text);
    g.bytes = std::make_shared<const std::vector<uint8_t>>(mapwriter::buildOwnMap(g.scene));
    return g;
}

// A usable fix at a map point: time (seconds after 10:00), position, speed, and the
// course when one is given (negative: none).
inline GpsFix fixAt(const gfx::Point& point, int32_t second, float speedKmh, float course = -1, float accuracy = 10)
{
    GpsFix fix(GpsFix::TimeValid | GpsFix::PositionValid | GpsFix::SpeedValid | GpsFix::HorizontalAccuracyValid);
    fix.longitude = float(mapUnitsToDegrees(point.x));
    fix.latitude = float(mapUnitsToDegrees(point.y));
    fix.speed = speedKmh;
    fix.horizontalAccuracy = accuracy;
    fix.time = os::DateTime(2024, 5, 1, 10, 0, 0, 0, true).addSeconds(second);
    // Course 0 is a real course; only a negative one leaves the flag unset.
    if (course >= 0) {
        fix.course = course;
        fix.flags |= GpsFix::CourseValid;
    }
    return fix;
}

}
