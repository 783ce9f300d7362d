#pragma once

#include "map/AddressSource.h"
#include "map/FoundObject.h"
#include "map/IndexNameCollector.h"
#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/MapTypes.h"
#include "map/ObjectHitList.h"
#include "map/OnlineDataLayer.h"
#include "map/RoadGraphTypes.h"
#include "os/io/MemoryInputStream.h"
#include "map/common/CharPattern.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/OwnRoadRoute.h"
#include "map/route/RoadPosition.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/SearchResultList.h"
#include "map/tree/TreeMap.h"
#include "os/core/ByteOrder.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "support/NeutralMap.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

// One object of a FakeMap, as a map hands it to the atlas indexer.
using FakeObject = IndexNameRecord;

// What a FakeMap holds besides its file: set per data stamp before the map opens.
struct FakeMapContent {
    std::vector<FakeObject> objects;
    // Its own coverage objects (the map paints and collects them itself).
    std::vector<std::vector<gfx::Point>> coverageObjects;
    // Its own coverage polygons.
    std::vector<std::vector<gfx::Point>> coveragePolygons;
    bool backgroundFree = false;
    bool countsDrawTime = true;
    bool routable = true;
    // createQuery: the status written with a cursor; with needsSections the map answers
    // null and status 2 until sections 120 are loaded (never, with sectionsNeverLoad).
    uint32_t queryStatus = 0;
    bool needsSections = false;
    bool sectionsNeverLoad = false;
    // findObjectsNear: whether its list offers next characters, and which.
    bool offersCharacters = false;
    std::vector<char16_t> nextCharacters;

    // Road graph (the atlas's road-graph tests): the coordinate bits; the answer of the
    // nearest-road queries (link -1: none; height and name of the named one); the
    // candidates near a point; each node's links; each element's end nodes; the two bytes
    // of linkPairInfo; the links locateOnRoad attaches; node points.
    uint32_t roadBits = 0;
    RoadMatch nearestRoad;
    uint32_t nearestHeight = 0;
    std::u16string nearestName;
    std::vector<RoadCandidate> roadCandidates;
    std::map<uint32_t, std::vector<RoadLink>> nodeLinks;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> elementNodes;
    uint8_t pairA = 0;
    uint8_t pairB = 0;
    std::vector<RoadLink> locatedLinks;
    std::map<uint32_t, gfx::Point> nodePoints;
    // The points of the route calculateRoute answers (on elements 0, 1 ...); none: no route.
    std::vector<gfx::Point> routeThrough;
    // The answer of findTransition; the road-graph copy writeRoutingData hands out.
    bool turnForbidden = false;
    std::vector<uint8_t> roadGraphCopy;

    // Border nodes and road links: per graph mode (0, 1) the border nodes in the order
    // nextBorderNode hands them out, each with its point and its number of road links.
    struct BorderNodeEntry {
        uint32_t id = 0;
        gfx::Point point;
        uint32_t linkCount = 0;
    };
    std::vector<BorderNodeEntry> borderNodes[2];

    // Routes: readRoute reads no part when set.
    bool givesNoRoute = false;
    // Address items per level (0 countries, 1 and 2 areas, 3 settlements): each with its
    // parent's object id (ignored at level 0) and its data position in the map.
    struct AddressEntry {
        uint32_t parent = 0;
        AddressObjectRecord record;
        uint32_t position = 0;

        // A named place with one English name, its point the area's centre.
        static AddressEntry make(uint32_t id, uint32_t parent, const char16_t* name, uint32_t position,
            gfx::Rect area = {10, 10, 20, 20}, uint8_t kind = 0,
            uint8_t flags = AddressObjectRecord::flagIndexable);
    };
    std::vector<AddressEntry> addressItems[4];
    // The scheme word per country (its item number); 1103 for the others.
    std::map<uint32_t, uint32_t> addressSchemes;
    // The map carries its own address index section at this position (0: it does not).
    uint32_t ownAddressSection = 0;
    // coverageOrigin's answer, when set.
    bool hasCoverageOrigin = false;
    gfx::Point coverageOrigin;
    uint8_t coverageBits = 31;
    // Address search of the atlas: house numbers per street data position, and the cells
    // of the map's index cursor (one level).
    std::map<uint32_t, std::vector<std::u16string>> houseNumbers;
    std::vector<gfx::Rect> indexCells;

