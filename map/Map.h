#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/MapTypes.h"
#include "map/RoadElement.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace os {
class InputStream;
class OutputStream;
class StreamSource;
template <typename K, typename V>
class HashMap;
}

class AddressSource;

// Where a map lies: the file, the byte offset of the map inside it and the source that
// reads the file. The map built from a location takes over its source.
struct MapLocation {
    os::String path;
    uint32_t offset = 0;
    os::StreamSource* source = nullptr;

    MapLocation() = default;
    MapLocation(const os::String& path, uint32_t offset, os::StreamSource* source)
        : path(path)
        , offset(offset)
        , source(source)
    {
    }
    // Copies carry the path and the offset; the source is handed over explicitly.
    MapLocation(const MapLocation& other)
        : path(other.path)
        , offset(other.offset)
    {
    }
    MapLocation& operator=(const MapLocation& other)
    {
        path = other.path;
        offset = other.offset;
        return *this;
    }
};

// Turns a location into the stream source of its map file.
class MapSourceFactory {
public:
    // The file through the block cache; for a non-zero offset a range from there to the
    // end of the file that owns the file source. Null when memory runs out.
    os::StreamSource* createSource(const MapLocation& location);
    virtual ~MapSourceFactory();
};

// An open map file or atlas: the one interface through which drawing, search,
// positioning and routing reach map data. The operations keep their fixed order; the
// defaults give the neutral answers, so a map kind overrides only what it supports.
class Map {
public:
    static constexpr uint16_t ownLanguage = 0xFFFF;

    explicit Map(const MapLocation& location);
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    // Identity, files and metadata.
    virtual ~Map();
    virtual os::String& name(os::String& out);
    virtual bool open(uint32_t sectionMask) = 0;
    virtual bool loadSections(uint32_t mask) = 0;
    // The language of object names from now on (ownLanguage: the map's default).
    virtual void setLanguage(uint16_t language) { m_language = language; }

    // Drawing.
    virtual void drawPass(MapPainter& painter, OnlineDataLayer* traffic, uint32_t extra) = 0;
    virtual void draw(MapPainter& painter, OnlineDataLayer* traffic);
    virtual void drawDetails(MapPainter& painter, OnlineDataLayer* traffic);
    virtual int32_t objectLabel(uint32_t viewLevel, uint32_t objectKind, uint16_t type, uint32_t nameId,
        char16_t* label, LabelResult& result, LabelContext* context) = 0;

