/*
 * Keeps the level records of a map whose objects lie in trees, and draws or finds objects through
 * those trees. The level table must be loaded first: without levels, chooseLevel answers -1 and
 * the drawing methods stop. Each of them picks one level for the painter's view, takes a tree root
 * from its record and passes walkLevelRoot a visitor that does the work. locateRecord goes the
 * other way, from a file position back to tree and leaf.
 */
#include "map/own/Qm2MapV19.h"

#include "map/FoundObject.h"
#include "map/MapFormatException.h"
#include "map/MapPainter.h"
#include "map/RenderStatistics.h"
#include "map/own/ObjectRecords.h"
#include "map/own/OwnMapInfoSource.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <new>

// Qm2MapV18 is a virtual base, so the most derived class constructs it; the location that
// Qm2MapV18Tiled passes on is then ignored.
Qm2MapV19::Qm2MapV19(const MapLocation& location)
    : Qm2MapV18(location)
    , Qm2MapV18Tiled(location)
{
}

ObjectIterator* Qm2MapV19::createObjectIterator(uint32_t, const gfx::Rect&) { return nullptr; }

uint64_t Qm2MapV19::cellOfRecord(uint64_t, uint32_t& level)
{
    level = 0;
    return 0;
}

void Qm2MapV19::loadLevelTable(uint32_t tableOffset, uint32_t levelCount)
{
    // The own levels are dropped first, so a count of zero or an absent stream leaves none from an
    // earlier load.
    m_levels.resize(0);
    Qm2Map::loadLevelTable(0, 0);
    if (levelCount == 0 || !stream())
        return;
    const uint64_t bytes = uint64_t(levelCount) * LevelRecord::size;
    os::InputStream& in = *stream();
    // Summed in 64 bits so that a large offset cannot wrap past the check, which also bounds the
    // allocations below by the file's size.
    if (uint64_t(tableOffset) + bytes > in.size())
        throw MapFormatException();
    os::Vector<uint8_t> table;
    if (!table.resize(uint32_t(bytes)) || !m_levels.resize(levelCount))
        throw MapFormatException();
    in.seek(tableOffset, os::seekStart);
    if (in.read(table.data(), uint32_t(bytes)) != bytes)
        throw MapFormatException();
    // The grid level records carry each level's precision and threshold.
    os::Vector<uint8_t> grid;
    if (!grid.resize(levelCount * 10))
        throw MapFormatException();
    for (uint32_t i = 0; i < levelCount; ++i) {
        m_levels[i].parse(table.data() + i * LevelRecord::size);
        // Ten bytes per level: eight zeros, the precision, the threshold. Level 2, for example,
        // fills bytes 20 to 29, with its precision at 28.
        uint8_t* entry = grid.data() + i * 10;
        for (uint32_t b = 0; b < 8; ++b)
            entry[b] = 0;
        entry[8] = m_levels[i].precision;
        entry[9] = m_levels[i].scaleThreshold;
    }
    setGridLevels(grid);
}

int32_t Qm2MapV19::chooseLevel(MapPainter& painter)
{
    if (m_levels.empty() || !stream() || !painter.isRectVisible(rect()))
        return -1;
    const uint32_t scale = painter.view() ? painter.view()->scaleValue() : 0;
    uint32_t chosen = 0;
    // There is no early exit: the last level whose threshold is not above the scale wins, and
    // level 0 stands when none qualifies. With thresholds 0, 10 and 20, scale 15 gives level 1.
    for (uint32_t i = 0; i < m_levels.size(); ++i)
        if (m_levels[i].threshold() <= scale)
            chosen = i;
    // The published number counts from the table's end: of three levels, index 2 is published as
    // 0.
    RenderStatistics::mapLevel = int32_t(m_levels.size() - chosen - 1);
    RenderStatistics::mapLevelBits = m_levels[chosen].precision;
    return int32_t(chosen);
}