    // routeCostToNode's answers by the road node it prices (the to node from a start, the
    // from node to a destination); -1 for the others.
    std::map<int32_t, int32_t> localRouteCosts;
};

// The address items of one level of a FakeMap.
class FakeAddressSource : public AddressSource {
public:
    FakeAddressSource(const std::vector<FakeMapContent::AddressEntry>& entries, bool top, uint32_t ownSection)
        : m_entries(entries)
        , m_ownSection(ownSection)
    {
        // Looked up by id and by parent: a country-sized list of places stays linear.
        for (const FakeMapContent::AddressEntry& e : m_entries) {
            m_positions.emplace(e.record.objectId, e.position);
            m_children[e.parent].push_back(&e);
        }
        if (top)
            selectAll();
    }
    void selectParent(const AddressObjectRecord& parent) override;
    uint32_t count(uint32_t) override { return uint32_t(m_selected.size()); }
    bool item(uint32_t index, AddressObjectRecord& out, uint32_t) override;
    bool ownIndex(uint32_t& value, uint32_t& position) override;
    // The position of the first entry with the id.
    uint32_t itemPosition(const AddressObjectRecord& item) override;

private:
    void selectAll();
    const std::vector<FakeMapContent::AddressEntry>& m_entries;
    uint32_t m_ownSection;
    std::vector<const FakeMapContent::AddressEntry*> m_selected;
    std::unordered_map<uint32_t, uint32_t> m_positions;
    std::unordered_map<uint32_t, std::vector<const FakeMapContent::AddressEntry*>> m_children;
};

// The route part of a FakeMap: an own road route, stored as a u32 point count and per
// point its x, y and element (12 bytes each). contextTotal answers -1 timeFailures times
// before it asks the route.
class FakeRoutePart final : public route::RouteLeg {
public:
    struct Point {
        int32_t x = 0;
        int32_t y = 0;
        uint32_t element = 0;
    };
    static constexpr uint32_t pointBytes = 12;

    explicit FakeRoutePart(OwnRoadRoute* own)
        : m_own(own)
    {
    }
    // A finalised route through the points in driving order.
    static FakeRoutePart* through(const std::vector<Point>& points);
    // Null when the count does not fit the bytes left or the stream ends early.
    static FakeRoutePart* read(os::InputStream& in);
    OwnRoadRoute& own() const { return *m_own; }

    route::IteratorPtr<route::RoutePoint> manoeuvreArrows(const MapPainterView& view) override;
    route::IteratorPtr<route::RoutePoint> manoeuvres(uint32_t first) override { return m_own->manoeuvres(first); }
    route::IteratorPtr<route::RoutePoint> points(uint32_t first) override { return m_own->points(first); }
    route::IteratorPtr<route::RoadObjects> roadObjectsFrom(uint32_t skip) override;
    route::IteratorPtr<route::RoadObjects> roadObjects() override;
    gfx::Rect bounds() override { return m_own->bounds(); }
    float length() override { return m_own->length(); }
    int32_t attributeTotal() override { return m_own->attributeTotal(); }
    int32_t contextTotal(OnlineDataLayer* traffic, float speed) override;
    int32_t argumentTotal(OnlineDataLayer* traffic) override { return m_own->argumentTotal(traffic); }
    void notifyLegs(uint32_t argument) override { m_own->notifyLegs(argument); }
    bool isCalculated() const override { return m_own->isCalculated(); }
    bool containsObject(uint32_t id) const override { return m_own->containsObject(id); }
    uint32_t buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
        route::RouteLines& lines, OnlineDataLayer* traffic) override;
    // Appends one section of the part's length with the layer's state of its first element.
    uint32_t jamSections(uint32_t, std::vector<route::JamSection>& sections, OnlineDataLayer* traffic) override;
    bool cut(uint32_t count, uint32_t& removed, route::RoutePoint* last) override;
    route::RouteLeg* clone() const override { return new FakeRoutePart(m_own->copy()); }
    void write(os::OutputStream& out) const override;

    int32_t timeFailures = 0;
    int32_t timeCalls = 0;
    std::vector<OnlineDataLayer*> layersSeen;

