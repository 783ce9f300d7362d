#pragma once

#include "map/Map.h"
#include "map/ValueDictionary.h"
#include "map/atlas/AtlasDrawing.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/AtlasLinkTable.h"
#include "map/atlas/AtlasTextTable.h"
#include "map/atlas/ComponentFile.h"
#include "map/atlas/ComponentMapCache.h"
#include "map/atlas/CrossMapRouteSearch.h"
#include "os/sys/TickCount.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

struct CompoundRecord;
class MapQueryList;
class LevelNameTable;
class LevelItemMemo;
class SearchIndex;
class StaleMapPredicate;
class AddressLevelResults;
class EmbeddedRoadGraphSource;
class RoadGraphReader;
class RoadNodeRings;
class RouteHierarchyReader;
class RouteNodeFilterSource;

namespace os {
class Canvas;
}

// The pair of the search-index section head: a key and its value.
struct AddressSchemePair {
    uint32_t key = 0;
    uint32_t value = 0;
};

// Deletes the road-graph readers and node rings where their classes are complete.
struct RoadGraphPartsDeleter {
    void operator()(RoadGraphReader* reader) const;
    void operator()(RoadNodeRings* rings) const;
    void operator()(RouteHierarchyReader* hierarchy) const;
};

// A folder of maps (or one container file) as one map, described by an atlas index file.
// The atlas opens none of its component maps when it opens; each is opened on its first
// use through mapAt, checked against the stamp the index records for it, pinned while a
// holder needs it and closed when idle, stale or short of memory.
//
// One thread uses an atlas at a time; only the memory manager's low-memory callback comes
// from other threads, and it closes idle component maps under the cache's lock.
class Atlas : public Map {
public:
    // Section masks of component maps.
    static constexpr uint32_t allSections = 0xFFFF;
    static constexpr uint32_t roadGraphSections = 1;
    // Longest component file name.
    static constexpr uint32_t maxNameLength = 260;

    explicit Atlas(const MapLocation& location);
    ~Atlas() override;

    os::String& name(os::String& out) override;
    bool open(uint32_t sectionMask) override;
    bool loadSections(uint32_t mask) override;
    void setLanguage(uint16_t language) override;

    void drawPass(MapPainter& painter, OnlineDataLayer* traffic, uint32_t extra) override;
    void draw(MapPainter& painter, OnlineDataLayer* traffic) override;
    int32_t objectLabel(uint32_t viewLevel, uint32_t objectKind, uint16_t type, uint32_t nameId, char16_t* label,
        LabelResult& result, LabelContext* context) override;

