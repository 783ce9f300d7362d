/*
 * Finds the objects near a point and reads the details of a found object. Both findObjectsNear
 * forms fill an ObjectSearch through prepareSearch and run a SearchRecordVisitor over the records,
 * one cell by cell and the other from the level's tree roots. The hits hold just a position and a
 * kind; Qm2ObjectHitList reads the record when an item is asked for. makeObjectRef packs a record
 * into a reference, and resolveObject goes back from its locators to the record, its texts and its
 * points. Decoding uses the map's one point buffer, so decoded points last until the next decode.
 */
#include "map/FoundObject.h"
#include "map/MapMetrics.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/own/ObjectIterator.h"
#include "map/own/ObjectTextList.h"
#include "map/own/Qm2MapV19.h"
#include "map/own/Qm2ObjectHitList.h"
#include "os/core/FastMath.h"
#include "os/core/OwnedPtr.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"
#include "os/text/Locale.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// The search of a point and radius, as both map forms start it; false when it cannot
// meet the map.
bool prepareSearch(const Map& map, int32_t x, int32_t y, float radiusMetres, const ObjectTypeSet& types,
    const char16_t* nameFilter, ObjectSearch& search)
{
    search.centre = {x, y};
    search.cosine = MapMetrics::cosLatitude(y);
    search.area = MapMetrics::rectAroundPoint(search.centre, radiusMetres);
    // Half the height of the search rectangle gives the radius in map units instead of metres. The
    // difference is taken in 64 bits because two 32-bit coordinates can lie further apart than an
    // int32_t can hold.
    search.radius = float((int64_t(search.area.maxY) - search.area.minY) / 2);
    search.radiusSquared = search.radius * search.radius;
    // An empty filter text counts as no filter.
    search.name = nameFilter && nameFilter[0] ? nameFilter : nullptr;
    // The search points at the caller's type set, which must outlive it.
    search.types = &types;
    return gfx::Rect::intersectsInclusive(search.area, map.rect());
}

ObjectHitList* hitListOf(Qm2Map& map, std::vector<ObjectHit>& hits, std::vector<char16_t>& next)
{
    // No hits gives a null list, so callers see the same result as for a search that could not
    // start.
    if (hits.empty())
        return nullptr;
    sortNextCharacters(next);
    return new (std::nothrow) Qm2ObjectHitList(map, std::move(hits), next);
}

// The item of a resolved reference: its texts and its two point lists.
class OwnObjectItem : public MapObjectItem {
public:
    const ObjectTextList* detailTexts() const override { return texts.get(); }
    const MapObjectPointList* points() const override { return pointList.get(); }
    const MapObjectPointList* labelledPoints() const override { return labelled.get(); }

    std::unique_ptr<ObjectTextList> texts;
    std::unique_ptr<StoredPointList> pointList;
    std::unique_ptr<StoredPointList> labelled;
};

}

// Search visitor.

SearchRecordVisitor::SearchRecordVisitor(uint32_t family, uint32_t level, Qm2Map& map, const ObjectSearch& search,
    std::vector<ObjectHit>& hits, std::vector<char16_t>& next)
    : m_map(map)
    , m_search(search)
    , m_hits(hits)
    , m_next(next)
    , m_family(family)
    , m_precision(map.levelShift(level))
    , m_lastLevel(level + 1 == map.gridLevelCount())
{
}