private:
    // Per point not yet passed: its element and the elements before and after it.
    std::vector<route::RoadObjects> objects() const;

    std::unique_ptr<OwnRoadRoute> m_own;
};

// The hit list of a FakeMap: its objects by index; item points give the object's point.
class FakeHitList : public ObjectHitList {
public:
    FakeHitList(std::vector<FakeObject> objects, const FakeMapContent& content)
        : m_objects(std::move(objects))
        , m_offers(content.offersCharacters)
    {
        for (char16_t c : content.nextCharacters)
            m_next.push_back(c);
    }
    uint32_t count() const override { return uint32_t(m_objects.size()); }
    bool item(uint32_t index, FoundObject& out, uint32_t) override;
    void setReferencePoint(const gfx::Point& point) override { reference = point; }
    // The fake objects have no detail texts.
    ObjectTextList* itemTexts(const FoundObject&) override { return nullptr; }
    uint32_t itemPoints(const FoundObject& item, gfx::Point* points, uint32_t max) override;
    const os::Vector<char16_t>* nextCharacters() const override { return m_offers ? &m_next : nullptr; }

    gfx::Point reference{-1, -1};

private:
    std::vector<FakeObject> m_objects;
    bool m_offers;
    os::Vector<char16_t> m_next;
};

// A one-level index cursor over a list of cells; it remembers the map word and flag it
// was made with.
class FakeIndexCursor : public IndexCursor {
public:
    FakeIndexCursor(const std::vector<gfx::Rect>& cells, uint32_t mapWord, bool flag)
        : cells(cells)
        , mapWord(mapWord)
        , flag(flag)
    {
    }
    bool descend() override { return false; }
    bool ascend() override { return false; }
    bool next() override;
    MapQuery* createQuery() override { return nullptr; }
    gfx::Rect cellRect() const override { return hasCurrent() ? cells[size_t(at)] : gfx::Rect{}; }
    bool first() override;
    void reset() override { first(); }
    bool seek(const uint32_t* path, uint32_t depth) override;
    bool hasCurrent() const override { return at >= 0 && at < int32_t(cells.size()); }

    std::vector<gfx::Rect> cells;
    uint32_t mapWord;
    bool flag;
    int32_t at = 0;
};

// The test map of the atlas tests: an own map header followed by "FAKE" and a payload of
// languages and titles (tools/mapwriter buildFakeMap). Its registry entry comes before
// every other, so the atlas opens its component maps as FakeMaps.
class FakeMap : public NeutralMap {
public:
    static constexpr uint32_t payloadAt = 496;

    explicit FakeMap(const MapLocation& location)
        : NeutralMap(location)
    {
        openings().fetch_add(1);
    }

    // The contents by data stamp; cleared with clearContents.
    static void setContent(uint32_t stamp, const FakeMapContent& content);
    static void clearContents();
    const FakeMapContent& content() const { return m_content; }
    ~FakeMap() override { alive().fetch_sub(1); }

    // Maps opened since the count was last reset, and maps alive.
    static std::atomic<int32_t>& openings();
    static std::atomic<int32_t>& alive();

    bool open(uint32_t mask) override;
    bool loadSections(uint32_t mask) override;