    virtual void listProducts(os::Vector<MapProduct>& products);
    virtual void describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds);
    virtual void languages(os::Vector<uint16_t>& languages);
    virtual void dataDate(uint16_t& year, uint8_t& month, uint8_t& day) = 0;
    virtual uint32_t dataStamp();
    virtual AddressLevelTable* extraSection(uint32_t kind);

    // Objects and search.
    virtual void findByName(AddressItem& street, NameMatcher& matcher, uint32_t mode, SearchResultList& exact,
        SearchResultList& partial, os::InputStream* stream);
    virtual MapInfoSource* createInfoSource();
    virtual bool hasPoiType(uint16_t type, uint16_t subtype);
    virtual uint32_t auxiliaryWord();
    virtual bool hasSearchTableA();
    virtual bool hasSearchTableB();
    virtual bool hasTypeIndex();
    virtual bool hasAddressIndex();
    virtual ObjectHitList* findObjectsNear(uint8_t viewLevel, bool finest, int32_t x, int32_t y, float radiusMetres,
        const ObjectTypeSet& types, const char16_t* nameFilter, Progress* progress);
    virtual MapQuery* createQuery(const QueryRecord& record);
    virtual IndexCursor* createIndexCursor(const QueryRecord& record, uint32_t unused, bool withNameFilter);
    virtual void resolveObject(MapObjectRef& ref);
    virtual void loadObjectDetails(AddressItem& record, uint32_t option);
    virtual AddressItem* recordParent(AddressItem& record);
    virtual uint32_t* recordTypeScheme(uint32_t& out, AddressItem& record);
    virtual void exportNames(IndexNameCollector& collector);
    virtual MapQuery* query(uint8_t viewLevel, bool finest, int32_t anchorX, int32_t anchorY, const ObjectTypeSet& types,
        const ObjectTypeSet& namedOnly, const CharPattern* pattern, QueryCollector* collector,
        const std::atomic<uint8_t>* cancel);
    virtual NameSearchContext* searchAddress(uint32_t unused, const CharPattern& pattern, SearchResultInfo& info,
        AddressItem* parent, uint32_t fromLevel, uint32_t toLevel);
    virtual bool searchNearRecord(AddressItem& street, const CharPattern& pattern, SearchResultInfo& info,
        AddressItem& record, SearchResultList& exact, SearchResultList& partial);
    virtual SearchResultList* searchTopLevel(uint32_t option, const CharPattern& pattern, SearchResultInfo& info);
    virtual SearchResultIterator* searchChildren(AddressItem& parent, const CharPattern& pattern, SearchResultInfo& info,
        uint32_t option, bool flag);
    virtual bool hasChildren(AddressItem& record, uint32_t option);
    virtual const NameComparator& nameComparator();

    // Road graph and routing.
    virtual RouteObject* readRoute(os::InputStream& stream) = 0;
    // The route object from the start to the destination, or null (no route).
    virtual RouteObject* calculateRoute(const route::RoadPosition* start, const route::RoadPosition* destination,
        const TrafficOptions* options, OnlineDataLayer* traffic, os::Progress* progress) = 0;
    virtual bool writeRoutingData(os::OutputStream& stream);
    virtual os::InputStream* openEmbeddedStream();
    virtual bool isRoutable() = 0;
    virtual void resetRouteOptions() = 0;
    virtual bool useSecondaryGraph(bool secondary) = 0;
    virtual bool usesSecondaryGraph() = 0;
    virtual bool locateOnRoad(const route::RoadPosition& point, uint32_t startFlag, uint32_t unused,
        const TrafficOptions& options,
        LocatedPoint& located, uint32_t radius) = 0;
    // A route search from a graph node, run to its first pause, to the first of the target
    // locations (which must outlive it); empty when the map does not search. The
    // destination, the cost budget (-1: none), the lower-level flag and the settled costs
    // that the searches of one atlas route share in this map serve the atlas.
    virtual RefHandle createRouteSearch(uint32_t startNode, const TrafficOptions* options, OnlineDataLayer* traffic,
        os::Progress* progress, const std::vector<const LocatedPoint*>& targets,
        const route::RoadPosition* destination = nullptr, uint32_t budget = 0xFFFFFFFF, bool lowerLevel = false,
        route::SettledCosts* settled = nullptr);
    // The same from a located start.
    virtual RefHandle createRouteSearchFrom(const LocatedPoint& start, const TrafficOptions* options,
        OnlineDataLayer* traffic, os::Progress* progress, const std::vector<const LocatedPoint*>& targets,
        const route::RoadPosition* destination = nullptr, uint32_t budget = 0xFFFFFFFF, bool lowerLevel = false,
        route::SettledCosts* settled = nullptr);
    // The cost of the best local route between located elements and a road node; -1 when
    // there is none (only layered maps search).
    virtual int32_t routeCostToNode(int32_t fromNode, const LocatedElements& start, int32_t toNode,
        const LocatedElements& targets, const TrafficOptions& options, RouteNodeFilter* filter);
    virtual bool findNearestNamedRoad(uint32_t& height, const gfx::Point& point, const MapPainterView& view,
        uint32_t viewOption, RoadMatch& match, os::String* name) = 0;
    virtual bool findNearestRoadElement(const gfx::Point& point, const TrafficOptions* options, RoadMatch& match,
        FoundObject* info) = 0;
    virtual bool findNearestRoad2D(const gfx::Point& point, float radiusMetres, RoadCandidateList& candidates) = 0;
    virtual void visitRoadElement(uint32_t nodeId, RoadElementVisitor& visitor);
    virtual uint32_t roadNodeCount() = 0;
    virtual uint32_t maxNodeLinks() = 0;
    virtual uint32_t roadGraphSize() = 0;
    virtual void roadNodePoint(uint32_t nodeId, gfx::Point& point) = 0;
    virtual uint32_t roadElementLinks(uint32_t unused, uint32_t nodeId, RoadNodeHeader* header, RoadLink* links,
        const TrafficOptions* options) = 0;
    virtual uint32_t maxNodeTransitions() = 0;
    virtual bool findTransition(const RouteSearchNode* arrival, const RoadLink& outgoing,
        const RoadTransition* transitions, uint32_t count) = 0;
    virtual uint32_t nextBorderNode(uint32_t nodeId, gfx::Point& point) = 0;
    virtual uint32_t appendLayerValue(uint32_t value) = 0;
    virtual uint32_t roadCoordinateBits() = 0;
    virtual bool loadRoadElement(uint32_t elementId, RoadElement& element, uint32_t partMask) = 0;
    virtual bool trafficSide() = 0;
    virtual uint8_t roadRecordValue(uint32_t linkIndex) = 0;
    virtual void linkPairInfo(uint32_t first, uint32_t second, uint8_t& a, uint8_t& b) = 0;
    virtual bool hasRoadExtraBlock();
    virtual void walkRoadExtraBlock(MapPainter& painter, const CoverageRaster& raster, uint32_t value);
    virtual RoadExtraReader* createRoadExtraReader();

    // Drawing modes and coverage.
    virtual bool drawsAsOnePass() = 0;
    virtual bool drawBackground(MapPainter& painter, const CoverageRaster& raster, uint32_t colour) = 0;
    virtual void backgroundPolygons(MapPainter& painter, gfx::Rect& bounds, PointBufferList& polygons);
    virtual void roadGraphBounds(gfx::Rect& bounds, PointBufferList& polygons);
    virtual bool skipsSecondDrawing();
    virtual bool hasSpatialTree();
    // True when the painter's view does not show this map as it is; then centre and level
    // give where it would.
    virtual bool isVisibleIn(MapPainter& painter, gfx::Point& centre, uint32_t& level);
    // Applies traffic-jam records of component map mapIndex into the store; without a
    // stream (null) the store's own marked elements are applied. Non-zero when applied.
    virtual uint32_t applyJams(uint32_t mapIndex, OnlineDataStore* store, os::InputStream* stream);

    // Road-graph copies of the atlas build. The graph mode and precision are
    // useSecondaryGraph / usesSecondaryGraph and roadCoordinateBits.
    // Writes the map's road graph into the index being built at the writer's position (by
    // default its routing data); false on failure. The node map is the build's table of
    // border nodes, which a map may fill.
    virtual bool writeRoadGraph(os::OutputStream& writer, uint32_t mapIndex, os::HashMap<uint32_t, uint32_t>& nodeMap);
    // A new stream over the map's road-graph section for the road-graph reader (by default
    // its embedded stream), or null.
    virtual os::InputStream* roadGraphSource();

    // Address hierarchy of the atlas indexer.
    // The map's address items of one level, or null; the caller deletes it.
    virtual AddressSource* addressSource(uint32_t level);
    // The origin and bit precision of the map's coordinates (its first coverage list entry);
    // false when the map has none.
    virtual bool coverageOrigin(gfx::Point& origin, uint8_t& precisionBits);

    // What the atlas build copies into a map's index entry.
    // The coverage polygons are the outline polygons of the road graph; their reader
    // (polygon count, base point, widths, then point by point) is the outline reader.
    using CoverageSource = RoadExtraReader;
    bool hasCoveragePolygons() { return hasRoadExtraBlock(); }
    // A new reader of the coverage polygons, or null; the caller deletes it.
    CoverageSource* coverageSource() { return createRoadExtraReader(); }
    // The map draws no background of its own (own maps: header flag bit 26).
    bool isBackgroundFree() { return skipsSecondDrawing(); }
    // Entry flag bit 3: no map kind sets it.
    bool indexFlag() { return false; }
    // The base of the map's object ids in the type index: the auxiliary word.
    uint32_t indexWord() { return auxiliaryWord(); }
    // The map carries an address index of its own for the atlas indexer.
    virtual bool hasAddressDetails();
    // Format-19 component maps of an atlas: the same questions with the map's extra data
    // that the atlas index keeps (a window over it, or null). By default the data are not
    // needed and the plain operation answers.
    virtual void resolveObjectWith(MapObjectRef& ref, os::InputStream* extra);
    virtual bool hasChildrenWith(AddressItem& item, uint32_t option, os::InputStream* extra);

    uint16_t language() const { return m_language; }
    const gfx::Rect& rect() const { return m_rect; }
    const os::String& path() const { return m_path; }
    uint32_t offset() const { return m_offset; }
    os::InputStream* stream() const { return m_stream; }
    os::StreamSource* source() const { return m_source; }

    // The number of map objects alive.
    static int32_t liveCount() { return s_liveCount.load(std::memory_order_relaxed); }

