/*
 * Supplies the default behaviour of a map, which a format class overrides where it supports more.
 * Most defaults answer null, false, zero or an empty result, while draw, query and hasChildren do
 * shared work and pass on to drawPass, createQuery and searchChildren. A map owns its source and
 * the stream opened from it for its whole life. The code also tidies search results, opens map
 * files at an offset and loads the parts of road elements on demand.
 */
#include "map/Map.h"

#include "map/AddressSource.h"

#include "map/IndexNameCollector.h"
#include "map/MapPainter.h"
#include "map/MapProduct.h"

#include "map/common/CharPattern.h"
#include "map/layered/QueryRecord.h"

#include "os/io/CachedFile.h"
#include "os/io/InputStream.h"
#include "os/io/Path.h"
#include "os/io/StreamRange.h"
#include "os/io/StreamSource.h"

#include <new>

#include <algorithm>

// Counts the maps now alive; atomic because maps may be made and dropped on different threads.
std::atomic<int32_t> Map::s_liveCount{0};

MapPainterView::~MapPainterView() = default;
IndexCursor::~IndexCursor() = default;
NameComparator::~NameComparator() = default;
IndexNameCollector::~IndexNameCollector() = default;
SearchResultIterator::~SearchResultIterator() = default;

void SearchResultInfo::normalise()
{
    for (os::Vector<char16_t>* list : {&nextCharacters, &seenCharacters}) {
        // Only neighbours are compared when duplicates are removed, so the list must be sorted
        // first: "bab" becomes "abb", then "ab".
        std::sort(list->begin(), list->end());
        list->removeAdjacentDuplicates();
    }
    fragments.sort();
    fragments.removeAdjacentDuplicates();
    // The text is rebuilt from the sorted fragments, so "road" and "main" give "main road"
    // whatever it held before.
    text.clear();
    for (uint32_t i = 0; i < fragments.size(); ++i) {
        if (i)
            text.append(u' ');
        text.append(fragments[i]);
    }
}
MapInfoSource::~MapInfoSource() = default;
MapSourceFactory::~MapSourceFactory() = default;

int NameComparator::compare(const os::String& a, const os::String& b) const
{
    // Uses only the strings' own less-than; two strings of which neither is less count as equal.
    if (a < b)
        return -1;
    return b < a ? 1 : 0;
}

const NameComparator& NameComparator::plain()
{
    static const NameComparator comparator;
    return comparator;
}

os::StreamSource* MapSourceFactory::createSource(const MapLocation& location)
{
    auto* file = new (std::nothrow) os::CachedFile(location.path);
    // At offset 0 the file itself serves as the source; a failed allocation comes back as null the
    // same way.
    if (!file || location.offset == 0)
        return file;
    auto* range = new (std::nothrow) os::StreamRange(file, location.offset, 0, true);
    // Without a range nothing else holds the file, so it is deleted here and the caller gets null.
    if (!range)
        delete file;
    return range;
}

Map::Map(const MapLocation& location)
    : m_source(location.source)
    , m_path(location.path)
    , m_offset(location.offset)
    , m_rect(emptyMapRect())
{
    ++s_liveCount;
    if (m_source) {
        // A constructor that throws gets no destructor call, so the source and the count must be
        // put right here before the exception goes on.
        try {
            m_stream = m_source->openStream(0, 0);
        } catch (...) {
            // The map owns the source from the start, also when it cannot be built.
            delete m_source;
            --s_liveCount;
            throw;
        }
    }
}

Map::~Map()
{
    // The stream was opened from the source, so it goes first.
    delete m_stream;
    delete m_source;
    --s_liveCount;
}

os::String& Map::name(os::String& out)
{
    // The default name is the file name of the path, without its folders.
    out = os::Path(m_path).fileName();
    return out;
}

void Map::draw(MapPainter& painter, OnlineDataLayer* traffic)
{
    // Passes run from 2 down to 0. The areas deferred in pass 2 are flushed before pass 1 begins,
    // so that the later passes draw over them.
    for (uint32_t pass : {2u, 1u, 0u}) {
        painter.setPass(pass, 0);
        drawPass(painter, traffic, 0);
        if (pass == 2)
            painter.flushDeferredAreas();
    }
}

void Map::drawDetails(MapPainter&, OnlineDataLayer*) {}

void Map::listProducts(os::Vector<MapProduct>& products)
{
    // The list is emptied, so entries left from an earlier map do not pass for this one's.
    products.resize(0);
}