void Qm2MapV19::drawPass(MapPainter& painter, OnlineDataLayer* traffic, uint32_t extra)
{
    const int32_t chosen = chooseLevel(painter);
    if (chosen < 0 || !stream())
        return;
    const uint32_t level = uint32_t(chosen);
    const LevelRecord& record = m_levels[level];
    sweepRecordCache(painter, false);
    if (extra != 0) {
        BackgroundPainter visitor(level, *this, painter);
        walkLevelRoot(*stream(), record.roots[LevelRecord::background], record.precision, &painter, nullptr, visitor);
        return;
    }
    switch (painter.pass()) {
    case 0: {
        DrawRecordVisitor visitor(0, level, *this, painter, traffic);
        walkLevelRoot(*stream(), record.roots[LevelRecord::points], record.precision, &painter, nullptr, visitor);
        break;
    }
    case 1: {
        DrawRecordVisitor visitor(1, level, *this, painter, traffic);
        walkLevelRoot(*stream(), record.roots[LevelRecord::lines], record.precision, &painter, nullptr, visitor);
        break;
    }
    case 2: {
        DrawRecordVisitor areas(2, level, *this, painter, nullptr);
        walkLevelRoot(*stream(), record.roots[LevelRecord::areas], record.precision, &painter, nullptr, areas);
        DrawRecordVisitor parallelograms(3, level, *this, painter, nullptr);
        walkLevelRoot(*stream(), record.roots[LevelRecord::parallelograms], record.precision, &painter, nullptr,
            parallelograms);
        break;
    }
    default:
        break;
    }
}

bool Qm2MapV19::drawBackground(MapPainter& painter, const CoverageRaster& raster, uint32_t colour)
{
    const int32_t chosen = chooseLevel(painter);
    if (chosen < 0)
        return false;
    const LevelRecord& record = m_levels[uint32_t(chosen)];
    BackgroundFiller visitor(uint32_t(chosen), *this, painter, raster, colour);
    walkLevelRoot(*stream(), record.roots[LevelRecord::background], record.precision, &painter, nullptr, visitor);
    return visitor.filled;
}

void Qm2MapV19::backgroundPolygons(MapPainter& painter, gfx::Rect& bounds, PointBufferList& polygons)
{
    // Emptied before a level is chosen, so a map out of view does not leave the caller's old
    // bounds standing.
    bounds.setEmpty();
    const int32_t chosen = chooseLevel(painter);
    if (chosen < 0)
        return;
    const LevelRecord& record = m_levels[uint32_t(chosen)];
    BackgroundCollector visitor(uint32_t(chosen), *this, painter, bounds, polygons);
    walkLevelRoot(*stream(), record.roots[LevelRecord::background], record.precision, &painter, nullptr, visitor);
}

bool Qm2MapV19::locateRecord(uint64_t q, uint32_t& kind, uint32_t& level, gfx::Rect& leaf, uint64_t& end)
{
    // Every tree's records and nodes lie before its block, trees one after another: the
    // record belongs to the tree whose block is the first beyond it.
    uint32_t bestRoot = 0;
    uint32_t bestLevel = 0;
    uint32_t bestIndex = 0;
    for (uint32_t l = 0; l < m_levels.size(); ++l)
        for (uint32_t i = 0; i < 5; ++i) {
            const uint32_t root = m_levels[l].roots[i];
            // A root of 0 is skipped. With roots at 500 and 900, position 600 belongs to the tree
            // at 900; a root equal to the position does not count.
            if (root != 0 && root > q && (bestRoot == 0 || root < bestRoot)) {
                bestRoot = root;
                bestLevel = l;
                bestIndex = i;
            }
        }
    if (bestRoot == 0 || bestIndex == LevelRecord::background)
        return false;
    if (!locateInTree(*stream(), bestRoot, q, leaf, end))
        return false;
    // The background root was refused above, so root indexes 1 to 4 become kinds 0 to 3.
    kind = bestIndex - 1;
    level = bestLevel;
    return true;
}

MapInfoSource* Qm2MapV19::createInfoSource()
{
    return new (std::nothrow) OwnMapInfoSource(*this, true);
}

bool Qm2MapV19::streetPolyline(uint32_t count, uint32_t bitWidth, os::BitReader& reader,
    os::Vector<gfx::Point>& points, FoundObject& scratch)
{
    bool last = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = reader.read(bitWidth);
        scratch = FoundObject();
        last = readObject(uint64_t(auxiliaryWord()) + offset, 4, scratch, gfx::Point{}, 32768,
            i == 0 ? 0x103C : 0x1000, ownLanguage);
        // A record that fails adds no points, but its offset is already consumed, so the next read
        // stays aligned.
        if (!last)
            continue;
        const gfx::Point* decoded = pointBuffer();
        // Once there are points, each further record's first point is dropped as the shared joint:
        // records of 3 and 4 points give 6.
        for (uint32_t k = points.empty() ? 0 : 1; k < scratch.pointCount; ++k)
            if (!points.push_back(decoded[k]))
                return false;
    }
    // This is the last record's result alone, and false for a count of 0.
    return last;
}