protected:
    // The rectangle stored by open.
    void setRect(const gfx::Rect& rect) { m_rect = rect; }

private:
    friend class MapFormatRegistry;

    os::InputStream* m_stream = nullptr;
    os::StreamSource* m_source = nullptr;
    os::String m_path;
    uint32_t m_offset = 0;
    gfx::Rect m_rect;
    uint16_t m_language = ownLanguage;

    // Atomic: an atlas's low-memory callback deletes component maps on other threads.
    static std::atomic<int32_t> s_liveCount;
};

// A cached reference to one road element of an open map set.
class RoadElementRef {
public:
    RoadElementRef() = default;
    RoadElementRef(const RoadElementRef&) = delete;
    RoadElementRef& operator=(const RoadElementRef&) = delete;

    // The record with the parts of the mask loaded, or null (also when the element's map
    // is not the open map set given).
    RoadElement* parts(uint32_t mask, const Map* openMap);
    // The element's name, empty when it cannot be loaded.
    void name(os::String& out, const Map* openMap);

    uint32_t elementId = 0xFFFFFFFF;
    Map* map = nullptr;
    RoadElement record;
    uint32_t loadedParts = 0;
};

// The empty rectangle every map starts with.
inline gfx::Rect emptyMapRect()
{
    return gfx::Rect{0x7FFFFFFF, 0x7FFFFFFF, int32_t(0x80000000), int32_t(0x80000000)};
}