    void listProducts(os::Vector<MapProduct>& products) override;
    void describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds) override;
    void languages(os::Vector<uint16_t>& languages) override;
    void dataDate(uint16_t& year, uint8_t& month, uint8_t& day) override;
    uint32_t dataStamp() override;
    MapInfoSource* createInfoSource() override;

    RouteObject* readRoute(os::InputStream& stream) override;
    // The route over the component maps: inside the map that holds both ends (with the
    // stretches between the junctions it passes taken from more detailed maps), else the
    // search across the junctions between maps; an AtlasRoute of one part per leg, or null.
    RouteObject* calculateRoute(const route::RoadPosition* start, const route::RoadPosition* destination,
        const TrafficOptions* options, OnlineDataLayer* traffic, os::Progress* progress) override;
    bool isRoutable() override;
    void resetRouteOptions() override;
    bool useSecondaryGraph(bool secondary) override;
    bool usesSecondaryGraph() override;
    bool locateOnRoad(const route::RoadPosition& point, uint32_t startFlag, uint32_t unused,
        const TrafficOptions& options,
        LocatedPoint& located, uint32_t radius) override;
    bool findNearestNamedRoad(uint32_t& height, const gfx::Point& point, const MapPainterView& view, uint32_t viewOption,
        RoadMatch& match, os::String* name) override;
    bool findNearestRoadElement(const gfx::Point& point, const TrafficOptions* options, RoadMatch& match,
        FoundObject* info) override;
    bool findNearestRoad2D(const gfx::Point& point, float radiusMetres, RoadCandidateList& candidates) override;
    uint32_t roadNodeCount() override;
    uint32_t maxNodeLinks() override;
    uint32_t roadGraphSize() override;
    void roadNodePoint(uint32_t nodeId, gfx::Point& point) override;
    uint32_t roadElementLinks(uint32_t unused, uint32_t nodeId, RoadNodeHeader* header, RoadLink* links,
        const TrafficOptions* options) override;
    uint32_t maxNodeTransitions() override;
    bool findTransition(const RouteSearchNode* arrival, const RoadLink& outgoing, const RoadTransition* transitions,
        uint32_t count) override;
    uint32_t nextBorderNode(uint32_t nodeId, gfx::Point& point) override;
    uint32_t appendLayerValue(uint32_t value) override;
    uint32_t roadCoordinateBits() override;
    bool loadRoadElement(uint32_t elementId, RoadElement& element, uint32_t partMask) override;
    bool trafficSide() override;
    uint8_t roadRecordValue(uint32_t linkIndex) override;
    void linkPairInfo(uint32_t first, uint32_t second, uint8_t& a, uint8_t& b) override;
    bool drawsAsOnePass() override;
    bool drawBackground(MapPainter& painter, const CoverageRaster& raster, uint32_t colour) override;
    uint32_t applyJams(uint32_t mapIndex, OnlineDataStore* store, os::InputStream* stream) override;

    // Object queries, answered from the index or forwarded to the component maps. The
    // first argument of hasPoiType is the kind, the second the type.
    bool hasPoiType(uint16_t kind, uint16_t type) override;
    // Address data: the nested-atlas section or a non-empty search section.
    bool hasSearchTableA() override;
    bool hasSearchTableB() override;
    bool hasAddressIndex() override;
    // The map type index has groups.
    bool hasTypeIndex() override;
    void resolveObject(MapObjectRef& ref) override;
    // Mode 0 for false (the maps drawn in detail), 1 for true (every map).
    ObjectHitList* findObjectsNear(uint8_t viewLevel, bool finest, int32_t x, int32_t y, float radiusMetres,
        const ObjectTypeSet& types, const char16_t* nameFilter, Progress* progress) override;
    // Modes: 0 the maps drawn in detail by priority, 1 every map in index order, 2 every map
    // by priority. With priorities only the highest level that finds anything is searched.
    ObjectHitList* findObjectsNearInMode(uint8_t viewLevel, uint32_t mode, int32_t x, int32_t y,
        float radiusMetres, const ObjectTypeSet& types, const char16_t* nameFilter, Progress* progress);
    // The record's objectIdWord names the map (0xFFFFFFFF: the whole atlas, through the
    // name indexes of the component files).
    MapQuery* createQuery(const QueryRecord& record) override;
    MapQuery* query(uint8_t viewLevel, bool finest, int32_t anchorX, int32_t anchorY,
        const ObjectTypeSet& types, const ObjectTypeSet& namedOnly, const CharPattern* pattern,
        QueryCollector* collector, const std::atomic<uint8_t>* cancel) override;
    // Mode 1: one whole-atlas query; mode 2: one query per map that is not overview-only;
    // null for other modes.
    MapQueryList* createMapQueries(uint32_t mode);
    // The share in per cent of names that match the pattern.
    float nameShare(const CharPattern& pattern, float scale);
    // Appends the characters that may follow the pattern; answers the size of the
    // character table.
    uint32_t sampleNextLetters(const CharPattern& pattern, const ObjectTypeSet* types, os::Vector<char16_t>& out,
        bool& complete);

    // Drawing: which component maps a view shows and in which order, decided on three
    // coverage rasters of a cell per coverageCellSize square of pixels. Always true.
    bool isVisibleIn(MapPainter& painter, gfx::Point& centre, uint32_t& level) override;
    void drawComponent(uint32_t k, MapPainter& painter, bool backgroundOnly, bool reduceAreas);
    // Paints the area of map k into the coverage raster.
    void paintCoverage(uint32_t k, MapPainter& painter, const CoverageRaster& raster, uint32_t colour,
        int32_t firstRow);
    // paintCoverage, with a map whose data is damaged leaving no cells; false for such a map.
    bool paintCoverageSafely(uint32_t k, MapPainter& painter, const CoverageRaster& raster, uint32_t colour,
        int32_t firstRow);
    // True when it filled the whole raster.
    bool paintOverviewCoverage(uint32_t k, MapPainter& painter, const CoverageRaster& raster, uint32_t colour);
    // Appends the visible coverage polygons of map k; true when their bounds are empty.
    bool collectCoverage(uint32_t k, MapPainter& painter, gfx::Rect& bounds, PointBufferList& polygons);
    // Fills the coverage polygons the index holds for the map.
    void fillCoveragePolygons(const ComponentMapState& state, MapPainter& painter, const CoverageRaster& raster,
        uint32_t colour);
    // The index's coverage polygons of a map; false (and none) when it has none or their
    // descriptor is unusable. Polygons end early where the data runs out.
    bool readCoveragePolygons(const ComponentMapState& state, std::vector<std::vector<gfx::Point>>& out,
        std::vector<uint32_t>* numbers = nullptr);
    // The decoded coverage polygons of a map, kept from the first use; numbers receives
    // each polygon's number in the index (empty polygons are left out but counted).
    const std::vector<std::vector<gfx::Point>>& coveragePolygonsOf(const ComponentMapState& state,
        const std::vector<uint32_t>** numbers = nullptr);
    // 32 pixels times the user-interface scale.
    static int32_t coverageCellSize(const MapPainter& painter);

    const std::vector<MapDrawRecord>& drawRecords() const { return m_drawRecords; }
    // The maps drawn by the last pass in drawing order, and those of them drawn as overview.
    const std::vector<uint32_t>& detailDrawList() const { return m_detailDrawList; }
    const std::vector<uint32_t>& overviewDrawList() const { return m_overviewDrawList; }
    // 0 detail coverage, 1 overview coverage, 2 transparent maps; null before a pass.
    const os::Canvas* coverageCanvas(uint32_t i) const { return i < 3 ? m_coverageCanvases[i].get() : nullptr; }

    // Reads the head of the search-index section at the index stream's position.
    virtual void readSearchSection(os::InputStream& stream);
    // The atlas's files, the index itself first; built on the first call.
    virtual std::vector<ComponentFile>& components();

    // Component map k, opened when mayOpen allows; pinned with the pin flags (see
    // ComponentMapState). Null when k is out of range, the map is not open and may not be
    // opened, not a routing map when routingOnly asks for one, or cannot be opened.
    // Throws IndexOutOfDateException for a map whose stamp is not the index's.
    // Inline for a map in the active array (a frame and a route search ask for the same
    // maps again and again); the rest opens or acquires it out of line.
    Map* mapAt(uint32_t k, uint32_t pinFlags, bool mayOpen, bool routingOnly, bool* openedNow, uint32_t sectionMask)
    {
        if (k < m_mapCount) {
            if (Map* active = m_maps.activeMap(k)) {
                ComponentMapState& s = *m_maps.state(k);
                if (!routingOnly || s.routingMap()) {
                    ++s.useCount;
                    if (openedNow)
                        *openedNow = false;
                    return useMap(s, active, pinFlags, sectionMask);
                }
            }
        }
        return openMapAt(k, pinFlags, mayOpen, routingOnly, openedNow, sectionMask);
    }
    Map* map(uint32_t k, uint32_t pinFlags) { return mapAt(k, pinFlags, true, false, nullptr, allSections); }
    // Component map k pinned for drawing, opened with the sections; null also when it
    // cannot be opened (not a map, damaged, cut short, out of date): a frame leaves it out.
    Map* drawingMapAt(uint32_t k, bool routingOnly, uint32_t sectionMask);
    // Closes map k unless it is busy; a running use defers the close to its end.
    void closeMap(uint32_t k);
    void unpinAll(uint32_t pinFlags);
    void closeStaleMaps(const StaleMapPredicate& stale);
    // Closes each open map that is not busy and for which close answers true.
    void closeIdleMapsWhere(const std::function<bool(const Map& map, uint32_t lastUse)>& close);
    void countBusyMaps();
    // The road-graph copy of map k as a map (a "TQTM" copy opens as routing data), or null
    // without a copy; the registry's exceptions pass through.
    Map* openEmbeddedRoadGraph(uint32_t k);
    // Reads the road link table, the node rings and makes the road-graph source; true when
    // the index has both a road-graph directory and node rings. A short ring section
    // throws MapFormatException.
    bool openRoutingAids();

    // The component file name of entry k, or false when it is missing or unsafe (a "..",
    // drive or root component, a character outside 16 bits, longer than 260 characters).
    bool componentName(uint32_t k, os::String& name);
    // The stream source of a component file: the atlas's index for the first, else a
    // cached file on its path (from its offset on), made on first use.
    os::StreamSource* openComponentFile(ComponentFile& file);
    // The product of the first container among the component files.
    bool firstContainerRecord(MapProduct& product);
    // Fills the product from a container file: its record, and its index's title.
    void describeFile(const os::String& path, MapProduct& product);

    const AtlasIndexHeader& indexHeader() const { return m_header; }
    const IndexMapEntry* entry(uint32_t k) const { return k < m_entries.size() ? &m_entries[k] : nullptr; }
    uint32_t mapCount() const { return m_mapCount; }
    uint32_t mapEntrySize() const { return m_mapEntrySize; }
    ComponentMapCache& maps() { return m_maps; }
    const MapLocation& openLocation() const { return m_openLocation; }
    uint32_t containerTableOffset() const { return m_containerTableOffset; }
    uint32_t searchSectionValue() const { return m_searchSectionValue; }
    const std::vector<AddressSchemePair>& addressSchemes() const { return m_addressSchemes; }
    const std::vector<uint8_t>& componentOf() const { return m_componentOf; }
    const std::vector<uint16_t>& wordLetters() const { return m_wordLetters; }
    uint32_t wordTripleCount() const { return m_wordTripleCount; }
    uint32_t wordStatsPosition() const { return m_wordStatsPosition; }
    const AtlasTextTable& localizedTexts() const { return m_localizedTexts; }
    const CompoundRecord* productRecord() const { return m_productRecord.get(); }
    // The index's stream and source: the file, or the range behind a container header.
    os::InputStream* indexStream() const { return m_indexStream.get(); }
    os::StreamSource* indexSource() const { return m_indexSource; }
    // The last component map drawn in detail; null when none or closed.
    Map* lastDrawnMap() const { return m_maps.lastDrawnMap(); }
    void setLastDrawnMap(uint32_t k, Map* map) { m_maps.setLastDrawnMap(k, map); }

    // --- The road graph across the component maps (AtlasRoad*.cpp) ---
    // Distances of the route calculation in map units: 20 m, 1000 m and 50000 m.
    static const int32_t minRouteDistance;
    static const int32_t minLocateRadius;
    static const int32_t maxLocateRadius;
    // The locate radius for route ends that lie distance map units apart: a third of it,
    // kept between minLocateRadius and maxLocateRadius.
    static int32_t locateRadiusFor(int32_t distance);
    // A link-node id: map index 63 and the node's number in the road link table.
    static uint32_t linkNodeIdOf(uint32_t number) { return 0xFC000000u | number; }

    // Component map k for the road graph (second pin, routing maps only, sections 3 when
    // light else 15); null when it is not available or not routable. A map this call
    // opens first learns its border nodes and resets its road graph.
    Map* routingMapAt(uint32_t k, bool open, bool light);
    // Hands the border nodes of map k's graph 0 to the map's appendLayerValue.
    void announceBorderNodes(uint32_t k, Map& map);
    // The road-graph mode of map k: the remembered one while it is closed; true when the
    // atlas has no maps.
    bool roadGraphModeOf(uint32_t k);
    // The atlas id of local node id of map k: its link-node id when the road link table
    // lists it in graph 0, else the plain id.
    uint32_t linkNodeId(uint32_t k, uint32_t localNode);
    // The members of a link node; an empty iterator without a road link table.
    LinkRowIterator linkNodeMembers(uint32_t linkNode) const;
    // The map point of a link node; (0, 0) without a road link table.
    gfx::Point linkNodePosition(uint32_t linkNode) const;
    // True when the node's link node (graph 0) has a member in map k.
    bool isNodeSharedWith(uint32_t node, uint32_t k) const;
    // The links of an atlas node re-keyed to atlas ids, the far nodes listed in the road
    // link table as link nodes; level receives the map's coordinate bits.
    uint32_t readRoadLinks(uint32_t previous, uint32_t node, RoadNodeHeader* header, RoadLink* links,
        const TrafficOptions* options, uint32_t* level);
    // Drops the second pins and closes every idle map whose rectangle does not hold centre.
    void closeMapsAwayFrom(const gfx::Point& centre);
    // Drops map k's second pin and closes it unless it is busy.
    void releaseRoutingMap(uint32_t k);
    // True when map k is a routing map less detailed than the most detailed one.
    bool isBelowTopRoutingLevel(uint32_t k);

    // --- Routing across the component maps (AtlasMultiRoute.cpp) ---
    // Shared ids of junctions: map index 63 and the junction's ring number.
    static constexpr uint32_t junctionMapIndex = 63;
    // The road-graph level of map k (its coverage bits); 0 when it is not a routing map.
    uint32_t roadGraphLevel(uint32_t k);
    // True when map k is routable and its coverage holds the point.
    bool mapContainsPoint(uint32_t k, const gfx::Point& point);
    // True when map k is routable and of a level below the most detailed routing maps.
    bool isLowerLevelMap(uint32_t k) { return isBelowTopRoutingLevel(k); }
    // True when the index marks map k as carrying a transit graph.
    bool mapHasTransitGraph(uint32_t k);
    // The atlas form of node id of map k: the junction's shared id when the node rings list
    // it, else k << 26 | id. -1 and ids wider than 26 bits stay as they are.
    uint32_t globalNodeId(uint32_t k, uint32_t localNode) const;
    // The local node id in map k of an atlas node id (a shared id or one of map k); -1 when
    // the node is not in map k.
    uint32_t localNodeId(uint32_t k, uint32_t atlasNode) const;
    // True when map k has the node (a shared id or an atlas id of any map) as a junction.
    bool junctionOf(uint32_t atlasNode, uint32_t k) const;
    // Turns a location in atlas form back into the local form of its map (its incoming link
    // or, without one, its first link names the map) and returns the map index; -1 when
    // the location names no map.
    uint32_t localizeLocation(LocatedPoint& location) const;
    // Puts a location of map k into atlas form.
    void globalizeLocation(LocatedPoint& location, uint32_t k) const;
    // Drops the routing pins of every component map and closes those that are idle.
    void releaseRoutingMaps();
    // Locates a route end in the most (or least) detailed routing maps that cover it, or in
    // the map its object ids name; out is in atlas form. Leaves the maps on their transit
    // graphs. False when no map locates it or the progress is cancelled.
    bool locateInAtlas(const route::RoadPosition& position, bool isStart, os::Progress* progress,
        const TrafficOptions& options, LocatedPoint& out, uint32_t radius, bool mostDetailed);
    // The route hierarchy of the index (header offset 60), read on first use; null when the
    // index has none or its section cannot be read.
    RouteHierarchyReader* routeHierarchy();
    // Where a route end enters the route hierarchy: the first routable map of level 24 or
    // more that covers the point (area: the number of its coverage polygon that holds it)
    // and in which the point, located within the radius, lies on a link to a hierarchy node
    // (node: that node in atlas form, the link's target for a start, its source otherwise).
    // False when no map qualifies or the progress is cancelled.
    bool locateInHierarchy(const route::RoadPosition& position, bool isStart, const TrafficOptions& options,
        os::Progress* progress, uint32_t radius, uint32_t& mapIndex, uint32_t& area, uint32_t& node);
    // The route over the route hierarchy between the hierarchy nodes of start and
    // destination, one leg per component map it passes; null without a hierarchy, when both
    // ends lie in the same area of one map, or when any step fails.
    RouteObject* hierarchyRoute(const route::RoadPosition& start, const route::RoadPosition& destination,
        const TrafficOptions& options, OnlineDataLayer* traffic, os::Progress* progress, uint32_t radius);
    // The atlas route of the legs in order (maps holds each leg's map); null when a leg
    // cannot be built, the lists differ in length or the progress is cancelled.
    RouteObject* assembleRoute(RoutePartList& parts, const std::vector<uint32_t>& maps, os::Progress* progress);
    // The per-element option of the element's map; false for -1 or a map that cannot open.
    bool roadElementOption(uint32_t elementId);
    // Forwards to the element's map with a counted pin.
    void visitRoadElement(uint32_t elementId, RoadElementVisitor& visitor) override;
    // Null when the index has none.
    const AtlasLinkTable* linkTable() const { return m_linkTable.get(); }
    RoadNodeRings* nodeRings() const { return m_nodeRings.get(); }
    EmbeddedRoadGraphSource* embeddedRoadGraphSource() const { return m_roadGraphSource.get(); }

    // Road-graph copies in the index: the directory at header offset 100 gives, per map,
    // the offset and size of its copy ("QTTR" road-graph sections, "TQTM" routing data).
    bool hasEmbeddedRoadGraph(uint32_t k);
    // The reader of map k's "QTTR" copy, made on the first request with those options and
    // kept until clearEmbeddedRoadGraphs; null for a map without one or another magic.
    RoadGraphReader* embeddedRoadGraph(uint32_t k, const TrafficOptions& options);
    void clearEmbeddedRoadGraphs();
    // The graph node at which a route end enters the road graph: the first routing map of
    // coverage bits 24 or more that covers the position and locates it on its roads.
    // Filters may be null. False when no map qualifies.
    bool findRoutingEntry(const route::RoadPosition& position, bool isStart, const TrafficOptions& options,
        RouteNodeFilterSource* filters, uint32_t locateArgument, uint32_t radius, uint32_t& mapIndex,
        uint32_t& polygonIndex, uint32_t& nodeId);

    // Coverage of a routing map: inside its rectangle (edges count) and, when the index
    // holds coverage polygons, inside one of them; index receives that polygon's number.
    bool coveragePolygonAt(const ComponentMapState& state, const gfx::Point& point, uint32_t* index);
    // Metres from the point to the map's coverage: 0 inside, -1 for a map that is not a
    // routing map or a point outside its rectangle grown by the radius.
    float coverageDistance(const ComponentMapState& state, const gfx::Point& point, float radiusMetres);

    // Routes (AtlasRoute.cpp): readRoute rebuilds an AtlasRoute part by part; null when a
    // count or map index does not fit the stream or the atlas, or a map gives no part.
    // Detail drawing (AtlasDetails.cpp): with jamsShownOnMap, the layer's data over the
    // routing maps of the level nearest the view's scale that add area on the screen;
    // the time goes to RenderStatistics::jamsRenderingTime.
    void drawDetails(MapPainter& painter, OnlineDataLayer* layer) override;
    void drawLayerDetails(MapPainter& painter, OnlineDataLayer* layer);

    // --- Address search and index cursors (AtlasAddressSearch.cpp, AtlasIndexCursor.cpp) ---
    // Level indexes 0 to 20 of a level-index block are searched.
    static constexpr uint32_t levelIndexCount = 21;
    // The scheme of a (map, region) pair the search section does not list.
    static constexpr uint32_t defaultAddressScheme = 1103;
    // Forwarded to the item's own map; a city is then merged with the entries that name
    // the same place in the other component files.
    void loadObjectDetails(AddressItem& record, uint32_t option) override;
    AddressItem* recordParent(AddressItem& record) override;
    // The scheme of the item's (map index, region code) pair, 1103 when not listed.
    uint32_t* recordTypeScheme(uint32_t& out, AddressItem& record) override;
    // Without a parent or at level 0: the whole level indexes of every component file, each
    // place once. Below a parent: the level indexes of the parent's files (house numbers
    // at level 5 or below a street), first ranges of levels 20 down to 0, then the second.
    NameSearchContext* searchAddress(uint32_t unused, const CharPattern& pattern, SearchResultInfo& info,
        AddressItem* parent, uint32_t fromLevel, uint32_t toLevel) override;
    // The house numbers of a street and its side chain through the link tables of their
    // files. The record is not used.
    bool searchNearRecord(AddressItem& street, const CharPattern& pattern, SearchResultInfo& info,
        AddressItem& record, SearchResultList& exact, SearchResultList& partial) override;
    // The cities (level 3) when the index holds an address hierarchy.
    SearchResultList* searchTopLevel(uint32_t option, const CharPattern& pattern, SearchResultInfo& info) override;
    SearchResultIterator* searchChildren(AddressItem& parent, const CharPattern& pattern, SearchResultInfo& info,
        uint32_t option, bool flag) override;
    bool hasChildren(AddressItem& record, uint32_t option) override;
    // An AtlasIndexCursor over every map of the atlas.
    IndexCursor* createIndexCursor(const QueryRecord& record, uint32_t unused, bool flag) override;
    // An AtlasIndexCursor over the maps whose rectangles meet the rectangle.
    IndexCursor* createIndexCursor(const QueryRecord& record, const gfx::Rect& rect, bool flag);

    // Reads a level-index block: the mask, then a position per set bit (bits above 20 are
    // read past). False for a short block. Format-19 atlases read their own block form.
    virtual bool readLevelMask(os::InputStream& stream, uint32_t blockPosition, uint32_t& mask,
        uint32_t (&positions)[levelIndexCount]);
    static bool readPlainLevelMask(os::InputStream& stream, uint32_t blockPosition, uint32_t& mask,
        uint32_t (&positions)[levelIndexCount]);
    // The level indexes below the parent in the parent's files and its side chain.
    virtual bool searchComponentLevels(uint32_t level, uint32_t level2, AddressItem& parent,
        const CharPattern& pattern, SearchResultInfo& info, AddressLevelResults& first, AddressLevelResults& second);
    // One component file's level indexes at the block position.
    virtual bool searchLevelIndexes(ComponentFile& file, uint32_t blockPosition, uint32_t level, uint32_t level2,
        AddressItem& parent, const CharPattern& pattern, SearchResultInfo& info, AddressLevelResults& first,
        AddressLevelResults& second);
    // The characters that may follow the text typed in the last searchChildren.
    bool isNextLetter(char16_t c) const { return (m_nextLetters[c >> 3] >> (c & 7)) & 1; }
    std::vector<uint8_t>& nextLetters() { return m_nextLetters; }
    // The merge state of loadObjectDetails; a search started during a merge is limited to
    // it (one level index, unvisited files sharing a language, no second ranges).
    bool mergeActive() const { return m_mergeActive; }
    uint8_t mergeIndexKind() const { return m_mergeIndexKind; }
    const std::vector<uint16_t>* mergeLanguages() const { return m_mergeLanguages; }
    // Whether the file may be searched now: always outside a merge, else when it is not
    // visited yet and its languages are absent or share one with the merged name's.
    bool passesMergeTest(const ComponentFile& file) const;
    // The component file of an atlas map index; null when none.
    ComponentFile* componentFileOf(uint32_t mapIndex);
    // The level index at the position of the file, kept among the last few opened so that
    // each keystroke does not read it again; null when it cannot be read.
    SearchIndex* levelIndex(ComponentFile& file, uint32_t position);

    // --- Format-19 atlas hooks ---
