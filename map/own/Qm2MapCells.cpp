/*
 * Finds a map's cells and decodes the objects stored in them. Cell headers lie in the stream level
 * by level; buildCellGrid sorts their positions into buckets and coarse cells, which
 * ObjectIterator walks for a rectangle. buildCellIndex serves the other direction: with it
 * cellOfRecord finds the cell that holds a file position, locateRecord tells the object's kind,
 * and readObject or recordAddressValue decodes it. Both structures are built once and then kept.
 * The methods share the map's stream and point buffer, so a call moves the stream and may
 * overwrite points decoded earlier.
 */
#include "map/FoundObject.h"
#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/own/LevelTreeIterator.h"
#include "map/own/ObjectIterator.h"
#include "map/own/ObjectRecords.h"
#include "map/own/Qm2Map.h"
#include "os/core/ByteOrder.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Reads a number of 0 to 3 bytes, low byte first; the array has no room for more. Bytes not stored
// stay 0, so width 0 gives 0 and the two bytes 10 02 in hex give 528. A short read clears ok and
// nothing here sets it again, so one flag can cover several calls.
uint32_t readSize(os::InputStream& stream, uint32_t width, bool& ok)
{
    uint8_t bytes[3] = {};
    if (width > 0 && stream.read(bytes, width) != width)
        ok = false;
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16;
}

gfx::Rect emptyRect()
{
    gfx::Rect r;
    r.setEmpty();
    return r;
}

// A rectangle with minX above maxX counts as empty and is replaced, not joined, so that its
// placeholder bounds do not end up in the union.
void extendRect(gfx::Rect& rect, const gfx::Rect& other)
{
    if (rect.minX > rect.maxX) {
        rect = other;
        return;
    }
    gfx::Rect::extendByRect(rect, other);
}

bool meets(const gfx::Rect& a, const gfx::Rect& b)
{
    return gfx::Rect::intersectsInclusive(a, b);
}

// The number of cells of a level the file can hold: 16 bytes a header at least.
uint32_t cellsInFile(uint64_t offset, uint32_t claimed, uint64_t fileSize)
{
    if (offset >= fileSize)
        return 0;
    // With 100 bytes left in the file, a claim of 50 cells is cut to 100 / 16 = 6. This keeps a
    // damaged count from driving long loops.
    return uint32_t(std::min<uint64_t>(claimed, (fileSize - offset) / CellHeader::size));
}

}

gfx::Rect CellHeader::mapRect(uint32_t shift) const
{
    // The far corner is added up in 64 bits, because an origin near the 32-bit limit plus its
    // extent would overflow.
    return gfx::Rect{levelToMapUnits(originX, shift), levelToMapUnits(originY, shift),
        levelToMapUnits(int64_t(originX) + extentX, shift), levelToMapUnits(int64_t(originY) + extentY, shift)};
}

// The fields change only once the full header has arrived; after a short read they keep their old
// values.
bool CellHeader::read(os::InputStream& stream)
{
    uint8_t bytes[size];
    if (stream.read(bytes, size) != size)
        return false;
    originX = int32_t(os::loadU32(bytes));
    originY = int32_t(os::loadU32(bytes + 4));
    extentX = uint16_t(bytes[8] | bytes[9] << 8);
    extentY = uint16_t(bytes[10] | bytes[11] << 8);
    word = os::loadU32(bytes + 12);
    return true;
}

// Reads what follows a header, whose widths decide how many bytes that is. The record therefore
// varies in length, and the next header can be reached only by reading this one through. The tree
// form adds a child count byte and, when that is not 0, a four-byte child position.
bool CellSizes::read(os::InputStream& stream, const CellHeader& header, bool treeForm)
{
    bool ok = true;
    a = readSize(stream, header.widthA(treeForm), ok);
    l = readSize(stream, header.widthL(treeForm), ok);
    p = readSize(stream, header.widthP(treeForm), ok);
    q = readSize(stream, header.widthQ(treeForm), ok);
    childCount = 0;
    childPosition = 0;
    if (!ok || !treeForm)
        return ok;
    uint8_t children[4];
    if (stream.read(children, 1) != 1)
        return false;
    childCount = children[0];
    if (childCount != 0) {
        if (stream.read(children, 4) != 4)
            return false;
        childPosition = os::loadU32(children);
    }
    return true;
}

// Levels.

uint8_t Qm2Map::levelShift(uint32_t level) const
{
    // A level takes 10 bytes in the table: cell offset at 0, cell count at 4, shift at 8 and
    // threshold at 9. A level outside the table gets 31.
    return level < gridLevelCount() ? m_levelTable[level * 10 + 8] : 31;
}