uint32_t SearchRecordVisitor::visit(uint32_t position, int32_t minX, int32_t minY, uint32_t widthX, uint32_t widthY)
{
    const RecordFrame frame{minX, minY, widthX, widthY, m_precision, m_lastLevel};
    DecodedRecord record;
    decodeRecord(m_map, position, m_family, frame, m_map.pointBuffer(), record);
    // Records start on byte boundaries, so the bit length is rounded up: 17 bits take (17 + 7) / 8
    // = 3 bytes. This is worked out before any test because every way out of the method has to
    // return it.
    const uint32_t next = position + (record.bits + 7) / 8;
    if (record.isFiller())
        return next;
    char16_t name[64];
    uint32_t length = 64;
    if (!m_map.nameCharsAt(uint32_t(record.nameId), name, length, m_map.language())) {
        // Without a readable name the grid walk gives up the block, while the tree walk, which
        // does not set gridForm, carries on with the next record.
        endOfBlock = gridForm;
        return next;
    }
    // Type sets have no kind for parallelograms; their types are listed under areas.
    const uint32_t setKind = m_family == familyParallelogram ? familyArea : m_family;
    if (!m_search.types->contains(setKind, record.type)) {
        // In early-out mode the wanted type leads the block, so the first record of another type
        // ends it.
        endOfBlock = earlyOut;
        return next;
    }
    // The name is compared first, which spares the distance test for records that fail it.
    if (!nameMatches(m_search, name) || !recordNearPoint(m_search, m_family, record.points, record.count, record.rect))
        return next;
    m_hits.push_back({position, m_family});
    addNextCharacter(m_search, name, m_next);
    return next;
}

void sortNextCharacters(std::vector<char16_t>& next)
{
    // std::unique drops only neighbouring duplicates, hence the sort before it.
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
}

// Hit lists.

Qm2ObjectHitList::Qm2ObjectHitList(Qm2Map& map, std::vector<ObjectHit> hits, const std::vector<char16_t>& next)
    : m_map(map)
    , m_hits(std::move(hits))
    , m_hasNext(true)
{
    for (char16_t c : next)
        m_next.push_back(c);
}

bool Qm2ObjectHitList::item(uint32_t index, FoundObject& out, uint32_t flags)
{
    if (index >= m_hits.size())
        return false;
    // The reference point and cosine are those last given to setReferencePoint, so that call
    // belongs before this one when the item's values should relate to a point.
    return m_map.readObject(m_hits[index].position, m_hits[index].kind, out, m_reference, m_cosine, flags, 65535);
}

void Qm2ObjectHitList::setReferencePoint(const gfx::Point& point)
{
    m_reference = point;
    m_cosine = MapMetrics::cosLatitude(point.y);
}

ObjectTextList* Qm2ObjectHitList::itemTexts(const FoundObject& object)
{
    return readObjectTexts(m_map, object);
}

uint32_t Qm2ObjectHitList::itemPoints(const FoundObject& object, gfx::Point* out, uint32_t max)
{
    return decodeObjectPoints(m_map, object, out, max);
}

// Decodes an object's points into the map's buffer and copies at most max of them to out. Returns
// the number copied, or 0 when there is no stream, no points or no room, or when the position or
// count is out of range.
uint32_t decodeObjectPoints(Qm2Map& map, const FoundObject& object, gfx::Point* out, uint32_t max)
{
    os::InputStream* in = map.stream();
    if (!in || object.pointsBitPosition == 0 || object.pointCount == 0 || max == 0 ||
        object.pointsBitPosition / 8 >= in->size())
        return 0;
    const uint32_t stored = object.kind == 3 ? 3 : object.pointCount;
    if (stored > map.pointLimit() + 3)
        return 0;
    // The position counts bits: 83 means byte 10, bit 3.
    os::BitReader reader(*in, object.pointsBitPosition / 8, object.pointsBitPosition % 8);
    gfx::Point* buffer = map.pointBuffer();
    readPoints(map, reader, object.coordinateShift, object.firstPoint.x, object.firstPoint.y, buffer, stored);
    uint32_t n = stored;
    if (object.kind == 3) {
        // A parallelogram stores three corners and the fourth follows as third - second + first:
        // (0,0), (10,0), (12,5) give (2,5). The sum is done unsigned because it then wraps on
        // extreme coordinates, where signed overflow would be undefined.
        buffer[3] = {int32_t(uint32_t(buffer[2].x) - uint32_t(buffer[1].x) + uint32_t(buffer[0].x)),
            int32_t(uint32_t(buffer[2].y) - uint32_t(buffer[1].y) + uint32_t(buffer[0].y))};
        n = 4;
    }
    // The cut comes after decoding, since the fourth corner needs the three stored ones even when
    // the caller wants fewer.
    n = std::min(n, max);
    std::copy_n(buffer, n, out);
    return n;
}