    // The objects in the radius box of the point whose type is in the set.
    ObjectHitList* findObjectsNear(uint8_t, bool, int32_t x, int32_t y, float radiusMetres,
        const ObjectTypeSet& types, const char16_t*, Progress*) override;
    // A list of references to the objects of the record's types whose names match its
    // pattern at a word start; null when none match.
    MapQuery* createQuery(const QueryRecord& record) override;
    // Fills the reference with the name of the object its locator names.
    void resolveObject(MapObjectRef& ref) override;
    // findObjectsNear calls of every FakeMap.
    static std::atomic<int32_t>& calls();
    void setLanguage(uint16_t language) override;
    void describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds) override;
    void languages(os::Vector<uint16_t>& out) override;
    void dataDate(uint16_t& year, uint8_t& month, uint8_t& day) override;
    uint32_t dataStamp() override { return m_stamp; }

    // Records one point of its own type (the stamp's low half) at its centre; the flags
    // carry the painter's state: 1 reduced areas, 2 clip polygons set, 4 background mode.
    void drawPass(MapPainter& painter, OnlineDataLayer* layer, uint32_t) override;
    // The coverage slots.
    bool drawsAsOnePass() override { return !m_content.coverageObjects.empty(); }
    bool drawBackground(MapPainter& painter, const CoverageRaster& raster, uint32_t colour) override;
    void backgroundPolygons(MapPainter&, gfx::Rect& bounds, PointBufferList& polygons) override;
    bool hasRoadExtraBlock() override { return !m_content.coveragePolygons.empty(); }
    void walkRoadExtraBlock(MapPainter& painter, const CoverageRaster& raster, uint32_t colour) override;
    void roadGraphBounds(gfx::Rect& bounds, PointBufferList& polygons) override;
    bool skipsSecondDrawing() override { return m_content.backgroundFree; }
    bool hasSpatialTree() override { return m_content.countsDrawTime; }
    bool isRoutable() override { return m_content.routable; }
    bool useSecondaryGraph(bool secondary) override;
    bool usesSecondaryGraph() override { return m_secondary; }
    uint32_t roadCoordinateBits() override { return m_content.roadBits; }

    // Road graph, from the content; what the atlas asked is kept.
    bool findNearestNamedRoad(uint32_t& height, const gfx::Point&, const MapPainterView&, uint32_t, RoadMatch& match,
        os::String* name) override;
    bool findNearestRoadElement(const gfx::Point&, const TrafficOptions*, RoadMatch& match, FoundObject*) override;
    bool findNearestRoad2D(const gfx::Point&, float, RoadCandidateList& candidates) override;
    uint32_t roadElementLinks(uint32_t, uint32_t node, RoadNodeHeader* header, RoadLink* links,
        const TrafficOptions*) override;
    bool loadRoadElement(uint32_t id, RoadElement& element, uint32_t) override;
    void linkPairInfo(uint32_t first, uint32_t second, uint8_t& a, uint8_t& b) override;
    RouteObject* calculateRoute(const route::RoadPosition* start, const route::RoadPosition* destination,
        const TrafficOptions*, OnlineDataLayer*, os::Progress*) override;
    bool locateOnRoad(const route::RoadPosition& point, uint32_t, uint32_t, const TrafficOptions&, LocatedPoint& located,
        uint32_t) override;
    void roadNodePoint(uint32_t node, gfx::Point& point) override;
    uint32_t appendLayerValue(uint32_t value) override;
    void resetRouteOptions() override { ++resets; }
    void visitRoadElement(uint32_t node, RoadElementVisitor&) override { visitedNode = node; }
    uint8_t roadRecordValue(uint32_t link) override { return uint8_t(link + 1); }
    bool findTransition(const RouteSearchNode* arrival, const RoadLink& outgoing, const RoadTransition*,
        uint32_t count) override;
    // The copy, read back as the map's road-graph section.
    os::InputStream* roadGraphSource() override;
    bool writeRoutingData(os::OutputStream& out) override;

    int32_t roadQueries = 0;
    bool secondaryDuringQuery = false;
    uint32_t hintSeen = 0xFFFFFFFE;
    std::pair<uint32_t, uint32_t> pairAsked{0, 0};
    std::vector<uint32_t> locatedCandidates;
    // The object ids of each start and destination calculateRoute was given.
    std::vector<std::vector<uint32_t>> routeAsked;
    std::vector<uint32_t> announcedBorderNodes;
    int32_t resets = 0;
    std::vector<uint32_t> turnAsked;
    uint32_t visitedNode = 0xFFFFFFFE;

    // Border nodes and road links of the graph mode selected last.
    uint32_t nextBorderNode(uint32_t nodeId, gfx::Point& point) override;
    uint32_t maxNodeLinks() override;

    uint32_t openedMask = 0;
    uint32_t loadedMask = 0;
    int32_t languageCalls = 0;
    int32_t nearCalls = 0;
    int32_t queryCalls = 0;

    // Routes and detail drawing: the part the stream holds; each drawDetails call is kept
    // with the map's stamp, the layer's state of element 0 and whether clip polygons were
    // set.
    RouteObject* readRoute(os::InputStream& stream) override;
    struct DetailDraw {
        uint32_t stamp = 0;
        uint32_t layerState = 0xFFFFFFFF;
        bool clipped = false;
    };
    static std::vector<DetailDraw>& detailDraws();
    void drawDetails(MapPainter& painter, OnlineDataLayer* layer) override;