uint8_t Qm2Map::levelThreshold(uint32_t level) const
{
    if (level >= gridLevelCount())
        return 0;
    const uint8_t threshold = m_levelTable[level * 10 + 9];
    // A stored threshold of 0 means that the level's shift serves as its threshold.
    return threshold ? threshold : levelShift(level);
}

uint32_t Qm2Map::levelCellOffset(uint32_t level) const
{
    return level < gridLevelCount() ? os::loadU32(m_levelTable.data() + level * 10) : 0;
}

uint32_t Qm2Map::levelCellCount(uint32_t level) const
{
    return level < gridLevelCount() ? os::loadU32(m_levelTable.data() + level * 10 + 4) : 0;
}

// Picks the last level in table order whose threshold does not exceed the scale. With thresholds
// 8, 12 and 16, scale 13 gives level 1; scale 5 fits none and gives level 0.
uint32_t Qm2Map::chooseGridLevel(uint32_t scale, bool finest) const
{
    const uint32_t n = gridLevelCount();
    if (n == 0)
        return 0;
    if (finest)
        return n - 1;
    uint32_t chosen = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (levelThreshold(i) <= scale)
            chosen = i;
    return chosen;
}

// The grid.

void Qm2Map::buildCellGrid()
{
    if (m_gridBuilt)
        return;
    // Set before any work is done, so a build that finds no stream or runs out of memory is not
    // tried again.
    m_gridBuilt = 1;
    os::InputStream* in = stream();
    if (!in)
        return;
    const bool treeForm = m_header.hasFlag(OwnMapHeader::flagSpatialTree);
    const uint64_t fileSize = in->size();
    const gfx::Rect& map = rect();
    const int64_t mapWidth = std::max<int64_t>(int64_t(map.maxX) - map.minX, 0);
    const int64_t mapHeight = std::max<int64_t>(int64_t(map.maxY) - map.minY, 0);
    for (uint32_t level = 0; level < gridLevelCount(); ++level) {
        const uint32_t s = levelShift(level);
        const uint64_t offset = levelCellOffset(level);
        const uint32_t cells = cellsInFile(offset, levelCellCount(level), fileSize);
        // The side of a bucket halves with each step of the shift: shift 20 gives 2^23 and shift
        // 31 gives 2^12 = 4096. The clamp keeps the exponent between 0 and 30.
        const int64_t size = int64_t(1) << std::clamp<int32_t>(43 - int32_t(s), 0, 30);
        int64_t sizeX = size;
        int64_t sizeY = size;
        int64_t columns = mapWidth / sizeX + 1;
        int64_t rows = mapHeight / sizeY + 1;
        // Limits the bucket count on wide maps. A width of 10,000,000 with side 4096 would need
        // 2442 columns; the side becomes 10,000,000 / 127 = 78740, which leaves 128.
        if (columns > 128) {
            sizeX = std::max<int64_t>(mapWidth / 127, 1);
            columns = mapWidth / sizeX + 1;
        }
        if (rows > 128) {
            sizeY = std::max<int64_t>(mapHeight / 127, 1);
            rows = mapHeight / sizeY + 1;
        }
        const uint32_t firstBucket = m_buckets.size();
        const uint32_t bucketCount = uint32_t(columns * rows);
        // An entry is pushed on each path through the loop, including those that give up early,
        // because ObjectIterator uses the level number as the index into m_gridLevels.
        GridLevel entry;
        entry.firstCoarse = m_coarseCells.size();
        if (!m_buckets.resize(firstBucket + bucketCount)) {
            m_gridLevels.push_back(entry);
            continue;
        }
        for (uint32_t b = firstBucket; b < m_buckets.size(); ++b)
            m_buckets[b] = CellBucket{emptyRect(), 0, 0};
        gfx::Rect levelRect = emptyRect();
        // A cell goes into one bucket, chosen by its minimum corner alone; the clamps put cells
        // that start outside the map into an edge bucket. As a cell may reach beyond its bucket's
        // square, searches must test the bucket's rect, which grows to cover its cells.
        auto bucketOf = [&](const gfx::Rect& cell) {
            const int64_t col = std::clamp<int64_t>((int64_t(cell.minX) - map.minX) / sizeX, 0, columns - 1);
            const int64_t row = std::clamp<int64_t>((int64_t(cell.minY) - map.minY) / sizeY, 0, rows - 1);
            return firstBucket + uint32_t(row * columns + col);
        };
        // Counting pass.
        uint32_t read = 0;
        in->seek(int64_t(offset), os::seekStart);
        for (; read < cells; ++read) {
            CellHeader header;
            CellSizes sizes;
            // The sizes are not used here, but reading them moves the stream to the next header.
            if (!header.read(*in) || !sizes.read(*in, header, treeForm))
                break;
            const gfx::Rect cell = header.mapRect(s);
            CellBucket& bucket = m_buckets[bucketOf(cell)];
            ++bucket.count;
            extendRect(bucket.rect, cell);
            extendRect(levelRect, cell);
        }
        // Turns the counts into start positions: counts 2, 0 and 3 starting from 0 give 0, 2 and
        // 2, with 5 in total. The array is shared by the levels, so the sum starts at its present
        // size. The counts return to 0 to serve as write cursors in the next pass.
        uint32_t running = m_cellPositions.size();
        for (uint32_t b = firstBucket; b < m_buckets.size(); ++b) {
            m_buckets[b].first = running;
            running += m_buckets[b].count;
            m_buckets[b].count = 0;
        }
        if (!m_cellPositions.resize(running)) {
            m_buckets.resize(firstBucket);
            m_gridLevels.push_back(entry);
            continue;
        }
        // Filling pass, over no more cells than the first one read.
        in->seek(int64_t(offset), os::seekStart);
        for (uint32_t i = 0; i < read; ++i) {
            const uint64_t at = in->position();
            CellHeader header;
            CellSizes sizes;
            if (!header.read(*in) || !sizes.read(*in, header, treeForm))
                break;
            CellBucket& bucket = m_buckets[bucketOf(header.mapRect(s))];
            m_cellPositions[bucket.first + bucket.count++] = uint32_t(at);
        }
        // Coarse cells over the buckets that received cells.
        const uint32_t n = bucketCount;
        const int64_t levelWidth = std::max<int64_t>(int64_t(levelRect.maxX) - levelRect.minX, 0);
        const int64_t levelHeight = std::max<int64_t>(int64_t(levelRect.maxY) - levelRect.minY, 0);
        uint32_t coarseColumns = 1;
        uint32_t coarseRows = 1;
        // Aims at about the square root of the bucket count, spread to suit the level's shape. For
        // 100 buckets k is 10; if the level is twice as wide as high, the ratio is 20, which gives
        // 4 columns and 10 / 4 = 2 rows.
        if (n >= 10 && read > 0) {
            const uint32_t k = uint32_t(std::lround(std::sqrt(double(n))));
            const double ratio = levelHeight > 0 ? double(levelWidth) * k / double(levelHeight) : double(k);
            coarseColumns = std::max<uint32_t>(uint32_t(std::lround(std::sqrt(ratio))), 1);
            coarseRows = std::max<uint32_t>(k / coarseColumns, 1);
        }
        // The added 1 keeps the divisor above 0 when the cells span no width, and makes the
        // columns together cover the whole width.
        const int64_t coarseX = levelWidth / coarseColumns + 1;
        const int64_t coarseY = levelHeight / coarseRows + 1;
        const uint32_t coarseCount = read > 0 ? coarseColumns * coarseRows : 0;
        const uint32_t firstCoarse = m_coarseCells.size();
        if (!m_coarseCells.resize(firstCoarse + coarseCount)) {
            m_gridLevels.push_back(entry);
            continue;
        }
        for (uint32_t c = firstCoarse; c < m_coarseCells.size(); ++c)
            m_coarseCells[c] = CellBucket{emptyRect(), 0, 0};
        auto coarseOf = [&](const gfx::Rect& bucket) {
            const int64_t col =
                std::clamp<int64_t>((int64_t(bucket.minX) - levelRect.minX) / coarseX, 0, coarseColumns - 1);
            const int64_t row =
                std::clamp<int64_t>((int64_t(bucket.minY) - levelRect.minY) / coarseY, 0, coarseRows - 1);
            return firstCoarse + uint32_t(row * coarseColumns + col);
        };
        if (coarseCount > 0) {
            // Repeats the counting sort one step up, with buckets in place of cells: a coarse cell
            // counts the filled buckets, and m_bucketIndex lists their numbers. The bucket rects
            // must be complete by now, since coarseOf places a bucket by its rect and has to give
            // the same answer in both loops.
            for (uint32_t b = firstBucket; b < firstBucket + n; ++b) {
                if (m_buckets[b].count == 0)
                    continue;
                CellBucket& coarse = m_coarseCells[coarseOf(m_buckets[b].rect)];
                ++coarse.count;
                extendRect(coarse.rect, m_buckets[b].rect);
            }
            uint32_t next = m_bucketIndex.size();
            for (uint32_t c = firstCoarse; c < m_coarseCells.size(); ++c) {
                m_coarseCells[c].first = next;
                next += m_coarseCells[c].count;
                m_coarseCells[c].count = 0;
            }
            if (!m_bucketIndex.resize(next)) {
                m_coarseCells.resize(firstCoarse);
                m_gridLevels.push_back(entry);
                continue;
            }
            for (uint32_t b = firstBucket; b < firstBucket + n; ++b) {
                if (m_buckets[b].count == 0)
                    continue;
                CellBucket& coarse = m_coarseCells[coarseOf(m_buckets[b].rect)];
                m_bucketIndex[coarse.first + coarse.count++] = b;
            }
        }
        entry.firstCoarse = firstCoarse;
        entry.coarseCount = coarseCount;
        m_gridLevels.push_back(entry);
    }
}

