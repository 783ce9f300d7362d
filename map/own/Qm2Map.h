#pragma once

#include "map/Map.h"
#include "map/RoadGraphTypes.h"
#include "map/ValueDictionary.h"
#include "map/own/GeometryCache.h"
#include "map/own/GeometryTreeCache.h"
#include "map/own/HuffmanTable.h"
#include "map/own/NameCache.h"
#include "map/own/NameTable.h"
#include "map/own/OwnMapHeader.h"
#include "map/own/RecordCache.h"
#include "map/own/AddressLevelTable.h"
#include "map/own/DrawnNameMemo.h"
#include "map/own/StreetRecords.h"
#include "map/route/RouteSearch.h"
#include "os/core/OwnedPtr.h"
#include "os/io/InputStream.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class FoundObject;
class LocalizedText;
class MultilingualName;
class ObjectIterator;
class OwnMapMemoryHandler;
class RoadElementVisitor;
class RoutePart;
struct BranchAngle;
struct JunctionClass;
class JunctionBranchList;
struct PartialLinkPoint;
struct RoadGeometry;
struct TypeIndexDescriptor;

namespace os {
class BitReader;
}

// A run of road-graph nodes with the same number of links.
struct RoadRun {
    uint32_t firstId = 0;
    uint32_t lastId = 0;
    uint64_t bitOffset = 0;
    uint64_t firstLink = 0;
    uint32_t links = 0;
};

// The state and shared bodies of every own map class (versions 14 to 19, routing-data
// files). The own operations continue the numbering of Map's.
class Qm2Map : public Map, public route::TurnRestrictionReader, public route::RouteAssembler {
public:
    static constexpr uint32_t tableCount = 30;
    static constexpr uint32_t extraStreamCount = 7;

    // Request mask bits of open and loadSections.
    enum Section : uint32_t {
        sectionSecondaryGraph = 1,
        sectionGraphTables = 2,
        sectionGeometry = 4,
        sectionNames = 8,
        sectionObjectTypes = 16,
        sectionAddresses = 32,
        sectionRecords = 64,
    };

    explicit Qm2Map(const MapLocation& location);
    ~Qm2Map() override;