protected:
    // The detail drawing of map k runs the map's pass through runComponentPass; the draw
    // pass ends each detail level group with endDetailLevelGroup.
    virtual void runComponentPass(uint32_t k, Map& map, MapPainter& painter);
    virtual void endDetailLevelGroup(MapPainter& painter);
    // Reads the language list of a nested file whose header has been read from its stream.
    virtual void readNestedLanguages(ComponentFile& file, os::InputStream& nested, const AtlasIndexHeader& header);
    // The traffic layer of the running draw pass.
    OnlineDataLayer* drawTraffic() const { return m_drawTraffic; }
    void setSearchSectionValue(uint32_t value) { m_searchSectionValue = value; }
    std::vector<AddressSchemePair>& mutableAddressSchemes() { return m_addressSchemes; }

private:
    // mapAt for a map not in the active array, or not a routing map when one is asked for.
    Map* openMapAt(uint32_t k, uint32_t pinFlags, bool mayOpen, bool routingOnly, bool* openedNow,
        uint32_t sectionMask);
    // Pins the map in use (its use counted by the caller), loads the sections and ends the
    // use, also when the loading throws.
    Map* useMap(ComponentMapState& s, Map* map, uint32_t pinFlags, uint32_t sectionMask)
    {
        if (pinFlags & ComponentMapState::pinDrawing)
            s.lastUse = os::tickCount();
        s.addPins(pinFlags);
        try {
            map->loadSections(sectionMask);
        } catch (...) {
            s.endUse();
            throw;
        }
        s.endUse();
        return map;
    }

    MapQuery* createMapQuery(uint32_t k, const QueryRecord& record);
    MapQuery* createWholeAtlasQuery(const QueryRecord& record);
    std::unique_ptr<SearchIndex> openNameIndex(ComponentFile& file);
    void setOpenLocation(uint32_t k);
    MapLocation unsharedOpenLocation() const;
    Map* openContainedMap(uint32_t k, uint32_t sectionMask);
    void initMapStates();
    void readComponents();
    // Refuses the index with the fault unless bytes bytes lie at position.
    void requireIndexBytes(uint64_t position, uint64_t bytes, const char16_t* fault) const;
    bool readOpening();

    // The routing entry among several graph nodes near located elements: a virtual node
    // linked to each node the map's local route reaches, priced by that route; the first
    // node when none is reached. The filter (may be null) is deleted.
    uint32_t entryNodeOf(RoadGraphReader& reader, Map& map, const os::Vector<uint32_t>& ids,
        const LocatedElements& located, bool isStart, const TrafficOptions& options, RouteNodeFilter* filter);

    std::unique_ptr<os::InputStream> m_indexStream;
    std::unique_ptr<os::StreamSource> m_ownedIndexSource;
    os::StreamSource* m_indexSource = nullptr;
    AtlasIndexHeader m_header;
    std::vector<IndexMapEntry> m_entries;
    uint32_t m_mapCount = 0;
    uint32_t m_mapEntrySize = 0;
    uint32_t m_fileNamesBase = 0;
    ValueDictionary m_fileNameChars;
    AtlasTextTable m_localizedTexts;
    MapLocation m_openLocation;
    uint32_t m_searchSectionValue = 0;
    std::vector<AddressSchemePair> m_addressSchemes;
    uint32_t m_containerTableOffset = 0;
    std::vector<ComponentFile> m_components;
    bool m_componentsRead = false;
    std::vector<uint16_t> m_wordLetters;
    uint32_t m_wordTripleCount = 0;
    uint32_t m_wordStatsPosition = 0;
    std::vector<uint8_t> m_componentOf;
    std::unique_ptr<CompoundRecord> m_productRecord;
    // The draw pass.
    std::unique_ptr<os::Canvas> m_coverageCanvases[3];
    int32_t m_coverageWidth = 0;
    int32_t m_coverageHeight = 0;
    std::vector<uint32_t> m_overviewDrawList;
    std::vector<uint32_t> m_detailDrawList;
    std::vector<MapDrawRecord> m_drawRecords;
    std::vector<gfx::Point> m_screenPoints;
    std::vector<std::vector<std::vector<gfx::Point>>> m_coveragePolygons;
    std::vector<uint8_t> m_coverageDecoded;
    OnlineDataLayer* m_drawTraffic = nullptr;
    // The road graph across the maps.
    std::vector<std::vector<uint32_t>> m_coveragePolygonNumbers;
    std::unique_ptr<AtlasLinkTable> m_linkTable;
    std::unique_ptr<RoadNodeRings, RoadGraphPartsDeleter> m_nodeRings;
    std::unique_ptr<RouteHierarchyReader, RoadGraphPartsDeleter> m_routeHierarchy;
    bool m_routeHierarchyRead = false;
    std::unique_ptr<EmbeddedRoadGraphSource> m_roadGraphSource;
    std::unordered_map<uint32_t, std::unique_ptr<RoadGraphReader, RoadGraphPartsDeleter>> m_embeddedFiles;
    uint32_t m_topRoutingLevel = 0;
    // Address search.
    void mergeCity(AddressItem& city);
    std::vector<uint8_t> m_nextLetters = std::vector<uint8_t>(8192, 0);
    bool m_mergeActive = false;
    uint8_t m_mergeIndexKind = 0;
    const std::vector<uint16_t>* m_mergeLanguages = nullptr;
    std::vector<uint8_t> m_visitedFiles;
    struct OpenLevelIndex {
        const ComponentFile* file = nullptr;
        uint32_t position = 0;
        std::shared_ptr<SearchIndex> index;
        // The word starts of its names, made on the first search with a pattern.
        std::shared_ptr<LevelNameTable> names;
        // The items its records gave the last search with a pattern.
        std::shared_ptr<LevelItemMemo> items;
    };
    // The word-start table of the level index most recently opened by levelIndex.
    const LevelNameTable& recentLevelNames();
    // Its items, made with the word-start table.
    LevelItemMemo& recentLevelItems();
    // Most recently used last.
    std::vector<OpenLevelIndex> m_levelIndexes;
    // Last: destroyed first, with the component maps, before the index it reads from.
    ComponentMapCache m_maps;
};

