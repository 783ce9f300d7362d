/*
 * Input reaches the tree code by two routes. Data with the magic is opened as a complete map
 * through the format registry and taken through lookups, queries, index cursor and drawing by
 * exerciseTreeMap(); other data becomes a bare tree section that walkTree() searches with a
 * SpatialTreeReader. Format and end-of-file exceptions are accepted as refusals on both routes.
 * Loops over results have fixed limits, so that damaged data cannot keep a run going.
 */
#include "FuzzCheck.h"
#include "MemoryStreamSource.h"
#include "RecordingPainter.h"

#include "map/FoundObject.h"
#include "map/MapFormatException.h"
#include "map/MapFormatRegistry.h"
#include "map/UnknownMapFormatException.h"
#include "map/ObjectHitList.h"
#include "map/common/BitArray.h"
#include "map/common/CharPattern.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "map/tree/SpatialTreeReader.h"
#include "map/tree/TreeMap.h"
#include "os/io/BitReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Visits the set bits in rising order by asking for the next one from index + 1, until none is
// left.
void checkBitsBelow(const BitArray& bits)
{
    uint32_t index = 0;
    for (bool more = bits.nextSetBit(0, index); more; more = bits.nextSetBit(index + 1, index)) {
        if (index >= bits.count())
            fuzz::fail("a bit beyond the count was set");
    }
}

// Window walks at a coarse and the finest level, a reusing narrower window, and a
// best-first walk with a filter; every id handed out must lie below the object count.
void walkTree(os::StreamSource& source, const gfx::Rect& window, const gfx::Point& point, uint32_t level)
{
    SpatialTreeReader reader;
    reader.open(source, 0);
    // The count sizes both bit arrays and is the limit for the ids, so it is read before any walk.
    const uint32_t count = reader.objectCount();
    BitArray bits(count);
    reader.setWindow(window, level, nullptr);
    reader.collectAll(bits);
    checkBitsBelow(bits);
    // Passes in the bits the first walk filled, so it has to follow collectAll(). Halving moves
    // the edges towards the origin.
    reader.setWindow(gfx::Rect{window.minX / 2, window.minY / 2, window.maxX / 2, window.maxY / 2}, 40, &bits);
    uint32_t id = 0;
    for (int i = 0; i < 100000 && reader.nextObject(id, false); ++i) {
        if (id >= count)
            fuzz::fail("an id at or above the object count");
    }
    // A second array, so the check after the cell walk sees only what that walk has set.
    BitArray cell(count);
    reader.setWindow(window, 40, nullptr);
    while (reader.nextCell())
        reader.collectCell(cell);
    checkBitsBelow(cell);
    // An odd level filters the nearest walk by the first walk's result, an even one leaves it
    // unfiltered.
    reader.startNearest(point, (level & 1) ? &bits : nullptr);
    for (int i = 0; i < 100000 && reader.nextObject(id, false); ++i) {
        if (id >= count)
            fuzz::fail("an id at or above the object count");
    }
    if (reader.currentDistance() < 0)
        fuzz::fail("a negative distance");
}

// A source whose streams start at the offset asked for, as a map file's do.
class TreeFuzzSource : public os::StreamSource {
public:
    TreeFuzzSource(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}
    os::InputStream* openStream(uint64_t offset, uint32_t length) override
    {
        // Compared in 64 bits before narrowing, so a large offset cannot wrap into the data. With
        // 100 bytes, offset 90 and length 20 give the last 10 bytes, and offset 200 gives an empty
        // stream. Length 0 means up to the end.
        const uint32_t start = offset < m_size ? uint32_t(offset) : m_size;
        uint32_t count = m_size - start;
        if (length != 0 && length < count)
            count = length;
        return new os::MemoryInputStream(m_data + start, count);
    }
    // The copy points to the same bytes, which neither source owns; they must outlive the map.
    os::StreamSource* clone() const override { return new TreeFuzzSource(m_data, m_size); }
    uint64_t size() override { return m_size; }

private:
    const uint8_t* m_data;
    uint32_t m_size;
};

// Takes ownership of the query and accepts null. It stops after 20000 results.
void drainQuery(MapQuery* query)
{
    std::unique_ptr<MapQuery> owned(query);
    for (int i = 0; owned && owned->current() && i < 20000; ++i)
        owned->next();
}