// The search near a point.

ObjectHitList* Qm2Map::findObjectsNear(uint8_t viewLevel, bool finest, int32_t x, int32_t y, float radiusMetres,
    const ObjectTypeSet& types, const char16_t* nameFilter, Progress*)
{
    if (m_header.hasFlag(OwnMapHeader::flagShortTableList) || gridLevelCount() == 0 || !stream())
        return nullptr;
    ObjectSearch search;
    if (!prepareSearch(*this, x, y, radiusMetres, types, nameFilter, search))
        return nullptr;
    // One type in all, area type 75: the background polygons lead each area block.
    const bool earlyOut = types.count(0) + types.count(1) + types.count(2) == 1 && types.contains(2, 75);
    const uint32_t level = chooseGridLevel(viewLevel, finest);
    const uint32_t s = levelShift(level);
    std::vector<ObjectHit> hits;
    std::vector<char16_t> next;
    os::OwnedPtr<ObjectIterator> cells(createObjectIterator(level, search.area));
    if (!cells)
        return nullptr;
    os::InputStream& in = *stream();
    const uint64_t fileSize = in.size();
    const bool treeForm = m_header.hasFlag(OwnMapHeader::flagSpatialTree);
    for (; !cells->atEnd(); cells->next()) {
        const CellHeader& header = cells->header();
        // The iterator has already read the header; the block sizes follow directly after it.
        in.seek(int64_t(cells->position() + CellHeader::size), os::seekStart);
        CellSizes sizes;
        // A cell with unreadable sizes is passed over and the search goes on with the next cell.
        if (!sizes.read(in, header, treeForm) || !gfx::Rect::intersectsInclusive(header.mapRect(s), search.area))
            continue;
        const uint64_t d = header.dataPosition(treeForm);
        const uint32_t wx = os::highestBit(header.extentX);
        const uint32_t wy = os::highestBit(header.extentY);
        auto block = [&](uint32_t family, uint64_t from, uint64_t to) {
            SearchRecordVisitor visitor(family, level, *this, search, hits, next);
            visitor.gridForm = true;
            visitor.earlyOut = earlyOut;
            // Keeps a wrong block size from leading the walk past the end of the file.
            to = std::min(to, fileSize);
            for (uint64_t at = from; at < to && !visitor.endOfBlock;)
                at = visitor.visit(uint32_t(at), header.originX, header.originY, wx, wy);
            return visitor.endOfBlock;
        };
        // Keeps the split inside the area block even if the stored q is larger than a.
        const uint64_t q = std::min(sizes.q, sizes.a);
        if (types.hasAny(2)) {
            // In early-out mode a parallelogram of another type jumps to the polygons.
            block(familyParallelogram, d, d + q);
            block(familyArea, d + q, d + sizes.a);
        }
        if (types.hasAny(1))
            block(familyLine, d + sizes.a, d + sizes.a + sizes.l);
        if (types.hasAny(0))
            block(familyPoint, d + sizes.a + sizes.l, d + sizes.a + sizes.l + sizes.p);
    }
    return hitListOf(*this, hits, next);
}

ObjectHitList* Qm2MapV19::findObjectsNear(uint8_t viewLevel, bool finest, int32_t x, int32_t y, float radiusMetres,
    const ObjectTypeSet& types, const char16_t* nameFilter, Progress*)
{
    if (levels().empty() || !stream())
        return nullptr;
    ObjectSearch search;
    if (!prepareSearch(*this, x, y, radiusMetres, types, nameFilter, search))
        return nullptr;
    const uint32_t level = chooseGridLevel(viewLevel, finest);
    const LevelRecord& record = levels()[level];
    std::vector<ObjectHit> hits;
    std::vector<char16_t> next;
    // Each family has a tree root of its own in the level record. The search area goes along with
    // the walk, and the visitor still tests each record it is given.
    auto walk = [&](uint32_t family, uint32_t root) {
        SearchRecordVisitor visitor(family, level, *this, search, hits, next);
        walkLevelRoot(*stream(), root, record.precision, nullptr, &search.area, visitor);
    };
    if (types.hasAny(2)) {
        walk(familyArea, record.roots[LevelRecord::areas]);
        walk(familyParallelogram, record.roots[LevelRecord::parallelograms]);
    }
    if (types.hasAny(1))
        walk(familyLine, record.roots[LevelRecord::lines]);
    if (types.hasAny(0))
        walk(familyPoint, record.roots[LevelRecord::points]);
    return hitListOf(*this, hits, next);
}