void Map::describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds)
{
    titles.resize(0);
    seconds.resize(0);
    thirds.resize(0);
}

// Unlike listProducts and describe, this leaves the caller's list as it is.
void Map::languages(os::Vector<uint16_t>&) {}

uint32_t Map::dataStamp() { return 0; }
AddressLevelTable* Map::extraSection(uint32_t) { return nullptr; }
void Map::findByName(AddressItem&, NameMatcher&, uint32_t, SearchResultList&, SearchResultList&, os::InputStream*) {}
MapInfoSource* Map::createInfoSource() { return nullptr; }
bool Map::hasPoiType(uint16_t, uint16_t) { return false; }
uint32_t Map::auxiliaryWord() { return 0; }
bool Map::hasSearchTableA() { return false; }
bool Map::hasSearchTableB() { return false; }
bool Map::hasTypeIndex() { return false; }
bool Map::hasAddressIndex() { return false; }

ObjectHitList* Map::findObjectsNear(uint8_t, bool, int32_t, int32_t, float, const ObjectTypeSet&, const char16_t*,
    Progress*)
{
    return nullptr;
}

MapQuery* Map::createQuery(const QueryRecord&) { return nullptr; }

IndexCursor* Map::createIndexCursor(const QueryRecord&, uint32_t, bool)
{
    // Callers get a cursor without entries instead of null; null comes back only when memory runs
    // out.
    return new (std::nothrow) EmptyIndexCursor;
}

void Map::resolveObject(MapObjectRef&) {}
void Map::loadObjectDetails(AddressItem&, uint32_t) {}
AddressItem* Map::recordParent(AddressItem&) { return nullptr; }

AddressSource* Map::addressSource(uint32_t) { return nullptr; }
bool Map::coverageOrigin(gfx::Point&, uint8_t&) { return false; }
AddressSource::~AddressSource() = default;

uint32_t* Map::recordTypeScheme(uint32_t& out, AddressItem&)
{
    // The result points to the caller's own variable and is valid only as long as that is.
    out = 0x444;
    return &out;
}

void Map::exportNames(IndexNameCollector&) {}

namespace {

// The pattern of queries without one: created once, its flag byte set.
const CharPattern& emptyQueryPattern()
{
    // The query record stores the pattern's address, so the pattern must outlive the call; a
    // static one does.
    static const CharPattern empty;
    return empty;
}

}

MapQuery* Map::query(uint8_t viewLevel, bool finest, int32_t anchorX, int32_t anchorY, const ObjectTypeSet& types,
    const ObjectTypeSet& namedOnly, const CharPattern* pattern, QueryCollector* collector,
    const std::atomic<uint8_t>* cancel)
{
    // The record is local and holds addresses of the caller's sets, pattern and cancel flag. A
    // createQuery that needs the record later must copy it, and what it points to must live as
    // long as it is used.
    QueryRecord record;
    record.objectIdWord = 0;
    record.limit = 0;
    record.scaleLevel = viewLevel;
    record.finestFlag = finest ? 1 : 0;
    record.anchor = {anchorX, anchorY};
    record.types = &types;
    record.namedTypes = &namedOnly;
    record.namePattern = pattern ? pattern : &emptyQueryPattern();
    record.fragmentCollector = collector;
    record.cancelFlag = cancel;
    return createQuery(record);
}

NameSearchContext* Map::searchAddress(uint32_t, const CharPattern&, SearchResultInfo&, AddressItem*, uint32_t,
    uint32_t)
{
    return nullptr;
}

bool Map::searchNearRecord(AddressItem&, const CharPattern&, SearchResultInfo&, AddressItem&, SearchResultList&,
    SearchResultList&)
{
    return false;
}

SearchResultList* Map::searchTopLevel(uint32_t, const CharPattern&, SearchResultInfo&) { return nullptr; }

SearchResultIterator* Map::searchChildren(AddressItem&, const CharPattern&, SearchResultInfo&, uint32_t, bool)
{
    return nullptr;
}

bool Map::hasChildren(AddressItem& record, uint32_t option)
{
    const CharPattern noPattern;
    SearchResultInfo info;
    SearchResultIterator* children = searchChildren(record, noPattern, info, option, false);
    // Receiving an iterator already counts as having children. It is deleted without being
    // advanced, so a searchChildren that returns an iterator with no results still makes this
    // true.
    if (!children)
        return false;
    delete children;
    return true;
}