private:
    static std::map<uint32_t, FakeMapContent>& contents();
    static std::mutex& contentMutex();
    static void appendPolygons(const std::vector<std::vector<gfx::Point>>& from, gfx::Rect& bounds,
        PointBufferList& polygons);

public:
    // Address sources of the atlas indexer.
    // Takes the content without opening a file.
    void useContent(const FakeMapContent& content) { m_content = content; }
    AddressSource* addressSource(uint32_t level) override;
    uint32_t* recordTypeScheme(uint32_t& out, AddressItem& item) override;
    bool coverageOrigin(gfx::Point& origin, uint8_t& bits) override;
    // Offered to the atlas indexer when it has address items or a section of its own.
    bool hasAddressDetails() override;
    // The house numbers of the street at the item's data position that start with the
    // pattern, as items below the street; the cursor over indexCells.
    bool searchNearRecord(AddressItem& street, const CharPattern& pattern, SearchResultInfo&, AddressItem&,
        SearchResultList& exact, SearchResultList&) override;
    // The names of the address item of the same name, ignoring case.
    void loadObjectDetails(AddressItem& item, uint32_t) override;
    IndexCursor* createIndexCursor(const QueryRecord& record, uint32_t, bool flag) override;
    uint32_t houseSearches = 0;

public:
    // Format-19 component maps: each drawPass keeps the stamp and the state the layer it got
    // gives element 0 (0xFFFFFFFF: no layer); each call with extra data keeps what it was
    // asked and the window's first two bytes ("-" without a window). findByName adds the
    // linked item to the first list, hasChildrenWith answers childrenWith.
    struct ExtraCall {
        std::string operation;
        uint32_t stamp = 0;
        uint32_t region = 0;
        uint32_t reference = 0;
        std::string extra;
    };
    static std::vector<std::pair<uint32_t, uint32_t>>& passLayers();
    static std::vector<ExtraCall>& extraCalls();
    static uint32_t layerStateOf(OnlineDataLayer* layer);
    static std::string extraText(os::InputStream* extra);
    void resolveObjectWith(MapObjectRef& ref, os::InputStream* extra) override;
    bool hasChildrenWith(AddressItem& item, uint32_t, os::InputStream* extra) override;
    void findByName(AddressItem& item, NameMatcher&, uint32_t, SearchResultList& exact, SearchResultList&,
        os::InputStream* extra) override;
    static inline bool childrenWith = false;

    int32_t routeCostToNode(int32_t fromNode, const LocatedElements&, int32_t toNode, const LocatedElements&,
        const TrafficOptions&, RouteNodeFilter* filter) override;
    struct CostQuestion {
        int32_t from;
        int32_t to;
        bool filtered;
        friend bool operator==(const CostQuestion&, const CostQuestion&) = default;
    };
    std::vector<CostQuestion> costAsked;

private:
    FakeMapContent m_content;
    uint32_t m_stamp = 0;
    uint16_t m_year = 0;
    uint8_t m_month = 0;
    uint8_t m_day = 0;
    bool m_secondary = false;
    std::vector<uint16_t> m_languages;
    LanguageTextList m_titles;
};

// "GQTM" at 0 and "FAKE" at 496.
class FakeMapDetector : public MapFormatDetector {
public:
    bool probe(os::InputStream* stream) override;
};

Map* createFakeMap(const MapLocation& location);

// The test entry, at the head of the registry.
void registerFakeMapFormat(MapFormatRegistry& registry);