bool Qm2Map::hasSpatialTree()
{
    return m_header.hasFlag(OwnMapHeader::flagSpatialTree);
}

// The caller owns the iterator; null means it could not be allocated.
ObjectIterator* Qm2Map::createObjectIterator(uint32_t level, const gfx::Rect& rect)
{
    if (hasSpatialTree())
        return new (std::nothrow) LevelTreeIterator(*this, level, rect);
    return new (std::nothrow) ObjectIterator(*this, level, rect);
}

// Builds the grid if that has not happened yet, then stops at the first candidate cell with its
// header read. A level without a grid entry is not looked up.
ObjectIterator::ObjectIterator(Qm2Map& map, uint32_t level, const gfx::Rect& rect)
    : m_map(map)
    , m_rect(rect)
    , m_treeForm(map.header().hasFlag(OwnMapHeader::flagSpatialTree))
{
    map.buildCellGrid();
    if (level < map.gridLevels().size()) {
        const Qm2Map::GridLevel& entry = map.gridLevels()[level];
        m_coarse = entry.firstCoarse;
        m_coarseEnd = entry.firstCoarse + entry.coarseCount;
    }
    m_bucket = m_bucketEnd = 0;
    m_entry = m_entryEnd = 0;
    // Enter the first coarse cell from scratch.
    m_ended = !settle();
    if (!m_ended)
        readHeader();
}