// Resolving a reference.

void Qm2Map::resolveObject(MapObjectRef& ref)
{
    FoundObject record;
    const int32_t cosine = MapMetrics::cosLatitude(ref.anchor.y);
    // If the record cannot be read, the reference keeps the info it had and gets no item.
    if (!readObject(ref.locator, ref.locatorB, record, ref.anchor, cosine, 65535, ref.locatorD))
        return;
    ref.setInfo(record);
    const uint32_t parts = ref.detailMask & (MapObjectRef::detailTextsBit | MapObjectRef::pointsBit |
                                                MapObjectRef::labelledPointsBit);
    if (parts == 0)
        return;
    auto item = std::make_unique<OwnObjectItem>();
    if (parts & MapObjectRef::detailTextsBit)
        item->texts.reset(readObjectTexts(*this, record));
    if (parts & MapObjectRef::pointsBit) {
        item->pointList = std::make_unique<StoredPointList>();
        // At least one element, so that the buffer is real even for an object with a point count
        // of 0.
        std::vector<gfx::Point> points(std::max<uint32_t>(record.pointCount, 1));
        const uint32_t n = decodeObjectPoints(*this, record, points.data(), uint32_t(points.size()));
        // An object without decodable points is still given one, its label point.
        if (n == 0)
            item->pointList->add(record.labelPoint);
        for (uint32_t i = 0; i < n; ++i)
            item->pointList->add(points[i]);
    }
    if (parts & MapObjectRef::labelledPointsBit) {
        item->labelled = std::make_unique<StoredPointList>();
        os::InputStream& in = *stream();
        const uint32_t family = record.kind == 3 ? uint32_t(familyArea) : uint32_t(record.kind);
        // The followers are filler records stored after the object, each with a name and a
        // position of its own. The fields must be read in stored order: name, type, x, y. The
        // first record that is not a filler, or whose name cannot be read, ends the run.
        for (uint64_t at = record.followerStart; at != 0 && at < record.followerEnd && at < in.size();) {
            os::BitReader reader(in, uint32_t(at), 0);
            const int32_t nameId = readNameRef(reader, m_names.idWidth());
            uint8_t roadClass = 0;
            if (readObjectType(*this, reader, family, roadClass) != fillerType)
                break;
            // The coordinates are offsets from followerOrigin in level units; levelToMapUnits
            // scales them below.
            const int64_t px = int64_t(record.followerOrigin.x) + reader.read(record.followerWidthX);
            const int64_t py = int64_t(record.followerOrigin.y) + reader.read(record.followerWidthY);
            os::String name;
            if (!nameText(uint32_t(nameId), name, m_header.defaultLanguage()))
                break;
            if (name.length() > FoundObject::maxNameLength)
                name = name.substr(0, FoundObject::maxNameLength);
            item->labelled->add({levelToMapUnits(px, record.levelShift), levelToMapUnits(py, record.levelShift)}, name);
            at = reader.bytePosition();
        }
    }
    // Hands the item over to the reference.
    ref.setItem(item.release());
}

// Builds a reference from a record. locator and locatorB take the object id and kind that
// resolveObject later passes to readObject to find the record again. Returns null when the pool
// gives no reference.
MapObjectRef* Qm2Map::makeObjectRef(const FoundObject& record, uint32_t mapIndex)
{
    MapObjectRef* ref = MapObjectRefPool::instance().acquire();
    if (!ref)
        return nullptr;
    ref->position = record.labelPoint;
    ref->objectId = mapIndex;
    ref->locator = record.objectId;
    ref->setInfo(record);
    ref->locatorB = record.kind;
    ref->locatorC = record.type;
    return ref;
}