// The atlas whose component maps are of format 19. Those maps keep part of their data in
// the atlas's index files: per map a block of extra object data (reached through each
// file's map data table, whose position is the file's search-section value), a level-index
// block per address item and link lists that tie an index item to the matching items of
// the component maps (AtlasV19*.cpp).
class AtlasV19 : public Atlas {
public:
    explicit AtlasV19(const MapLocation& location);
    ~AtlasV19() override;

    void drawPass(MapPainter& painter, OnlineDataLayer* traffic, uint32_t extra) override;
    void draw(MapPainter& painter, OnlineDataLayer* traffic) override;
    // A format-19 atlas draws no second detail pass.
    void drawDetails(MapPainter&, OnlineDataLayer*) override {}
    // Routable maps get their extra object data as a window of their component file.
    void resolveObject(MapObjectRef& ref) override;
    SearchResultIterator* searchChildren(AddressItem& parent, const CharPattern& pattern, SearchResultInfo& info,
        uint32_t option, bool flag) override;
    bool hasChildren(AddressItem& item, uint32_t option) override;
    // The address levels of Atlas::searchAddress over the format-19 blocks. With an empty
    // pattern the info's next characters are the letters that start the words of the
    // results, sorted once each, a leading blank given as 0xF8FF.
    NameSearchContext* searchAddress(uint32_t unused, const CharPattern& pattern, SearchResultInfo& info,
        AddressItem* parent, uint32_t fromLevel, uint32_t toLevel) override;
    // House numbers come from the level search at level 5 of the street and its side chain:
    // only what level index 0 of each file finds is handed out.
    bool searchNearRecord(AddressItem& street, const CharPattern& pattern, SearchResultInfo& info,
        AddressItem& record, SearchResultList& exact, SearchResultList& partial) override;
    // Format-19 level-index blocks: a variable-length mask, then a position per set bit.
    bool readLevelMask(os::InputStream& stream, uint32_t blockPosition, uint32_t& mask,
        uint32_t (&positions)[levelIndexCount]) override;
    // The versioned search block: the map data table, the default languages and the
    // address schemes; a block that cannot be read leaves them empty.
    void readSearchSection(os::InputStream& stream) override;
    std::vector<ComponentFile>& components() override;