// Starts in the ended state and does not touch the grid, so next returns false at once. The
// current cell has to come from setCell.
ObjectIterator::ObjectIterator(Qm2Map& map, bool treeForm)
    : m_map(map)
    , m_treeForm(treeForm)
    , m_ended(true)
{
}

// Marks the header as read, so readHeader does not fetch it again for the same position.
void ObjectIterator::setCell(uint64_t position, const CellHeader& header)
{
    m_headerPosition = position;
    m_header = header;
    m_headerRead = true;
}

ObjectIterator::~ObjectIterator() = default;

// Moves to the next cell position if the current bucket is used up, trying the remaining buckets
// of the coarse cell and then further coarse cells. m_bucket and m_coarse already point past the
// ones in use. The rectangle is compared with bucket and coarse cell bounds, not with single
// cells, so a cell delivered here may still lie outside it.
bool ObjectIterator::settle()
{
    const auto& coarse = m_map.coarseCells();
    const auto& buckets = m_map.cellBuckets();
    const auto& index = m_map.bucketIndex();
    while (true) {
        if (m_entry < m_entryEnd)
            return true;
        // The next matching bucket of the coarse cell.
        while (m_bucket < m_bucketEnd) {
            const Qm2Map::CellBucket& bucket = buckets[index[m_bucket++]];
            if (bucket.count > 0 && meets(bucket.rect, m_rect)) {
                m_entry = bucket.first;
                m_entryEnd = bucket.first + bucket.count;
                break;
            }
        }
        if (m_entry < m_entryEnd)
            return true;
        if (m_coarse >= m_coarseEnd)
            return false;
        const Qm2Map::CellBucket& cell = coarse[m_coarse++];
        if (cell.count > 0 && meets(cell.rect, m_rect)) {
            m_bucket = cell.first;
            m_bucketEnd = cell.first + cell.count;
        }
    }
}

// Needs m_entry to be valid, so it must follow a settle that returned true. A header that cannot
// be read becomes a default one, and the position counts as read, so it is not tried again.
void ObjectIterator::readHeader()
{
    const uint64_t at = m_map.cellPositions()[m_entry];
    if (m_headerRead && at == m_headerPosition)
        return;
    m_headerPosition = at;
    m_headerRead = true;
    os::InputStream& in = *m_map.stream();
    in.seek(int64_t(at), os::seekStart);
    if (!m_header.read(in))
        m_header = CellHeader();
}

bool ObjectIterator::atEnd() const
{
    return m_ended || m_entry >= m_entryEnd || m_entry >= m_map.cellPositions().size();
}

bool ObjectIterator::next()
{
    if (m_ended)
        return false;
    // Steps off the current cell first; settle would otherwise return the same one again.
    ++m_entry;
    if (!settle()) {
        m_ended = true;
        return false;
    }
    readHeader();
    return true;
}