    bool open(uint32_t sectionMask) override;
    bool loadSections(uint32_t mask) override;
    void drawPass(MapPainter& painter, OnlineDataLayer* traffic, uint32_t extra) override;
    void drawDetails(MapPainter& painter, OnlineDataLayer* traffic) override;
    int32_t objectLabel(uint32_t viewLevel, uint32_t objectKind, uint16_t type, uint32_t nameId, char16_t* label,
        LabelResult& result, LabelContext* context) override;
    void describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds) override;
    void languages(os::Vector<uint16_t>& languages) override;
    void dataDate(uint16_t& year, uint8_t& month, uint8_t& day) override;
    uint32_t dataStamp() override;
    uint32_t auxiliaryWord() override;
    bool isVisibleIn(MapPainter& painter, gfx::Point& centre, uint32_t& level) override;
    bool drawsAsOnePass() override;
    bool drawBackground(MapPainter& painter, const CoverageRaster& raster, uint32_t colour) override;
    void backgroundPolygons(MapPainter& painter, gfx::Rect& bounds, PointBufferList& polygons) override;
    MapInfoSource* createInfoSource() override;
    ObjectHitList* findObjectsNear(uint8_t viewLevel, bool finest, int32_t x, int32_t y, float radiusMetres,
        const ObjectTypeSet& types, const char16_t* nameFilter, Progress* progress) override;
    void resolveObject(MapObjectRef& ref) override;
    bool skipsSecondDrawing() override;
    // Header flag bit 27: the cells form a tree over the levels.
    bool hasSpatialTree() override;

    RouteObject* readRoute(os::InputStream& stream) override;
    RouteObject* calculateRoute(const route::RoadPosition* start, const route::RoadPosition* destination,
        const TrafficOptions* options, OnlineDataLayer* traffic, os::Progress* progress) override;
    bool writeRoutingData(os::OutputStream& stream) override;
    bool isRoutable() override;
    void resetRouteOptions() override;
    bool useSecondaryGraph(bool secondary) override;
    bool usesSecondaryGraph() override;
    bool locateOnRoad(const route::RoadPosition& point, uint32_t startFlag, uint32_t unused,
        const TrafficOptions& options,
        LocatedPoint& located, uint32_t radius) override;
    // Route searches: none with targets while the transit graph is selected, none without
    // targets when the map has neither a transit graph nor border nodes.
    RefHandle createRouteSearch(uint32_t startNode, const TrafficOptions* options, OnlineDataLayer* traffic,
        os::Progress* progress, const std::vector<const LocatedPoint*>& targets,
        const route::RoadPosition* destination = nullptr, uint32_t budget = 0xFFFFFFFF, bool lowerLevel = false,
        route::SettledCosts* settled = nullptr) override;
    RefHandle createRouteSearchFrom(const LocatedPoint& start, const TrafficOptions* options, OnlineDataLayer* traffic,
        os::Progress* progress, const std::vector<const LocatedPoint*>& targets,
        const route::RoadPosition* destination = nullptr, uint32_t budget = 0xFFFFFFFF, bool lowerLevel = false,
        route::SettledCosts* settled = nullptr) override;
    // The forbidden turns of a restriction index of the selected graph.
    uint32_t readTurnRestrictions(int32_t index, RoadTransition* out, uint32_t capacity) override;
    bool nodeHasTurnRestrictions(uint32_t nodeId) override;
    // The path of a finished search as an own road route.
    RouteObject* assembleRoute(const route::RouteSearchResult& result) override;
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
    bool hasRoadExtraBlock() override;
    void walkRoadExtraBlock(MapPainter& painter, const CoverageRaster& raster, uint32_t value) override;
    RoadExtraReader* createRoadExtraReader() override;
    void roadGraphBounds(gfx::Rect& bounds, PointBufferList& polygons) override;

    // 83 to 104.
    virtual ObjectIterator* createObjectIterator(uint32_t level, const gfx::Rect& rect);
    virtual uint32_t* topLevelCode(uint32_t& out, uint32_t index);
    virtual void setTopLevelCode(uint32_t index, uint32_t code);
    virtual void reserved86();
    virtual void reserved87();
    virtual bool addressText(uint32_t value, os::String& out, bool withParents) = 0;
    virtual void prepareLevelRecord(uint32_t level) = 0;
    virtual void versionHook(SearchResultList& results, uint32_t end);
    // Gives a level-5 record the address details of its street entry.
    virtual void attachStreetName(AddressItem& record) = 0;
    virtual bool readAddressEntry(uint32_t level, uint32_t parent, uint32_t index, MultilingualName& out,
        uint32_t flags);
    virtual uint32_t addressParent(uint32_t level, uint32_t index);
    virtual bool nameChars(uint32_t nameId, char16_t* buffer, uint32_t& length, uint16_t language);
    virtual bool nameCharsAt(uint32_t nameId, char16_t* buffer, uint32_t& length, uint16_t language);
    virtual bool nameText(uint32_t nameId, os::String& out, uint16_t language);
    virtual void loadLevelTable(uint32_t tableOffset, uint32_t levelCount);
    virtual uint64_t cellOfRecord(uint64_t recordPosition, uint32_t& level);
    virtual bool locateRecord(uint64_t recordPosition, uint32_t& kind, uint32_t& level, gfx::Rect& cell,
        uint64_t& blockEnd);
    // The houses below a street whose names hold the pattern, as level-5 items; null when
    // there are none.
    virtual SearchResultList* searchLastLevel(AddressItem& street, const CharPattern& pattern,
        SearchResultInfo& info) = 0;
    virtual RoadElementVisitor* roadLabelVisitor(MapPainter& painter);
    virtual void walkRoadElements3D(RoadElementVisitor* visitor, uint32_t unused);
    virtual void walkRoadElements(RoadElementVisitor* visitor, uint32_t unused);
    virtual RoadElementVisitor* roadLabelVisitorSwapped(MapPainter& painter);

    // Address levels and the search-index access.
    AddressLevelTable* extraSection(uint32_t kind) override;
    bool hasAddressIndex() override;
    // The atlas indexer takes the address data of a map with an address index.
    bool hasAddressDetails() override;
    bool hasTypeIndex() override;
    NameSearchContext* searchAddress(uint32_t unused, const CharPattern& pattern, SearchResultInfo& info,
        AddressItem* parent, uint32_t fromLevel, uint32_t toLevel) override;
    SearchResultIterator* searchChildren(AddressItem& parent, const CharPattern& pattern, SearchResultInfo& info,
        uint32_t option, bool flag) override;
    void loadObjectDetails(AddressItem& record, uint32_t option) override;
    const NameComparator& nameComparator() override;
    IndexCursor* createIndexCursor(const QueryRecord& record, uint32_t unused, bool withNameFilter) override;

    // Queries: the strategy choice and its three strategies (search index, grid rings near
    // the anchor, the type index over the whole map); each answers null when it cannot
    // serve the record. The query's own record tells the strategy that served it.
    MapQuery* createQuery(const QueryRecord& record) override;
    MapQuery* queryByIndex(const QueryRecord& record);
    MapQuery* queryByGrid(const QueryRecord& record);
    // With singleSource the type index's tree of all objects serves every type.
    MapQuery* queryWholeMap(const QueryRecord& record, bool singleSource = false);
    // Where the type index lies and what it must know of the map.
    void typeIndexDescriptor(TypeIndexDescriptor& out, uint32_t objectIdWord);
    // The named objects of the finest grid level, or the prebuilt name index, for the
    // atlas indexer.
    void exportNames(IndexNameCollector& collector) override;
    // The u32 at the byte offset of the address block and of the extra-table block (0
    // outside them).
    uint32_t addressWord(uint32_t offset) const;
    uint32_t extraTableWord(uint32_t offset) const;
    bool hasExtraTables() const { return m_header.extraTablesOffset != 0; }
    // The geometry list of an address level (0 to 5); empty until prepareLevelRecord fills it.
    os::Vector<AddressGeometry>& levelGeometry(uint32_t level) { return m_levelGeometry[level < 6 ? level : 5]; }
    // Where record index of the level starts and what it holds; false without an address
    // block, for a level without a table and for an index not below the level's count.
    virtual bool addressRecord(uint32_t level, uint32_t index, AddressRecordLayout& out);
    // The map's name reference width (at least 1).
    uint32_t nameRefWidth() { return std::max<uint32_t>(m_names.idWidth(), 1); }

    // Streets of versions 14 to 17: the level-3 street table, the descriptors and type lists
    // of the dictionary block and the house block. Each answers false (or nothing) for a
    // record that lies outside the table or the stream.
    bool readStreetRecord(uint32_t index, StreetRecord& out);
    bool readTypeList(os::BitReader& reader, const StreetDescriptor& descriptor, StreetTypeList& out);
    // Writes the types of the group into out, at most room of them; answers how many.
    uint32_t expandTypeGroup(uint32_t group, uint32_t* out, uint32_t room);
    const HouseBlock& houseBlock();
    // The group, type and character tables of the dictionary block.
    const ValueDictionary& streetDictionary(uint32_t i) const { return m_valueDictionaries[i < 3 ? i : 0]; }
    // The geometry lists of the address levels of versions 14 to 17 up to the house level
    // (lastLevel), built from the houses up; level is the one asked for.
    void buildLevelGeometry(uint32_t level, uint32_t lastLevel);
    // The language a house search keeps: without pattern characters on a map with names,
    // the current language when the map has it, else 1033 when it has that, else all.
    LanguageFilter languageFilter(const CharPattern& pattern);
    // The name of the street-table record in the language; false when it cannot be read.
    bool streetName(const StreetRecord& record, os::String& out, uint16_t language);
    // The object record offsets (from the object base) of the list at the position of the
    // third stream: a count of countBits, a 5-bit width, the offsets. False when the list
    // does not lie inside the stream.
    bool readHouseOffsets(uint64_t position, uint32_t countBits, std::vector<uint64_t>& out);
    // The objects at the offsets whose names hold the pattern, as level-5 items below the
    // street; their next characters and fragments go to the info. Null when none matched.
    SearchResultList* houseItems(AddressItem& street, const std::vector<uint64_t>& offsets,
        const CharPattern& pattern, SearchResultInfo& info);

    // Object records and cells.
    bool hasAddressBlock() const { return m_hasAddressBlock != 0; }
    uint8_t labelOption() const { return m_labelOption; }
    bool producerFlag() const { return m_producerFlag != 0; }
    // The shared point buffer (room for the point limit and at least 4 points).
    gfx::Point* pointBuffer() { return m_pointBuffer.data(); }
    // The map stream's view on its bytes in memory, taken once: records are read through a
    // bit reader each, which would otherwise ask the stream for it every time.
    const os::InPlaceView& streamView() const { return m_streamView; }
    // The largest point count of a record: the largest symbol of table 10 plus 1, no more
    // than the file could hold.
    uint32_t pointLimit() const { return m_pointLimit; }
    std::vector<gfx::Point>& clipPoints() { return m_clipPoints; }
    // Sweeps the record cache when the visible rectangle differs from the one it was
    // filled for (unless the painter keeps it and always is false).
    void sweepRecordCache(MapPainter& painter, bool always);
    // The grid levels: count, shift byte, threshold (the shift when the byte is 0), cell
    // table offset and cell count.
    uint32_t gridLevelCount() const { return m_levelTable.size() / 10; }
    uint8_t levelShift(uint32_t level) const;
    uint8_t levelThreshold(uint32_t level) const;
    uint32_t levelCellOffset(uint32_t level) const;
    uint32_t levelCellCount(uint32_t level) const;
    // The last level whose threshold is at most the scale value (0 when none), or the
    // last level when finest is set.
    uint32_t chooseGridLevel(uint32_t scale, bool finest) const;
    void buildCellGrid();
    void buildCellIndex();
    uint32_t levelOfPosition(uint64_t position) const;
    // Reads the object at the record position into out; false when there is none of the
    // wanted kind (4: any).
    bool readObject(uint64_t position, uint32_t wantedKind, FoundObject& out, const gfx::Point& reference,
        int32_t cosine, uint32_t request, uint16_t language);
    // The address value of the record at the position (the first symbol of its attribute
    // block); false when no record of the map's cells lies there or it cannot be read.
    bool recordAddressValue(uint64_t position, uint32_t& value);
    // The grid's bucket and coarse-cell tables of the iterators.
    struct CellBucket {
        gfx::Rect rect;
        uint32_t first = 0;
        uint32_t count = 0;
    };
    struct GridLevel {
        uint32_t firstCoarse = 0;
        uint32_t coarseCount = 0;
    };
    const os::Vector<CellBucket>& cellBuckets() const { return m_buckets; }
    const os::Vector<uint32_t>& cellPositions() const { return m_cellPositions; }
    const os::Vector<CellBucket>& coarseCells() const { return m_coarseCells; }
    const os::Vector<uint32_t>& bucketIndex() const { return m_bucketIndex; }
    const os::Vector<GridLevel>& gridLevels() const { return m_gridLevels; }

    // A pooled reference to the found object, at its label point, with the map index word;
    // null when the pool has no memory.
    MapObjectRef* makeObjectRef(const FoundObject& record, uint32_t mapIndex);

    // Names in every language the map has; false when the default one cannot be read.
    bool allNames(uint32_t nameId, LocalizedText& out);

    // Opening.
    uint32_t tablesForMask(uint32_t mask) const;
    bool loadTables(uint32_t needed);
    bool readTableDirectory(os::InputStream& stream, uint32_t needed, const uint8_t* order, uint32_t count);
    bool isTableLoaded(uint32_t table) const { return table < tableCount && (m_loadedTables >> table) & 1; }
    // Whether names can be read: without the tables that hold them every name look-up fails.
    bool hasNameTables() const { return isTableLoaded(1) || isTableLoaded(3); }
    uint32_t loadedTables() const { return m_loadedTables; }
    uint32_t requestedMask() const { return m_requestedMask; }
    const HuffmanTable& table(uint32_t number) const { return m_tables[number < tableCount ? number : 0]; }
    const ValueDictionary& dictionary(uint32_t number) const
    {
        return m_dictionaries[number < tableCount ? number : 0];
    }
    uint32_t pointBufferSize() const { return m_pointBuffer.size(); }
    uint8_t wordStartFlag() const { return m_wordStart; }
    const OwnMapHeader& header() const { return m_header; }
    uint32_t version() const { return m_header.version; }
    bool hasSecondaryGraph() const { return m_hasSecondary != 0; }

    // Road graph.
    uint32_t restrictionMask(const TrafficOptions& options);
    // A link's cost: its time, or with distance costs (a route calculation whose options ask
    // for any optimisation but 0) its length.
    static uint32_t linkCost(uint32_t length, uint32_t attributes, bool distanceCosts);
    static uint32_t linkCostSecondary(uint32_t length, uint32_t time, bool distanceCosts);
    static bool distanceCosts(const TrafficOptions* options) { return options && options->optimization != 0; }
    // A node's links, costed as time unless distance costs are asked for.
    int32_t readNodeLinks(uint32_t nodeId, RoadNodeHeader* header, RoadLink* links, bool distanceCosts = false);
    bool readLinkByIndex(uint32_t linkIndex, RoadLink* link, RoadNodeHeader* header);
    bool readLinkByIndex3D(uint32_t linkIndex, RoadLink* link, RoadNodeHeader3D* header);
    bool findLink(uint32_t node, uint32_t target, uint32_t geometry, RoadLink* out);
    uint32_t nodeTransitions(int32_t set, RoadTransition* out);
    int8_t nodeElevation(uint32_t nodeId);

    // Route assembly: the road elements, partial links and junction manoeuvres of a found
    // path, appended to a route part from the finish back to the start.
    struct RoadElementInfo {
        RoadLink link;
        uint32_t type = 0;
        int32_t x = 0;
        int32_t y = 0;
        int32_t z = 0;
        os::String name;
        os::String extra;
    };
    bool appendRoadElement(uint32_t linkIndex, RoutePart& part, bool keepFinishEnd, bool keepStartEnd);
    bool appendPartialLink(const os::Vector<PartialLinkPoint>& points, uint32_t linkIndex, RoutePart& part,
        uint32_t cost);
    // incoming or outgoing may be 0xFFFFFFFF (none).
    bool junctionManoeuvre(uint32_t incoming, uint32_t outgoing, RoutePart& part, const TrafficOptions& options);
    // The link with the road type and the point of its source (atStart) or target node.
    bool roadElementInfo(uint32_t linkIndex, bool atStart, RoadElementInfo& out, bool withNames);
    // The angle of the route's exit from a roundabout entered from s at j, and the other
    // exits in the order met; false when the roundabout cannot be followed or the route part
    // has no exit item yet.
    bool roundaboutExit(uint32_t entrySource, uint32_t entryJunction, RoutePart& part, float& angle,
        std::vector<BranchAngle>& exits);
    // Whether a branch whose road was followed over two points at most 20 m apart only
    // leads into one named road (at most two geometry records) again.
    bool isNameContinuation(const RoadLink& link, const std::vector<gfx::Point>& followed);
    // The turn from incoming to outgoing at the junction with the links (outgoingAt and
    // reverseAt the positions of the outgoing link and of the incoming road's way back, -1
    // when missing): false when a road loops at the junction or no route branch was found.
    bool classifyJunction(const RoadLink& incoming, const RoadLink& outgoing, const os::String& arrivingName,
        const std::vector<RoadLink>& links, int32_t outgoingAt, int32_t reverseAt, JunctionClass& out,
        std::vector<BranchAngle>& angles);
    // The roads at the junction measured against the arriving road: the route's branch and
    // the others leaving within 140 degrees form the list; every road but the route's goes
    // to the angle list. Answers the route's turn angle.
    float collectJunctionBranches(const RoadLink& incoming, const os::String& arrivingName,
        const std::vector<RoadLink>& links, int32_t outgoingAt, int32_t reverseAt, JunctionBranchList& list,
        std::vector<BranchAngle>& angles);
    // The exits a backward assembly has passed inside the current roundabout.
    uint32_t roundaboutExitCounter() const { return m_roundaboutExits; }
    // The course in degrees (clockwise from north) of the link's road from its source (or,
    // reversed, from its target) over the first metres of it; false when it cannot be read.
    bool roadBearing(const RoadLink& link, float& degrees, bool reverse);
    // The course over the first metres of the link's road, continued into the next road
    // when it ends first; false when it can be followed neither that far nor further.
    bool farRoadBearing(const RoadLink& link, float& degrees);
    // The course of a one-way road and its partner carriageway between them: for an entry
    // the last of the links that returns to its source, for an exit the road from its far
    // end into the ring node after it (links are the ring links passed). False without one.
    bool carriagewayBearing(const std::vector<RoadLink>& links, const RoadLink& road, float& degrees, bool entry);
    // The link's points from its source, cut at the metres; when the road ends first and
    // only one way leads on, the first point of the next road joins them if that road has
    // the same type and name. Answers whether it did.
    bool followBranch(const RoadLink& link, float metres, std::vector<gfx::Point>& points, RoadGeometry& geometry);

    // Road geometry.
    int32_t readRoadGeometry(uint32_t offset, RoadGeometry& out, gfx::Point* points, uint32_t capacity, bool skip);
    int32_t readRoadGeometry3D(uint32_t offset, RoadGeometry& out, RoadElement::Point3D* points, uint32_t capacity);
    // Decodes the record at the reader (at geometry offset offset) into the buffer in the
    // requested direction; -1 when its forward link cannot be read or it holds more
    // points than the buffer.
    int32_t decodeRoadGeometry(os::BitReader& reader, uint32_t offset, RoadGeometry& out, gfx::Point* buffer,
        uint32_t capacity, bool skip, bool forward, gfx::Rect* bounds);
    int32_t decodeRoadGeometry3D(os::BitReader& reader, uint32_t offset, RoadGeometry& out,
        RoadElement::Point3D* buffer, uint32_t capacity, gfx::Rect* bounds);
    bool pointInOutline(const gfx::Point& point);
    // The outline polygons, converted to map units.
    bool readOutlines(os::Vector<PointBuffer>& polygons);
    int32_t cosLatitude() const { return m_cosLatitude; }
    // The point capacity of a walk (word 336), never more than the file could hold.
    uint32_t largestGeometryPoints() const;

    // What the low-memory handler frees: the geometry cache, the name cache with the drawn
    // names and the polygon clip buffer.
    void releaseCaches();
    NameCache& nameCache() { return m_nameCache; }
    DrawnNameMemo& drawnNames() { return m_drawnNames; }
    // The label a drawn record shows, by the record's position: reading the name and
    // decoding it again costs a town frame more than the look-up. Labels are kept for the
    // language of the map's names and one level of detail at a time. The caller holds the
    // memory handler's guard (the drawing visitor holds it for its pass).
    // Inline: a frame asks it for every labelled record it draws.
    bool findDrawnLabel(uint32_t position, bool detailed, char16_t* buffer, uint32_t capacity) const
    {
        // Names read in the map's own language are not kept, nor are their labels.
        const uint16_t kept = language();
        if (kept == ownLanguage || detailed != m_drawnLabelsDetailed)
            return false;
        return m_drawnLabels.find(position, kept, buffer, capacity);
    }
    void keepDrawnLabel(uint32_t position, bool detailed, const char16_t* label);
    // Lets the look-up of a record's label load while the record is decoded.
    void prefetchDrawnLabel(uint32_t position) const { m_drawnLabels.prefetch(position, language()); }
    // Forgets the drawn names and labels (their language's texts have changed).
    void forgetDrawnNames();
    GeometryCache& geometryCache() { return m_geometryCache; }
    // The bytes the road walks may keep of decoded tree nodes' records (tests set it low).
    void setRoadWalkBudget(uint64_t bytes)
    {
        m_treeCache.clear();
        m_treeCache.budget = bytes;
    }
    RecordCache& recordCache() { return m_recordCache; }
    OwnMapMemoryHandler* memoryHandler() const { return m_handler; }
    NameTable& names() { return m_names; }