// A whole map file: open, objects near a point, queries with and without a name pattern,
// the index cursor, point drawing and the coverage.
void exerciseTreeMap(const uint8_t* data, size_t size)
{
    std::unique_ptr<Map> map(MapFormatRegistry::openMap(new TreeFuzzSource(data, uint32_t(size)),
        MapLocation(u"\\Maps\\fuzz.qm2", 0, nullptr), 120, 0xFFFF));
    // Null for a map of another format as well as for no map, and either ends the test here.
    auto* tree = dynamic_cast<TreeMap*>(map.get());
    if (!tree)
        return;
    // The level table, the offset entries and the point decoding on their own.
    for (uint32_t level = 0; level < tree->gridLevelCount() + 2 && level < 64; ++level) {
        tree->levelShift(level);
        tree->levelThreshold(level);
    }
    const uint32_t count = tree->readerA().objectCount();
    const uint32_t width = tree->offsetWidth();
    if (width > 4)
        fuzz::fail("an offset width above 4");
    // The first, middle and last object, then the first id past the end and two far beyond it.
    // With no objects the first four are all 0.
    for (uint32_t id : {0u, count / 2, count ? count - 1 : 0u, count, 0x3FFFFFFFu, 0xFFFFFFFFu}) {
        const uint64_t offset = tree->objectOffset(id);
        // An entry of 2 bytes must be below 65536, so its bits from 16 upwards have to be zero.
        // Four bytes is the full width and is not checked.
        if (width < 4 && (offset >> (8 * width)) != 0)
            fuzz::fail("an offset entry wider than the table's");
    }
    {
        // The file's raw bytes serve as a bit stream, so point decoding meets patterns that no
        // valid record need contain.
        os::MemoryInputStream stream(data, uint32_t(size));
        os::BitReader bits(stream, 0, 0);
        gfx::Point point;
        for (int i = 0; i < 32; ++i)
            tree->decodePoint(point, bits);
    }

    ObjectTypeSet types;
    for (uint16_t t = 0; t < 0x400; ++t)
        types.add(0, t);
    const gfx::Rect r = tree->rect();
    // Added in 64 bits, since two edges of 2,000,000,000 would overflow 32.
    const int32_t cx = int32_t((int64_t(r.minX) + r.maxX) / 2);
    const int32_t cy = int32_t((int64_t(r.minY) + r.maxY) / 2);
    std::unique_ptr<ObjectHitList> hits(tree->findObjectsNear(0, true, cx, cy, 20000.0f, types, nullptr, nullptr));
    FoundObject object;
    for (uint32_t i = 0; hits && i < hits->count() && i < 50; ++i)
        hits->item(i, object, 0x180);

    // One record serves all the queries below and holds pointers to types, pattern and collector,
    // which therefore live until the function ends.
    QueryRecord record;
    record.types = &types;
    record.anchor = {cx, cy};
    drainQuery(tree->createQuery(record));
    CharPattern pattern(os::String(u"ab"));
    QueryCollector collector;
    record.namePattern = &pattern;
    record.fragmentCollector = &collector;
    drainQuery(tree->createQuery(record));
    // The name search runs with a pattern of two characters and again with one of three.
    CharPattern longer(os::String(u"abc"));
    record.namePattern = &longer;
    drainQuery(tree->createQuery(record));
    // Cleared so that the index cursor starts without a name filter; the collector stays set.
    record.namePattern = nullptr;

    std::unique_ptr<IndexCursor> cursor(tree->createIndexCursor(record, 0, false));
    for (int i = 0; cursor && cursor->hasCurrent() && i < 64; ++i) {
        drainQuery(cursor->createQuery());
        // Goes down first, then sideways, then up, and short-circuiting makes one successful move
        // per round. The walk ends when no move is left or after 64 rounds.
        if (!cursor->descend() && !cursor->next() && !cursor->ascend())
            break;
    }

    for (uint32_t scale : {0u, 12u, 31u}) {
        maptest::RecordingPainter painter;
        painter.visible = {-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
        painter.flat.scale = scale;
        painter.options.typeFilter = &types;
        // Labels are left out at scale 12 alone, so both settings are drawn.
        painter.options.noLabels = scale == 12;
        tree->drawPass(painter, nullptr, 0);
        tree->drawBackground(painter, CoverageRaster{}, 1);
    }
}

}

// Input that starts with the own-map magic is a whole map file; otherwise the first 16
// bytes give the window (four i32, each halved), the next 8 the point, one
// byte the level; the rest is the quadtree section.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The length is tested first so that memcmp() does not read past a shorter input.
    if (size >= 4 && std::memcmp(data, "GQTM", 4) == 0) {
        try {
            exerciseTreeMap(data, size);
        } catch (const UnknownMapFormatException&) {
        } catch (const MapFormatException&) {
        } catch (const os::EOFException&) {
        }
        return 0;
    }
    // 16 + 8 + 1 bytes of parameters; at exactly 25 the tree section is empty.
    if (size < 25)
        return 0;
    int32_t v[6];
    // Copied, because the input need not be aligned for int32_t.
    std::memcpy(v, data, sizeof(v));
    // Halving keeps the sides within 32 bits: the widest is 1073741823 + 1073741824 = 2147483647.
    // The edges are not sorted, so a window may be inverted.
    const gfx::Rect window{v[0] / 2, v[1] / 2, v[2] / 2, v[3] / 2};
    const gfx::Point point{v[4], v[5]};
    const uint32_t level = data[24];
    fuzz::MemoryStreamSource source(data + 25, size - 25);
    try {
        walkTree(source, window, point, level);
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    return 0;
}