// Record positions.

void Qm2Map::buildCellIndex()
{
    if (m_cellIndexBuilt)
        return;
    m_cellIndexBuilt = 1;
    os::InputStream* in = stream();
    if (!in || gridLevelCount() == 0)
        return;
    const bool treeForm = m_header.hasFlag(OwnMapHeader::flagSpatialTree);
    const uint64_t fileSize = in->size();
    // Visits the headers from the last level to the first. It runs twice, first to find the range
    // of data positions and then to fill the slots, which cannot be computed before the range is
    // known.
    auto scan = [&](auto&& onHeader) {
        for (uint32_t level = gridLevelCount(); level-- > 0;) {
            const uint64_t offset = levelCellOffset(level);
            const uint32_t cells = cellsInFile(offset, levelCellCount(level), fileSize);
            in->seek(int64_t(offset), os::seekStart);
            for (uint32_t i = 0; i < cells; ++i) {
                const uint64_t at = in->position();
                CellHeader header;
                CellSizes sizes;
                if (!header.read(*in) || !sizes.read(*in, header, treeForm))
                    break;
                onHeader(at, header.dataPosition(treeForm), level);
            }
        }
    };
    // The smallest data position is the index's base; positions below it have no cell.
    bool any = false;
    uint64_t first = 0;
    uint64_t last = 0;
    scan([&](uint64_t, uint64_t data, uint32_t) {
        first = any ? std::min(first, data) : data;
        last = any ? std::max(last, data) : data;
        any = true;
    });
    if (!any)
        return;
    m_cellIndexFirst = first;
    m_cellIndexRange = last - first;
    scan([&](uint64_t at, uint64_t data, uint32_t level) {
        // Spreads the data positions over 256 slots. With positions from 1000 to 3000, 2000 falls
        // into slot 1000 * 255 / 2000 = 127, and just the largest position reaches slot 255. If
        // they all coincide, slot 255 is used without dividing by 0.
        const uint32_t b = m_cellIndexRange == 0
            ? 255
            : uint32_t(std::min<uint64_t>(255, (data - first) * 255 / m_cellIndexRange));
        // The first header visited keeps the slot; 0 marks a slot as free.
        if (m_cellIndex[b] == 0) {
            m_cellIndex[b] = at;
            m_cellIndexLevel[b] = uint8_t(level);
        }
    });
}

uint32_t Qm2Map::levelOfPosition(uint64_t position) const
{
    // The level whose cells start last at or before the position, the coarser of equals:
    // grid maps keep the finest level first, the tree form the roots first.
    const uint32_t n = gridLevelCount();
    // With levels 0, 1 and 2 starting at 5000, 3000 and 1000, position 3500 belongs to level 1. A
    // position before all of them gets the last level.
    uint32_t level = n ? n - 1 : 0;
    bool found = false;
    for (uint32_t l = n; l-- > 0;) {
        const uint64_t offset = levelCellOffset(l);
        if (offset <= position && (!found || offset >= levelCellOffset(level))) {
            level = l;
            found = true;
        }
    }
    return level;
}

// Returns the position of the header whose data holds q, or 0 if there is none. The index gives a
// place to start, and a scan over consecutive headers finds the last one whose data begins at or
// before q. This relies on data positions rising in header order.
uint64_t Qm2Map::cellOfRecord(uint64_t q, uint32_t& level)
{
    level = 0;
    buildCellIndex();
    os::InputStream* in = stream();
    if (!in || !m_cellIndexBuilt || (m_cellIndex[255] == 0 && m_cellIndexRange == 0))
        return 0;
    const uint64_t first = m_cellIndexFirst;
    const uint64_t range = m_cellIndexRange;
    if (q < first)
        return 0;
    // Takes the last cell for positions at or beyond its data start. It also catches a range of 0,
    // which would otherwise be a divisor below.
    if (q >= first + range) {
        level = m_cellIndexLevel[255];
        return m_cellIndex[255];
    }
    const uint32_t b = uint32_t((q - first) * 255 / range);
    // Starts one slot early because the header kept in slot b may have data that begins after q.
    // From there it goes down to a filled slot, or up again if there is none below.
    int32_t start = int32_t(b) - 1;
    while (start > 0 && m_cellIndex[start] == 0)
        --start;
    if (start < 0)
        start = 0;
    while (start < 256 && m_cellIndex[start] == 0)
        ++start;
    if (start >= 256)
        return 0;
    uint64_t limit = in->size();
    for (uint32_t above = b + 1; above < 256; ++above)
        if (m_cellIndex[above] != 0) {
            limit = m_cellIndex[above];
            break;
        }
    const bool treeForm = m_header.hasFlag(OwnMapHeader::flagSpatialTree);
    uint64_t answer = 0;
    in->seek(int64_t(m_cellIndex[start]), os::seekStart);
    while (true) {
        const uint64_t at = in->position();
        if (answer != 0 && at >= limit)
            break;
        CellHeader header;
        CellSizes sizes;
        if (!header.read(*in) || !sizes.read(*in, header, treeForm) || header.dataPosition(treeForm) > q)
            break;
        answer = at;
        // A lookup scans at most up to the next indexed header (and past it only once).
        if (at >= limit)
            break;
    }
    // The scan keeps no track of levels, so the level is derived from where the answer lies.
    if (answer != 0)
        level = levelOfPosition(answer);
    return answer;
}