protected:
    // Header reading and the fixed blocks of open, shared with the routing-data class.
    bool openHeader(uint32_t sectionMask);
    bool finishOpen(uint32_t sectionMask);
    void setSectionCaches(uint32_t mask);
    void markLoaded(uint32_t tables, uint32_t mask)
    {
        m_loadedTables |= tables;
        m_requestedMask |= mask;
    }
    os::InputStream* extraStream(uint32_t i) const { return m_extraStreams[i].get(); }
    bool createExtraStreams(uint32_t count);
    ValueDictionary& dictionaryToRead(uint32_t number)
    {
        forgetRoadGraph();
        return m_dictionaries[number];
    }
    uint8_t* secondaryHeader()
    {
        forgetRoadGraph();
        return m_secondary;
    }
    void setSecondary(bool present, bool selected)
    {
        m_hasSecondary = present;
        m_selectedGraph = selected;
    }
    void setRoutable() { m_header.flags |= OwnMapHeader::flagRoutable; }
    // Replaces the grid level records (10 bytes a level).
    void setGridLevels(const os::Vector<uint8_t>& records) { m_levelTable = records; }
    OwnMapHeader& mutableHeader()
    {
        forgetRoadGraph();
        return m_header;
    }
    uint8_t m_selectedGraph = 1;

    // The layered forms' opening. readHeadBlock takes the 496-byte head block into the
    // header and sets up the names; false for an enciphered header or names that cannot
    // be used. The directory (64 bytes), the trailer copy and the trailer block (32 bytes
    // each) are the blocks the plain maps keep at the head block's offsets 240 and 252.
    bool readHeadBlock(const uint8_t* block);
    uint8_t* directoryBlock() { return m_addressBlock; }
    uint8_t* trailerCopy() { return m_extraTables; }
    uint8_t* trailerBlock() { return m_extraTablesSearch; }
    void setDirectoryPresent(bool present) { m_hasAddressBlock = present; }
    void setExtraStream(uint32_t i, os::InputStream* stream)
    {
        m_treeCache.clear();
        forgetRoadGraph();
        m_extraStreams[i < extraStreamCount ? i : 0].reset(stream);
    }
    void setCosLatitude(int32_t cosine) { m_cosLatitude = cosine; }