    // Each linked item of the item: the component map it names (counted pin) and a window
    // over that map's extra data; visit answers true to stop the walk. True when a visit
    // stopped it; the pin of the map visited last is then kept.
    bool walkItemLinks(AddressItem& item,
        const std::function<bool(Map& map, AddressItem& linked, os::InputStream& extra)>& visit);
    // A stream over [p, end of the file) of map k's extra data; null when its file has no
    // map data table or the map has no entry there.
    os::InputStream* openExtraData(uint32_t k);

    const std::vector<uint16_t>& defaultLanguages() const { return m_defaultLanguages; }
    // The map's number in its component file.
    uint32_t localNumberOf(uint32_t k);
    // The level-index block of the index file itself: after its versioned search block.
    uint32_t ownLevelBlockPosition() const { return m_ownLevelBlock; }
    // Whether the index says its maps are of format 19. A container of the newer kind may
    // hold an index of older maps: that keeps the plain search head and the plain address
    // and object answers.
    bool holdsFormat19Data() const { return indexHeader().u32(AtlasIndexHeader::mapsFormat) == 19; }
    // Whether the address search reads the format-19 blocks: an index of format-19 maps
    // whose search section is the plain head (as the atlas build writes it) is searched
    // as a plain atlas is.
    bool holdsFormat19Search() const { return holdsFormat19Data() && !m_plainSearchSection; }

protected:
    // Map k draws with the per-map instance of the pass's jam layer, or with none.
    void runComponentPass(uint32_t k, Map& map, MapPainter& painter) override;
    void endDetailLevelGroup(MapPainter& painter) override;
    void readNestedLanguages(ComponentFile& file, os::InputStream& nested, const AtlasIndexHeader& header) override;

private:
    // The component file of map k and the stream at its map data table entry.
    std::unique_ptr<os::InputStream> openMapDataEntry(uint32_t k);

    std::vector<uint16_t> m_defaultLanguages;
    std::vector<uint16_t> m_localNumberOf;
    uint32_t m_ownLevelBlock = 0;
    bool m_localNumbersMade = false;
    bool m_plainSearchSection = false;
};

// What a container file holds in front of its index, read by readContainerHeader.
struct ContainerHead {
    // 12 or 24.
    uint32_t headerSize = 0;
    // Position of the component offset table, from the end of the container header.
    uint32_t tableOffset = 0;
    AtlasIndexHeader indexHeader;
};

// Reads a container's header and the index header that follows it. The product record
// stored after the offset table is not read yet, so record stays absent. False when the
// stream holds no container of version 3 or lower, or its index header is short.
bool readContainerHeader(os::InputStream& stream, ContainerHead& head, CompoundRecord* record);