// Tells the kind from the part of the cell's data that q falls into. With data at 1000 and sizes q
// 40, a 100, l 50 and p 30, kind 3 ends at 1040, kind 2 at 1100, kind 1 at 1150 and kind 0 at
// 1180. The q part is the front of the a part, so it has to be tested first. blockEnd is the end
// of the part found.
bool Qm2Map::locateRecord(uint64_t q, uint32_t& kind, uint32_t& level, gfx::Rect& cell, uint64_t& blockEnd)
{
    const uint64_t at = cellOfRecord(q, level);
    if (at == 0)
        return false;
    os::InputStream& in = *stream();
    const bool treeForm = m_header.hasFlag(OwnMapHeader::flagSpatialTree);
    in.seek(int64_t(at), os::seekStart);
    CellHeader header;
    CellSizes sizes;
    if (!header.read(in) || !sizes.read(in, header, treeForm))
        return false;
    const uint64_t d = header.dataPosition(treeForm);
    if (q < d)
        return false;
    if (q < d + sizes.q) {
        kind = 3;
        blockEnd = d + sizes.q;
    } else if (q < d + sizes.a) {
        kind = 2;
        blockEnd = d + sizes.a;
    } else if (q < d + sizes.a + sizes.l) {
        kind = 1;
        blockEnd = d + sizes.a + sizes.l;
    } else if (q < d + sizes.a + sizes.l + sizes.p) {
        kind = 0;
        blockEnd = d + sizes.a + sizes.l + sizes.p;
    } else {
        return false;
    }
    // These bounds are in the level's own units; callers need the level's shift to turn them into
    // map units.
    cell = gfx::Rect{header.originX, header.originY, int32_t(int64_t(header.originX) + header.extentX),
        int32_t(int64_t(header.originY) + header.extentY)};
    return true;
}

// Representative points.

void polygonLabelPoint(const gfx::Point* points, uint32_t count, bool parallelogram, gfx::Point& out)
{
    if (count == 0) {
        out = {};
        return;
    }
    gfx::Rect box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (uint32_t i = 1; i < count; ++i)
        gfx::Rect::extendFromPoint(box, points[i]);
    const gfx::Point centre{int32_t((int64_t(box.minX) + box.maxX) / 2), int32_t((int64_t(box.minY) + box.maxY) / 2)};
    // The centre of a parallelogram's bounding box is its own centre, so no test is needed. In
    // other shapes, such as a U, it may fall outside, and the first corner is used instead.
    out = parallelogram || MapMetrics::pointInPolygon(points, count, centre) ? centre : points[0];
}

void nearestPointOnPolyline(const gfx::Point* points, uint32_t count, const gfx::Point& reference, int32_t cosine,
    bool closed, gfx::Point& out)
{
    if (count == 0) {
        out = reference;
        return;
    }
    out = points[0];
    float best = -1;
    const uint32_t segments = count < 2 ? 0 : closed ? count : count - 1;
    for (uint32_t i = 0; i < segments; ++i) {
        gfx::Point nearest;
        const float d =
            MapMetrics::nearestPointOnSegment(points[i], points[(i + 1) % count], reference, cosine, nearest);
        if (best < 0 || d < best) {
            best = d;
            out = nearest;
        }
    }
}

void polygonNearestPoint(const gfx::Point* points, uint32_t count, const gfx::Point& reference, int32_t cosine,
    gfx::Point& out)
{
    if (count > 0) {
        gfx::Rect box{points[0].x, points[0].y, points[0].x, points[0].y};
        for (uint32_t i = 1; i < count; ++i)
            gfx::Rect::extendFromPoint(box, points[i]);
        // A reference inside the polygon is its own nearest point. The box test comes first to
        // spare the longer polygon test for points clearly outside.
        if (gfx::Rect::contains(box, reference) && MapMetrics::pointInPolygon(points, count, reference)) {
            out = reference;
            return;
        }
    }
    nearestPointOnPolyline(points, count, reference, cosine, true, out);
}