const NameComparator& Map::nameComparator() { return NameComparator::plain(); }
bool Map::writeRoutingData(os::OutputStream&) { return false; }
os::InputStream* Map::openEmbeddedStream() { return nullptr; }
bool Map::writeRoadGraph(os::OutputStream& writer, uint32_t, os::HashMap<uint32_t, uint32_t>&)
{
    // The extra arguments are ignored, so a format that overrides only writeRoutingData serves
    // both calls.
    return writeRoutingData(writer);
}
os::InputStream* Map::roadGraphSource() { return openEmbeddedStream(); }
RefHandle Map::createRouteSearch(uint32_t, const TrafficOptions*, OnlineDataLayer*, os::Progress*,
    const std::vector<const LocatedPoint*>&, const route::RoadPosition*, uint32_t, bool, route::SettledCosts*)
{
    return {};
}
RefHandle Map::createRouteSearchFrom(const LocatedPoint&, const TrafficOptions*, OnlineDataLayer*, os::Progress*,
    const std::vector<const LocatedPoint*>&, const route::RoadPosition*, uint32_t, bool, route::SettledCosts*)
{
    return {};
}

int32_t Map::routeCostToNode(int32_t, const LocatedElements&, int32_t, const LocatedElements&, const TrafficOptions&,
    RouteNodeFilter*)
{
    // A negative value stands apart from real costs and means that there is none.
    return -1;
}

void Map::visitRoadElement(uint32_t, RoadElementVisitor&) {}
bool Map::hasRoadExtraBlock() { return false; }
void Map::walkRoadExtraBlock(MapPainter&, const CoverageRaster&, uint32_t) {}
RoadExtraReader* Map::createRoadExtraReader() { return nullptr; }

void Map::backgroundPolygons(MapPainter&, gfx::Rect& bounds, PointBufferList&)
{
    // The caller's rectangle is overwritten, so it cannot keep bounds from before the call.
    bounds = emptyMapRect();
}

void Map::roadGraphBounds(gfx::Rect& bounds, PointBufferList&)
{
    bounds = emptyMapRect();
}

bool Map::skipsSecondDrawing() { return false; }
bool Map::hasAddressDetails() { return false; }
bool Map::hasSpatialTree() { return false; }

bool Map::isVisibleIn(MapPainter& painter, gfx::Point& centre, uint32_t& level)
{
    // True means that the view's centre lies outside the map's rectangle, and centre then receives
    // the middle of the map. Points on the edge count as inside: with x from 0 to 100, a view at
    // 100 gives false. On false, centre and level stay unwritten.
    const gfx::Point view = painter.viewCenter();
    if (view.x >= m_rect.minX && view.x <= m_rect.maxX && view.y >= m_rect.minY && view.y <= m_rect.maxY)
        return false;
    // 64-bit sums: the halves of a rectangle across the whole range must not overflow.
    centre.x = int32_t((int64_t(m_rect.minX) + m_rect.maxX) / 2);
    centre.y = int32_t((int64_t(m_rect.minY) + m_rect.maxY) / 2);
    level = 0;
    return true;
}

uint32_t Map::applyJams(uint32_t, OnlineDataStore*, os::InputStream*) { return 0; }

RoadElement* RoadElementRef::parts(uint32_t mask, const Map* openMap)
{
    // The pointer is only compared with the open map before use, so a reference into a different
    // map yields null without being followed.
    if (!map || map != openMap)
        return nullptr;
    // Only bits not loaded before are requested: with loadedParts 1 and mask 3, missing is 2. When
    // it is 0, the record is returned without asking the map.
    const uint32_t missing = mask & ~loadedParts;
    if (missing == 0)
        return &record;
    // On failure loadedParts stays as it was, so a later call tries the same parts again.
    if (!map->loadRoadElement(elementId, record, missing))
        return nullptr;
    loadedParts |= missing;
    return &record;
}

void RoadElementRef::name(os::String& out, const Map* openMap)
{
    RoadElement* element = parts(RoadElement::partName, openMap);
    // A name that cannot be loaded clears out instead of leaving the caller's old text.
    out = element ? element->name : os::String();
}

// The stream is ignored by default, so overriding resolveObject alone covers this call too.
void Map::resolveObjectWith(MapObjectRef& ref, os::InputStream*) { resolveObject(ref); }

// As above, the answer comes from hasChildren and the stream goes unused.
bool Map::hasChildrenWith(AddressItem& item, uint32_t option, os::InputStream*) { return hasChildren(item, option); }