private:
    // The field layout of one graph, from the header's graph block (or the secondary
    // graph's block) and the widths of its attribute dictionary.
    struct GraphLayout {
        bool secondary = false;
        uint32_t nodeCount = 0;
        uint32_t nodeTable = 0;
        uint32_t turnTable = 0;
        int32_t baseX = 0;
        int32_t baseY = 0;
        uint32_t shift = 0;
        bool border = false;
        bool borderStored = false;
        bool transitionSets = false;
        uint32_t idWidth = 0;
        uint32_t xWidth = 0;
        uint32_t yWidth = 0;
        uint32_t skipWidth = 0;
        uint32_t turnWidth = 0;
        uint32_t geometryWidth = 0;
        uint32_t lengthWidth = 0;
        uint32_t timeWidth = 0;
        uint32_t attributeWidth = 0;
        bool connection = false;
        uint32_t headerBits = 0;
        uint32_t linkBits = 0;
        // Every field of a node record is 32 bits or less, so that each can be cut from an
        // eight-byte window of bytes in memory.
        bool narrowFields = false;
    };
    friend class Qm2MapGraphAccess;

    // The layout of the primary or the secondary graph, made on first use and kept until
    // the graph's header, dictionaries or streams change.
    const GraphLayout& layout(bool secondary);
    GraphLayout makeLayout(bool secondary) const;
    // Drops what was derived from the road graph's header, dictionaries and node table
    // stream: layouts, runs and the kept node table reader.
    void forgetRoadGraph();
    // The kept reader of the node table's stream, at bit (byte * 8 + bit).
    os::BitReader& nodeTableReader(os::InputStream& in, uint32_t byte, uint32_t bit);
    // The runs of the graph's node table, built on first use (null where they cannot be
    // read); inline, since every node look-up asks.
    const os::Vector<RoadRun>* runs(bool secondary)
    {
        const uint32_t i = secondary ? 1 : 0;
        if (!m_runsBuilt[i])
            buildRunTables(secondary);
        return m_runsValid[i] ? &m_runs[i] : nullptr;
    }
    // Builds the runs and the table that finds a node's run (the first links or the blocks).
    void buildRunTables(bool secondary);
    bool buildRuns(bool secondary, os::Vector<RoadRun>& out);
    static bool indexRunBlocks(const os::Vector<RoadRun>& list, os::Vector<uint32_t>& out, uint8_t& bits);
    // Fills out (see m_nodeFirstLinks) where the runs are short and the record sizes of the
    // layout are those buildRuns adds up; leaves it empty otherwise. False when out of memory.
    static bool indexNodeFirstLinks(const os::Vector<RoadRun>& list, const GraphLayout& g, os::Vector<uint32_t>& out);
    bool locateNode(bool secondary, uint32_t nodeId, uint64_t& bit, uint64_t& firstLink, uint32_t& links);
    // The same within the layout of that graph, which the caller has at hand.
    bool locateNode(bool secondary, const GraphLayout& g, uint32_t nodeId, uint64_t& bit, uint64_t& firstLink,
        uint32_t& links);
    // The node header and one link's fields from a reader of the node table: an os::BitReader
    // or the cutter of records that lie in memory, both with read(width).
    template <typename Reader>
    void readNodeHeader(Reader& reader, const GraphLayout& g, RoadNodeHeader& out) const;
    template <typename Reader>
    void readLinkField(Reader& reader, const GraphLayout& g, RoadLink& link, bool distanceCosts) const;
    // The header and the k links of a node record through a reader standing at its first
    // bit, as readNodeLinks gives them.
    template <typename Reader>
    void readNodeRecord(Reader& reader, const GraphLayout& g, uint32_t nodeId, uint64_t firstLink, uint32_t k,
        RoadNodeHeader* header, RoadLink* links, bool distanceCosts) const;
    bool readLinkRecord(bool secondary, uint32_t linkIndex, RoadLink* link, RoadNodeHeader* header);
    bool nameTextIn(uint32_t nameId, os::String& out, uint16_t language, uint16_t asked);
    // The rectangle, flags and names of a parsed header.
    bool adoptHeader();
    static void releaseFromHandler(void* self);
    void walkTree(RoadElementVisitor* visitor, bool threeD);
    template <typename ReadNode>
    void walkTreeCached(RoadElementVisitor* visitor, uint32_t root, ReadNode& readNode, uint32_t capacity);
    bool readGeometryFields(os::BitReader& reader, uint32_t offset, RoadGeometry& out);
    int32_t decodeGeometryPoints(os::BitReader& reader, RoadGeometry& out, gfx::Point* buffer, uint32_t capacity,
        bool skip, gfx::Rect& rect);
    bool pointsOf(uint32_t link, os::Vector<gfx::Point>& points, RoadGeometry& geometry);

    OwnMapHeader m_header;
    os::OwnedPtr<os::InputStream> m_extraStreams[extraStreamCount];
    uint8_t m_labelOption = 1;
    uint8_t m_producerFlag = 0;
    uint8_t m_hasAddressBlock = 0;
    uint8_t m_wordStart = 0;
    uint8_t m_hasSecondary = 0;
    uint8_t m_addressBlock[64] = {};
    uint8_t m_extraTables[32] = {};
    uint8_t m_extraTablesSearch[32] = {};
    uint8_t m_secondary[48] = {};
    os::Vector<uint8_t> m_levelTable;
    ValueDictionary m_valueDictionaries[3];
    HuffmanTable m_tables[tableCount];
    ValueDictionary m_dictionaries[tableCount];
    uint32_t m_loadedTables = 0;
    uint32_t m_requestedMask = 0;
    int32_t m_cosLatitude = 32768;
    NameTable m_names;
    os::Vector<gfx::Point> m_pointBuffer;
    os::InPlaceView m_streamView;
    uint32_t m_pointLimit = 1;
    os::Vector<gfx::Point> m_clipBuffer;

    os::Vector<RoadRun> m_runs[2];
    // Per block of 1 << m_runBlockBits ids, the first run that may hold an id of the block:
    // a node's run is searched among the runs of its block only. Blocks are no more than
    // twice the runs, however many ids the runs claim.
    os::Vector<uint32_t> m_runBlocks[2];
    uint8_t m_runBlockBits[2] = {};
    // Where the runs are short (the blocks would be one an id) and every record's place is
    // the table's first bit plus its header and link bits before it: the first link of
    // every node the runs hold and, last, the count of their links, in place of the blocks.
    // A node's links are the difference to the next entry.
    os::Vector<uint32_t> m_nodeFirstLinks[2];
    uint8_t m_runsBuilt[2] = {};
    uint8_t m_runsValid[2] = {};
    GraphLayout m_layouts[2];
    uint8_t m_layoutsBuilt[2] = {};
    os::OwnedPtr<os::BitReader> m_nodeTableReader;
    os::Vector<RoadRun> m_turnRuns[2];
    uint8_t m_turnRunsBuilt[2] = {};
    // A bit per node of the detailed graph: whether it has forbidden turns, made by one pass
    // over the node table on the first question (0 not made, 1 made, 2 failed: each
    // question then reads the node's record).
    os::Vector<uint32_t> m_restrictedNodes;
    uint8_t m_restrictedNodesBuilt = 0;

    // The restriction mask and the option fields it was built from.
    uint32_t m_maskCache = 0;
    uint8_t m_maskValid = 0;
    uint32_t m_maskKey[5] = {};

    // The cell grid and the record-position index, built on first use.
    os::Vector<CellBucket> m_buckets;
    os::Vector<uint32_t> m_cellPositions;
    os::Vector<CellBucket> m_coarseCells;
    os::Vector<uint32_t> m_bucketIndex;
    os::Vector<GridLevel> m_gridLevels;
    uint8_t m_gridBuilt = 0;
    uint8_t m_cellIndexBuilt = 0;
    uint64_t m_cellIndex[256] = {};
    uint8_t m_cellIndexLevel[256] = {};
    uint64_t m_cellIndexFirst = 0;
    uint64_t m_cellIndexRange = 0;
    std::vector<gfx::Point> m_clipPoints;
    gfx::Rect m_cacheRect;
    uint8_t m_cacheRectValid = 0;

    os::Vector<AddressGeometry> m_levelGeometry[6];
    HouseBlock m_houseBlock;
    uint32_t m_roundaboutExits = 0;

    OwnMapMemoryHandler* m_handler = nullptr;
    NameCache m_nameCache;
    // Names the frames draw, beyond what the name cache holds.
    DrawnNameMemo m_drawnNames;
    // Labels of drawn records by record position, in the detail of m_drawnLabelsDetailed;
    // records lie a few bytes apart, so a slot's cell is 4 positions.
    DrawnNameMemo m_drawnLabels{2};
    // The road label visitors of roadLabelVisitor and roadLabelVisitorSwapped, made on first
    // use.
    os::OwnedPtr<RoadElementVisitor> m_roadLabelVisitors[2];
    bool m_drawnLabelsDetailed = false;
    GeometryCache m_geometryCache;
    GeometryTreeCache m_treeCache;
    RecordCache m_recordCache;
};