void lineMiddlePoint(const gfx::Point* points, uint32_t count, gfx::Point& out)
{
    if (count == 0) {
        out = {};
        return;
    }
    // The middle goes by point number, not by length along the line: 4 or 5 points both use points
    // 1 and 2. A single point is paired with itself.
    const uint32_t h = count / 2;
    const gfx::Point& a = points[h == 0 ? 0 : h - 1];
    const gfx::Point& b = points[std::min(h, count - 1)];
    // Halving before adding avoids overflow but drops fractions: 3 and 5 give 1 + 2 = 3.
    out = {a.x / 2 + b.x / 2, a.y / 2 + b.y / 2};
}

// One object.

bool Qm2Map::readObject(uint64_t q, uint32_t wantedKind, FoundObject& out, const gfx::Point& reference,
    int32_t cosine, uint32_t request, uint16_t language)
{
    os::InputStream* in = stream();
    // The position doubles as the object's id and has to fit into 32 bits. Since 0 is refused, it
    // cannot name an object.
    if (!in || q == 0 || q >= in->size() || q > 0xFFFFFFFFu)
        return false;
    uint32_t kind = 0;
    uint32_t level = 0;
    gfx::Rect cell;
    uint64_t blockEnd = 0;
    if (!locateRecord(q, kind, level, cell, blockEnd) || (wantedKind != 4 && wantedKind != kind))
        return false;
    if (request & 0x40)
        name(out.mapFileName);
    out.objectId = uint32_t(q);
    os::BitReader reader(*in, uint32_t(q), 0);
    const int32_t nameId = readNameRef(reader, m_names.idWidth());
    out.nameRef = uint32_t(nameId);
    os::String text;
    if (!nameText(uint32_t(nameId), text, language == 0xFFFF ? m_header.defaultLanguage() : language))
        return false;
    out.name = text.length() > FoundObject::maxNameLength ? text.substr(0, FoundObject::maxNameLength) : text;
    out.displayName = out.name;
    uint8_t roadClass = 0;
    // Kind 3 has a block of its own but takes its types from the area family.
    const uint32_t family = kind == 3 ? uint32_t(familyArea) : kind;
    const uint16_t type = readObjectType(*this, reader, family, roadClass);
    if (type == fillerType)
        return false;
    out.type = type;
    out.kind = uint8_t(kind);
    // This compares the whole value, not bits: 2 or 3 alone stops after name and type, while 2
    // with further bits goes on.
    if (request == 2 || request == 3)
        return true;
    const uint32_t s = levelShift(level);
    if (request & 0x200)
        out.levelShift = uint8_t(s);
    out.precision = uint8_t(s);
    // Coordinates are stored as offsets from the cell's minimum corner, in bit widths derived from
    // its extent. The cell must therefore be the one that holds the record, or the reader loses
    // its place.
    const uint32_t wx = os::highestBit(uint32_t(int64_t(cell.maxX) - cell.minX));
    const uint32_t wy = os::highestBit(uint32_t(int64_t(cell.maxY) - cell.minY));
    if (kind == 1) {
        out.lineFlag = uint8_t(reader.read(1));
        out.flags = (out.flags & ~1u) | out.lineFlag;
    }
    const int32_t x0 = int32_t(int64_t(reader.read(wx)) + cell.minX);
    const int32_t y0 = int32_t(int64_t(reader.read(wy)) + cell.minY);
    const gfx::Point first{levelToMapUnits(x0, s), levelToMapUnits(y0, s)};
    if (kind == 0) {
        out.pointCount = 1;
        pointBuffer()[0] = first;
        if (request & 0x180)
            out.labelPoint = out.nearestPoint = first;
    } else {
        uint32_t n = 3;
        if (kind != 3) {
            // The stored number is one less than the point count, so a decoded 4 means 5 points.
            // The limit is checked before readPoints writes to the shared buffer.
            n = table(10).decode(reader) + 1;
            if (n > pointLimit())
                throw MapFormatException();
        }
        if (request & 0x1000) {
            // Noted before readPoints moves the reader on, so it marks where the coded points
            // begin; firstPoint stays in level units to go with it.
            out.pointsBitPosition = uint32_t(uint64_t(reader.wordPosition()) * 8 + reader.bitIndex());
            out.pointCount = n;
            out.coordinateShift = s;
            out.firstPoint = {x0, y0};
        }
        gfx::Point* points = pointBuffer();
        readPoints(*this, reader, s, x0, y0, points, n);
        if (kind == 3) {
            // Three corners are stored and the fourth is computed: (0,0), (4,0) and (5,3) give
            // (1,3). Unsigned arithmetic lets extreme coordinates wrap instead of overflowing as
            // signed values.
            points[3] = {int32_t(uint32_t(points[2].x) - uint32_t(points[1].x) + uint32_t(points[0].x)),
                int32_t(uint32_t(points[2].y) - uint32_t(points[1].y) + uint32_t(points[0].y))};
            n = 4;
            if (request & 0x1000)
                out.pointCount = 4;
        }
        if (request & 0x80) {
            if (kind == 1)
                lineMiddlePoint(points, n, out.labelPoint);
            else
                polygonLabelPoint(points, n, kind == 3, out.labelPoint);
        }
        if (request & 0x100) {
            if (kind == 1)
                nearestPointOnPolyline(points, n, reference, cosine, false, out.nearestPoint);
            else
                polygonNearestPoint(points, n, reference, cosine, out.nearestPoint);
        }
    }
    uint32_t addressValue = 0;
    // Read even if the address is not wanted, because the fields that follow can be reached only
    // past the attributes.
    readAttributes(*this, reader, level + 1 == gridLevelCount(), kind, &addressValue);
    if (addressValue != 0 && (request & 4))
        addressText(addressValue, out.details[0], false);
    if (m_header.hasFlag(OwnMapHeader::flagTextLengthTable)) {
        // The position is taken before the length code, so whoever reads the extra fields later
        // starts with that code. The skip brings the reader to the end of the record, where the
        // next one is looked for.
        const uint64_t bit = uint64_t(reader.wordPosition()) * 8 + reader.bitIndex();
        const uint32_t bits = table(16).decode(reader);
        if (bits != 0) {
            out.extraFieldsPosition = uint32_t(bit);
            out.textBytePosition = uint32_t(bit / 8);
            out.textBitOffset = uint32_t(bit % 8);
            reader.skip(bits);
        }
    }
    if (request & 0x400) {
        // The label point is the anchor unless a filler record follows. It is computed for lines
        // and areas only if bit 0x80 was requested too.
        out.anchorPoint = out.labelPoint;
        const uint64_t after = reader.bytePosition();
        out.followerStart = uint32_t(after);
        out.followerWidthX = wx;
        out.followerWidthY = wy;
        out.followerOrigin = {cell.minX, cell.minY};
        out.followerEnd = uint32_t(blockEnd);
        // A record of the filler type right after this one holds a better anchor for it. It has to
        // lie in the same block, as the type is read with this object's family. The name reference
        // is read just to get past it.
        if (after < blockEnd) {
            os::BitReader follower(*in, uint32_t(after), 0);
            readNameRef(follower, m_names.idWidth());
            uint8_t unusedClass = 0;
            if (readObjectType(*this, follower, family, unusedClass) == fillerType) {
                const int32_t ax = int32_t(int64_t(follower.read(wx)) + cell.minX);
                const int32_t ay = int32_t(int64_t(follower.read(wy)) + cell.minY);
                out.anchorPoint = {levelToMapUnits(ax, s), levelToMapUnits(ay, s)};
            }
        }
    }
    return true;
}

// False means the record could not be read or is a filler. True with a value of 0 means that it
// was decoded but has no address value.
bool Qm2Map::recordAddressValue(uint64_t position, uint32_t& value)
{
    value = 0;
    os::InputStream* in = stream();
    uint32_t kind = 0;
    uint32_t level = 0;
    gfx::Rect cell;
    uint64_t blockEnd = 0;
    // The buffer must hold at least 4 points, the number a parallelogram has once its last corner
    // is added.
    if (!in || position == 0 || position >= in->size() || position > 0xFFFFFFFFu || pointBufferSize() < 4 ||
        !locateRecord(position, kind, level, cell, blockEnd) || kind > familyParallelogram)
        return false;
    // The frame carries what decoding needs from the cell: its origin, the two coordinate widths,
    // the level's shift and whether this is the last level.
    const RecordFrame frame{cell.minX, cell.minY, os::highestBit(uint32_t(int64_t(cell.maxX) - cell.minX)),
        os::highestBit(uint32_t(int64_t(cell.maxY) - cell.minY)), levelShift(level), level + 1 == gridLevelCount()};
    DecodedRecord record;
    // A record that runs past the end of the file or breaks the format is reported as false, so a
    // caller going through many records can carry on. Other exceptions pass through.
    try {
        decodeRecord(*this, uint32_t(position), kind, frame, pointBuffer(), record);
    } catch (const os::EOFException&) {
        return false;
    } catch (const MapFormatException&) {
        return false;
    }
    if (record.isFiller())
        return false;
    value = record.addressValue;
    return true;
}
