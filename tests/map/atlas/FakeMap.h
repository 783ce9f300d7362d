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
            uint8_t flags = AddressObjectRecord::flagIndexable)
        {
            AddressEntry e;
            e.parent = parent;
            e.record.objectId = id;
            e.record.name = os::String(name);
            e.record.names.push_back({1033, e.record.name});
            e.record.flags = flags;
            e.record.area = area;
            e.record.point = {(area.minX + area.maxX) / 2, (area.minY + area.maxY) / 2};
            e.record.kind = kind;
            e.position = position;
            return e;
        }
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
    void selectParent(const AddressObjectRecord& parent) override
    {
        m_selected.clear();
        const auto found = m_children.find(parent.objectId);
        if (found != m_children.end())
            m_selected = found->second;
    }
    uint32_t count(uint32_t) override { return uint32_t(m_selected.size()); }
    bool item(uint32_t index, AddressObjectRecord& out, uint32_t) override
    {
        if (index >= m_selected.size())
            return false;
        out = m_selected[index]->record;
        return true;
    }
    bool ownIndex(uint32_t& value, uint32_t& position) override
    {
        value = 0;
        position = m_ownSection;
        return m_ownSection != 0;
    }
    // The position of the first entry with the id.
    uint32_t itemPosition(const AddressObjectRecord& item) override
    {
        const auto found = m_positions.find(item.objectId);
        return found != m_positions.end() ? found->second : 0;
    }

private:
    void selectAll()
    {
        for (const FakeMapContent::AddressEntry& e : m_entries)
            m_selected.push_back(&e);
    }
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
    static FakeRoutePart* through(const std::vector<Point>& points)
    {
        auto* own = new OwnRoadRoute;
        for (size_t i = points.size(); i-- > 0;) {
            RouteItemRoad road;
            road.x = points[i].x;
            road.y = points[i].y;
            road.link = points[i].element;
            road.cost = 160;
            own->addPoint(road, 0);
        }
        own->finalise();
        own->setRoadReference(1);
        return new FakeRoutePart(own);
    }
    // Null when the count does not fit the bytes left or the stream ends early.
    static FakeRoutePart* read(os::InputStream& in)
    {
        uint8_t word[4];
        if (!os::readFully(in, word, 4))
            return nullptr;
        const uint32_t n = os::loadU32(word);
        const uint64_t at = in.position();
        if (at > in.size() || uint64_t(n) * pointBytes > in.size() - at)
            return nullptr;
        std::vector<Point> points(n);
        for (Point& p : points) {
            uint8_t record[pointBytes];
            if (!os::readFully(in, record, pointBytes))
                return nullptr;
            p = {int32_t(os::loadU32(record)), int32_t(os::loadU32(record + 4)), os::loadU32(record + 8)};
        }
        return through(points);
    }
    OwnRoadRoute& own() const { return *m_own; }

    route::IteratorPtr<route::RoutePoint> manoeuvreArrows(const MapPainterView& view) override
    {
        return m_own->manoeuvreArrows(view);
    }
    route::IteratorPtr<route::RoutePoint> manoeuvres(uint32_t first) override { return m_own->manoeuvres(first); }
    route::IteratorPtr<route::RoutePoint> points(uint32_t first) override { return m_own->points(first); }
    route::IteratorPtr<route::RoadObjects> roadObjectsFrom(uint32_t skip) override
    {
        return route::IteratorPtr<route::RoadObjects>(new route::ListIterator<route::RoadObjects>(objects(), skip));
    }
    route::IteratorPtr<route::RoadObjects> roadObjects() override
    {
        std::vector<route::RoadObjects> list = objects();
        std::reverse(list.begin(), list.end());
        return route::IteratorPtr<route::RoadObjects>(new route::ListIterator<route::RoadObjects>(list));
    }
    gfx::Rect bounds() override { return m_own->bounds(); }
    float length() override { return m_own->length(); }
    int32_t attributeTotal() override { return m_own->attributeTotal(); }
    int32_t contextTotal(OnlineDataLayer* traffic, float speed) override
    {
        ++timeCalls;
        layersSeen.push_back(traffic);
        if (timeFailures > 0) {
            --timeFailures;
            return -1;
        }
        return m_own->contextTotal(traffic, speed);
    }
    int32_t argumentTotal(OnlineDataLayer* traffic) override { return m_own->argumentTotal(traffic); }
    void notifyLegs(uint32_t argument) override { m_own->notifyLegs(argument); }
    bool isCalculated() const override { return m_own->isCalculated(); }
    bool containsObject(uint32_t id) const override { return m_own->containsObject(id); }
    uint32_t buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
        route::RouteLines& lines, OnlineDataLayer* traffic) override
    {
        return m_own->buildLines(view, first, last, lines, traffic);
    }
    // Appends one section of the part's length with the layer's state of its first element.
    uint32_t jamSections(uint32_t, std::vector<route::JamSection>& sections, OnlineDataLayer* traffic) override
    {
        route::JamSection section;
        section.length = uint32_t(m_own->length());
        if (traffic && m_own->pointCount() > m_own->startIndex()) {
            uint32_t level = 3;
            uint32_t a = 0;
            uint32_t b = 0;
            const uint32_t first = m_own->pointAt(m_own->startIndex()).objectId;
            section.trafficClass = int8_t(traffic->elementState(first, level, a, b));
        }
        sections.push_back(section);
        return section.length;
    }
    bool cut(uint32_t count, uint32_t& removed, route::RoutePoint* last) override
    {
        return m_own->cut(count, removed, last);
    }
    route::RouteLeg* clone() const override { return new FakeRoutePart(m_own->copy()); }
    void write(os::OutputStream& out) const override
    {
        std::vector<uint8_t> bytes;
        auto put = [&bytes](uint32_t v) {
            for (uint32_t i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(v >> (8 * i)));
        };
        put(m_own->pointCount() - m_own->startIndex());
        for (uint32_t i = m_own->startIndex(); i < m_own->pointCount(); ++i) {
            const route::RoutePoint& p = m_own->pointAt(i);
            put(uint32_t(p.position.x));
            put(uint32_t(p.position.y));
            put(p.objectId);
        }
        os::writeAll(out, bytes.data(), uint32_t(bytes.size()));
    }

    int32_t timeFailures = 0;
    int32_t timeCalls = 0;
    std::vector<OnlineDataLayer*> layersSeen;

private:
    // Per point not yet passed: its element and the elements before and after it.
    std::vector<route::RoadObjects> objects() const
    {
        std::vector<route::RoadObjects> list;
        for (uint32_t i = m_own->startIndex(); i < m_own->pointCount(); ++i) {
            route::RoadObjects o;
            o.ids[0] = m_own->pointAt(i).objectId;
            o.ids[1] = i > 0 ? m_own->pointAt(i - 1).objectId : 0xFFFFFFFF;
            o.ids[2] = i + 1 < m_own->pointCount() ? m_own->pointAt(i + 1).objectId : 0xFFFFFFFF;
            list.push_back(o);
        }
        return list;
    }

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
    bool item(uint32_t index, FoundObject& out, uint32_t) override
    {
        if (index >= m_objects.size())
            return false;
        const FakeObject& o = m_objects[index];
        out.objectId = o.id;
        out.type = o.type;
        out.kind = uint8_t(o.kind);
        out.labelPoint = o.point;
        out.name = os::String(o.name.data(), uint32_t(o.name.size()));
        // Its own readers leave the word 0; the atlas's list must name the map.
        out.locator = 0;
        return true;
    }
    void setReferencePoint(const gfx::Point& point) override { reference = point; }
    uint32_t itemPoints(const FoundObject& item, gfx::Point* points, uint32_t max) override
    {
        for (const FakeObject& o : m_objects) {
            if (o.id == item.objectId && max > 0) {
                points[0] = o.point;
                return 1;
            }
        }
        return 0;
    }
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
    bool next() override
    {
        if (at + 1 >= int32_t(cells.size()))
            return false;
        ++at;
        return true;
    }
    MapQuery* createQuery() override { return nullptr; }
    gfx::Rect cellRect() const override { return hasCurrent() ? cells[size_t(at)] : gfx::Rect{}; }
    bool first() override
    {
        at = cells.empty() ? -1 : 0;
        return at == 0;
    }
    void reset() override { first(); }
    bool seek(const uint32_t* path, uint32_t depth) override
    {
        if (depth == 0 || path[0] >= cells.size())
            return false;
        at = int32_t(path[0]);
        return true;
    }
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
    static void setContent(uint32_t stamp, const FakeMapContent& content)
    {
        std::lock_guard<std::mutex> hold(contentMutex());
        contents()[stamp] = content;
    }
    static void clearContents()
    {
        std::lock_guard<std::mutex> hold(contentMutex());
        contents().clear();
    }
    const FakeMapContent& content() const { return m_content; }
    ~FakeMap() override { alive().fetch_sub(1); }

    // Maps opened since the count was last reset, and maps alive.
    static std::atomic<int32_t>& openings()
    {
        static std::atomic<int32_t> count{0};
        return count;
    }
    static std::atomic<int32_t>& alive()
    {
        static std::atomic<int32_t> count{0};
        return count;
    }

    bool open(uint32_t mask) override
    {
        alive().fetch_add(1);
        openedMask = mask;
        os::InputStream* in = stream();
        if (!in)
            return false;
        const uint64_t size = in->size();
        if (size < payloadAt + 8 || size > (1u << 20))
            return false;
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        in->seek(0, os::seekStart);
        if (!os::readFully(*in, bytes.data(), uint32_t(size)))
            return false;
        m_stamp = os::loadU32(&bytes[12]);
        {
            std::lock_guard<std::mutex> hold(contentMutex());
            auto found = contents().find(m_stamp);
            if (found != contents().end())
                m_content = found->second;
        }
        setRect(gfx::Rect{int32_t(os::loadU32(&bytes[20])) >> 1, int32_t(os::loadU32(&bytes[24])) >> 1,
            int32_t(os::loadU32(&bytes[28])) >> 1, int32_t(os::loadU32(&bytes[32])) >> 1});
        m_year = os::loadU16(&bytes[40]);
        m_month = bytes[42];
        m_day = bytes[43];
        size_t at = payloadAt + 4;
        auto u16 = [&](uint32_t& out) {
            if (at + 2 > bytes.size())
                return false;
            out = os::loadU16(&bytes[at]);
            at += 2;
            return true;
        };
        uint32_t n = 0;
        if (!u16(n))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t l = 0;
            if (!u16(l))
                return false;
            m_languages.push_back(uint16_t(l));
        }
        if (!u16(n))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t l = 0;
            uint32_t length = 0;
            if (!u16(l) || !u16(length))
                return false;
            LanguageText title;
            title.language = uint16_t(l);
            for (uint32_t c = 0; c < length; ++c) {
                uint32_t unit = 0;
                if (!u16(unit))
                    return false;
                title.text.append(char16_t(unit));
            }
            m_titles.push_back(title);
        }
        return true;
    }
    bool loadSections(uint32_t mask) override
    {
        loadedMask = mask;
        return true;
    }

    // The objects in the radius box of the point whose type is in the set.
    ObjectHitList* findObjectsNear(uint8_t, bool, int32_t x, int32_t y, float radiusMetres,
        const ObjectTypeSet& types, const char16_t*, Progress*) override
    {
        calls().fetch_add(1);
        ++nearCalls;
        const gfx::Rect box = MapMetrics::rectAroundPoint(gfx::Point{x, y}, radiusMetres);
        std::vector<FakeObject> found;
        for (const FakeObject& o : m_content.objects) {
            if (o.point.x >= box.minX && o.point.x <= box.maxX && o.point.y >= box.minY && o.point.y <= box.maxY &&
                types.contains(o.kind, o.type))
                found.push_back(o);
        }
        return found.empty() ? nullptr : new FakeHitList(std::move(found), m_content);
    }
    // A list of references to the objects of the record's types whose names match its
    // pattern at a word start; null when none match.
    MapQuery* createQuery(const QueryRecord& record) override
    {
        ++queryCalls;
        if (m_content.needsSections && (m_content.sectionsNeverLoad || (loadedMask & 120) != 120)) {
            record.strategy = 2;
            return nullptr;
        }
        record.strategy = m_content.queryStatus;
        auto* list = new RefListCursor(record.anchor);
        for (const FakeObject& o : m_content.objects) {
            if (record.types && !record.types->contains(o.kind, o.type))
                continue;
            uint32_t at = 0;
            if (record.namePattern && !record.namePattern->isEmpty() &&
                !record.namePattern->find(os::String(o.name.data(), uint32_t(o.name.size())), at, true))
                continue;
            MapObjectRef* ref = MapObjectRefPool::instance().acquire();
            ref->objectId = record.objectIdWord;
            ref->locator = o.id;
            ref->locatorB = o.kind;
            ref->locatorC = o.type;
            ref->position = o.point;
            ref->anchor = record.anchor;
            list->append(ref);
        }
        if (list->size() == 0) {
            delete list;
            return nullptr;
        }
        return list;
    }
    // Fills the reference with the name of the object its locator names.
    void resolveObject(MapObjectRef& ref) override
    {
        for (const FakeObject& o : m_content.objects) {
            if (o.id != ref.locator)
                continue;
            FoundObject record;
            record.objectId = o.id;
            record.name = os::String(o.name.data(), uint32_t(o.name.size()));
            ref.setInfo(record);
            return;
        }
    }
    // findObjectsNear calls of every FakeMap.
    static std::atomic<int32_t>& calls()
    {
        static std::atomic<int32_t> count{0};
        return count;
    }
    void setLanguage(uint16_t language) override
    {
        Map::setLanguage(language);
        ++languageCalls;
    }
    void describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds) override
    {
        titles = m_titles;
        seconds.resize(0);
        thirds.resize(0);
    }
    void languages(os::Vector<uint16_t>& out) override
    {
        out.resize(0);
        for (uint16_t l : m_languages)
            out.push_back(l);
    }
    void dataDate(uint16_t& year, uint8_t& month, uint8_t& day) override
    {
        year = m_year;
        month = m_month;
        day = m_day;
    }
    uint32_t dataStamp() override { return m_stamp; }

    // Records one point of its own type (the stamp's low half) at its centre; the flags
    // carry the painter's state: 1 reduced areas, 2 clip polygons set, 4 background mode.
    void drawPass(MapPainter& painter, OnlineDataLayer* layer, uint32_t) override
    {
        const gfx::Point centre{rect().centerX(), rect().centerY()};
        const uint32_t flags = (painter.reducedAreas() ? 1u : 0u) | (painter.clipPolygons() ? 2u : 0u) |
                               (painter.backgroundMode() ? 4u : 0u);
        painter.addPoint(uint16_t(m_stamp), centre, nullptr, nullptr, 0, this, flags);
        passLayers().push_back({m_stamp, layerStateOf(layer)});
    }
    // The coverage slots.
    bool drawsAsOnePass() override { return !m_content.coverageObjects.empty(); }
    bool drawBackground(MapPainter& painter, const CoverageRaster& raster, uint32_t colour) override
    {
        for (const auto& polygon : m_content.coverageObjects)
            painter.fillAreaPolygon(raster, polygon.data(), uint32_t(polygon.size()), colour, 0);
        return !m_content.coverageObjects.empty();
    }
    void backgroundPolygons(MapPainter&, gfx::Rect& bounds, PointBufferList& polygons) override
    {
        appendPolygons(m_content.coverageObjects, bounds, polygons);
    }
    bool hasRoadExtraBlock() override { return !m_content.coveragePolygons.empty(); }
    void walkRoadExtraBlock(MapPainter& painter, const CoverageRaster& raster, uint32_t colour) override
    {
        for (const auto& polygon : m_content.coveragePolygons)
            painter.fillAreaPolygon(raster, polygon.data(), uint32_t(polygon.size()), colour, 0);
    }
    void roadGraphBounds(gfx::Rect& bounds, PointBufferList& polygons) override
    {
        appendPolygons(m_content.coveragePolygons, bounds, polygons);
    }
    bool skipsSecondDrawing() override { return m_content.backgroundFree; }
    bool hasSpatialTree() override { return m_content.countsDrawTime; }
    bool isRoutable() override { return m_content.routable; }
    bool useSecondaryGraph(bool secondary) override
    {
        m_secondary = secondary;
        return true;
    }
    bool usesSecondaryGraph() override { return m_secondary; }
    uint32_t roadCoordinateBits() override { return m_content.roadBits; }

    // Road graph, from the content; what the atlas asked is kept.
    bool findNearestNamedRoad(uint32_t& height, const gfx::Point&, const MapPainterView&, uint32_t, RoadMatch& match,
        os::String* name) override
    {
        ++roadQueries;
        secondaryDuringQuery = m_secondary;
        if (m_content.nearestRoad.link == 0xFFFFFFFF)
            return false;
        match = m_content.nearestRoad;
        height = m_content.nearestHeight;
        if (name)
            *name = os::String(m_content.nearestName.data(), uint32_t(m_content.nearestName.size()));
        return true;
    }
    bool findNearestRoadElement(const gfx::Point&, const TrafficOptions*, RoadMatch& match, FoundObject*) override
    {
        ++roadQueries;
        secondaryDuringQuery = m_secondary;
        hintSeen = match.hint ? match.hint->link : 0xFFFFFFFE;
        if (m_content.nearestRoad.link == 0xFFFFFFFF)
            return false;
        const RoadMatch::Hint* hint = match.hint;
        match = m_content.nearestRoad;
        match.hint = hint;
        return true;
    }
    bool findNearestRoad2D(const gfx::Point&, float, RoadCandidateList& candidates) override
    {
        ++roadQueries;
        for (const RoadCandidate& c : m_content.roadCandidates)
            candidates.push_back(c);
        return !m_content.roadCandidates.empty();
    }
    uint32_t roadElementLinks(uint32_t, uint32_t node, RoadNodeHeader* header, RoadLink* links,
        const TrafficOptions*) override
    {
        if (header) {
            header->border = 0;
            header->transitionSet = -1;
        }
        const auto found = m_content.nodeLinks.find(node);
        if (found != m_content.nodeLinks.end()) {
            if (links)
                std::copy(found->second.begin(), found->second.end(), links);
            return uint32_t(found->second.size());
        }
        // A border node answers its number of links of the selected graph mode.
        for (const auto& border : m_content.borderNodes[m_secondary ? 1 : 0])
            if (border.id == node)
                return std::min(border.linkCount, maxNodeLinks());
        return 0;
    }
    bool loadRoadElement(uint32_t id, RoadElement& element, uint32_t) override
    {
        const auto found = m_content.elementNodes.find(id);
        if (found == m_content.elementNodes.end())
            return false;
        element.sourceNode = found->second.first;
        element.targetNode = found->second.second;
        return true;
    }
    void linkPairInfo(uint32_t first, uint32_t second, uint8_t& a, uint8_t& b) override
    {
        pairAsked = {first, second};
        a = m_content.pairA;
        b = m_content.pairB;
    }
    RouteObject* calculateRoute(const route::RoadPosition* start, const route::RoadPosition* destination,
        const TrafficOptions*, OnlineDataLayer*, os::Progress*) override
    {
        routeAsked.push_back(start->objectIds);
        routeAsked.push_back(destination->objectIds);
        if (m_content.routeThrough.empty())
            return nullptr;
        std::vector<FakeRoutePart::Point> points;
        for (const gfx::Point& p : m_content.routeThrough)
            points.push_back({p.x, p.y, uint32_t(points.size())});
        return FakeRoutePart::through(points);
    }
    bool locateOnRoad(const route::RoadPosition& point, uint32_t, uint32_t, const TrafficOptions&, LocatedPoint& located,
        uint32_t) override
    {
        locatedCandidates.assign(point.objectIds.begin(), point.objectIds.end());
        for (const RoadLink& link : m_content.locatedLinks) {
            PartialLink part;
            part.link = link;
            located.links.push_back(std::move(part));
        }
        return !m_content.locatedLinks.empty();
    }
    void roadNodePoint(uint32_t node, gfx::Point& point) override
    {
        const auto found = m_content.nodePoints.find(node);
        if (found != m_content.nodePoints.end())
            point = found->second;
    }
    uint32_t appendLayerValue(uint32_t value) override
    {
        announcedBorderNodes.push_back(value);
        return uint32_t(announcedBorderNodes.size());
    }
    void resetRouteOptions() override { ++resets; }
    void visitRoadElement(uint32_t node, RoadElementVisitor&) override { visitedNode = node; }
    uint8_t roadRecordValue(uint32_t link) override { return uint8_t(link + 1); }
    bool findTransition(const RouteSearchNode* arrival, const RoadLink& outgoing, const RoadTransition*,
        uint32_t count) override
    {
        turnAsked = {arrival ? arrival->node : 0xFFFFFFFE, arrival ? arrival->link : 0xFFFFFFFE, outgoing.source,
            outgoing.target, outgoing.index, count};
        return m_content.turnForbidden;
    }
    // The copy, read back as the map's road-graph section.
    os::InputStream* roadGraphSource() override
    {
        const std::vector<uint8_t>& copy = m_content.roadGraphCopy;
        return copy.empty() ? nullptr : new os::MemoryInputStream(copy.data(), uint32_t(copy.size()));
    }
    bool writeRoutingData(os::OutputStream& out) override
    {
        const std::vector<uint8_t>& copy = m_content.roadGraphCopy;
        return !copy.empty() && out.write(copy.data(), uint32_t(copy.size())) == copy.size();
    }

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
    uint32_t nextBorderNode(uint32_t nodeId, gfx::Point& point) override
    {
        const auto& nodes = m_content.borderNodes[m_secondary ? 1 : 0];
        size_t next = 0;
        if (nodeId != 0xFFFFFFFF) {
            while (next < nodes.size() && nodes[next].id != nodeId)
                ++next;
            ++next;
        }
        if (next >= nodes.size())
            return 0xFFFFFFFF;
        point = nodes[next].point;
        return nodes[next].id;
    }
    uint32_t maxNodeLinks() override
    {
        uint32_t most = 0;
        for (const auto& nodes : m_content.borderNodes)
            for (const auto& node : nodes)
                most = std::max(most, node.linkCount);
        return most;
    }

    uint32_t openedMask = 0;
    uint32_t loadedMask = 0;
    int32_t languageCalls = 0;
    int32_t nearCalls = 0;
    int32_t queryCalls = 0;

    // Routes and detail drawing: the part the stream holds; each drawDetails call is kept
    // with the map's stamp, the layer's state of element 0 and whether clip polygons were
    // set.
    RouteObject* readRoute(os::InputStream& stream) override
    {
        return m_content.givesNoRoute ? nullptr : FakeRoutePart::read(stream);
    }
    struct DetailDraw {
        uint32_t stamp = 0;
        uint32_t layerState = 0xFFFFFFFF;
        bool clipped = false;
    };
    static std::vector<DetailDraw>& detailDraws()
    {
        static std::vector<DetailDraw> draws;
        return draws;
    }
    void drawDetails(MapPainter& painter, OnlineDataLayer* layer) override
    {
        uint32_t level = 3;
        uint32_t a = 0;
        uint32_t b = 0;
        const uint32_t state = layer ? layer->elementState(0, level, a, b) : 0xFFFFFFFF;
        detailDraws().push_back({m_stamp, state, painter.clipPolygons() != nullptr});
    }

private:
    static std::map<uint32_t, FakeMapContent>& contents()
    {
        static std::map<uint32_t, FakeMapContent> table;
        return table;
    }
    static std::mutex& contentMutex()
    {
        static std::mutex m;
        return m;
    }
    static void appendPolygons(const std::vector<std::vector<gfx::Point>>& from, gfx::Rect& bounds,
        PointBufferList& polygons)
    {
        bounds = emptyMapRect();
        for (const auto& polygon : from) {
            PointBuffer buffer;
            buffer.append(polygon.data(), uint32_t(polygon.size()));
            polygons.push_back(std::move(buffer));
            bounds.extendByPoints(polygon.data(), int32_t(polygon.size()));
        }
    }

public:
    // Address sources of the atlas indexer.
    // Takes the content without opening a file.
    void useContent(const FakeMapContent& content) { m_content = content; }
    AddressSource* addressSource(uint32_t level) override
    {
        if (level > 3 || (m_content.addressItems[level].empty() && m_content.ownAddressSection == 0))
            return nullptr;
        return new FakeAddressSource(m_content.addressItems[level], level == 0, m_content.ownAddressSection);
    }
    uint32_t* recordTypeScheme(uint32_t& out, AddressItem& item) override
    {
        auto found = m_content.addressSchemes.find(item.entry);
        out = found == m_content.addressSchemes.end() ? AddressItem::noCode : found->second;
        return &out;
    }
    bool coverageOrigin(gfx::Point& origin, uint8_t& bits) override
    {
        origin = m_content.coverageOrigin;
        bits = m_content.coverageBits;
        return m_content.hasCoverageOrigin;
    }
    // Offered to the atlas indexer when it has address items or a section of its own.
    bool hasAddressDetails() override
    {
        if (m_content.ownAddressSection != 0)
            return true;
        for (const auto& level : m_content.addressItems)
            if (!level.empty())
                return true;
        return false;
    }
    // The house numbers of the street at the item's data position that start with the
    // pattern, as items below the street; the cursor over indexCells.
    bool searchNearRecord(AddressItem& street, const CharPattern& pattern, SearchResultInfo&, AddressItem&,
        SearchResultList& exact, SearchResultList&) override
    {
        ++houseSearches;
        const auto found = m_content.houseNumbers.find(street.houseIndexOffset);
        if (found == m_content.houseNumbers.end())
            return false;
        bool any = false;
        for (uint32_t i = 0; i < found->second.size(); ++i) {
            const os::String number(found->second[i].c_str(), uint32_t(found->second[i].size()));
            if (!pattern.isEmpty() && !pattern.matchesPrefix(number, int32_t(pattern.length())))
                continue;
            AddressItem* item = AddressItem::create(&street, street.mapIndex, i, 0, nullptr, nullptr, 0xFFFF,
                street.code, 0, 5, 0);
            item->details().defaultName = number;
            exact.addItem(item);
            any = true;
        }
        return any;
    }
    // The names of the address item of the same name, ignoring case.
    void loadObjectDetails(AddressItem& item, uint32_t) override
    {
        os::String wanted = item.bestName();
        wanted.toLower();
        for (const std::vector<FakeMapContent::AddressEntry>& level : m_content.addressItems) {
            for (const FakeMapContent::AddressEntry& e : level) {
                os::String name = e.record.name;
                name.toLower();
                if (name != wanted)
                    continue;
                MultilingualName& details = item.details();
                details.defaultName = e.record.name;
                details.language = e.record.names.empty() ? 0xFFFF : e.record.names[0].first;
                for (const auto& [language, text] : e.record.names)
                    details.names.set(language, text);
                item.flags |= AddressItem::flagDetailsLoaded;
                return;
            }
        }
    }
    IndexCursor* createIndexCursor(const QueryRecord& record, uint32_t, bool flag) override
    {
        return new FakeIndexCursor(m_content.indexCells, record.objectIdWord, flag);
    }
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
    static std::vector<std::pair<uint32_t, uint32_t>>& passLayers()
    {
        static std::vector<std::pair<uint32_t, uint32_t>> layers;
        return layers;
    }
    static std::vector<ExtraCall>& extraCalls()
    {
        static std::vector<ExtraCall> calls;
        return calls;
    }
    static uint32_t layerStateOf(OnlineDataLayer* layer)
    {
        uint32_t level = 3;
        uint32_t a = 0;
        uint32_t b = 0;
        return layer ? layer->elementState(0, level, a, b) : 0xFFFFFFFF;
    }
    static std::string extraText(os::InputStream* extra)
    {
        if (!extra)
            return "-";
        std::string text;
        for (uint32_t i = 0; i < 2; ++i) {
            uint8_t byte = 0;
            if (extra->read(&byte, 1) != 1)
                break;
            text.push_back(char(byte));
        }
        return text;
    }
    void resolveObjectWith(MapObjectRef& ref, os::InputStream* extra) override
    {
        extraCalls().push_back({"resolve", m_stamp, 0, ref.locator, extraText(extra)});
        resolveObject(ref);
    }
    bool hasChildrenWith(AddressItem& item, uint32_t, os::InputStream* extra) override
    {
        extraCalls().push_back({"children", m_stamp, item.entry, item.houseIndexOffset, extraText(extra)});
        return childrenWith;
    }
    void findByName(AddressItem& item, NameMatcher&, uint32_t, SearchResultList& exact, SearchResultList&,
        os::InputStream* extra) override
    {
        extraCalls().push_back({"find", m_stamp, item.entry, item.houseIndexOffset, extraText(extra)});
        exact.addItem(&item);
    }
    static inline bool childrenWith = false;

    int32_t routeCostToNode(int32_t fromNode, const LocatedElements&, int32_t toNode, const LocatedElements&,
        const TrafficOptions&, RouteNodeFilter* filter) override
    {
        costAsked.push_back({fromNode, toNode, filter != nullptr});
        const auto found = m_content.localRouteCosts.find(fromNode == -2 ? toNode : fromNode);
        return found == m_content.localRouteCosts.end() ? -1 : found->second;
    }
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
    bool probe(os::InputStream* stream) override
    {
        if (!stream || stream->size() < FakeMap::payloadAt + 4)
            return false;
        uint8_t head[4] = {};
        uint8_t tag[4] = {};
        stream->seek(0, os::seekStart);
        if (!os::readFully(*stream, head, 4))
            return false;
        stream->seek(FakeMap::payloadAt, os::seekStart);
        if (!os::readFully(*stream, tag, 4))
            return false;
        return head[0] == 'G' && head[1] == 'Q' && head[2] == 'T' && head[3] == 'M' && tag[0] == 'F' &&
               tag[1] == 'A' && tag[2] == 'K' && tag[3] == 'E';
    }
};

inline Map* createFakeMap(const MapLocation& location)
{
    return new (std::nothrow) FakeMap(location);
}

// The test entry, at the head of the registry.
inline void registerFakeMapFormat(MapFormatRegistry& registry)
{
    registry.insert(0, new MapFormatEntry(u"Fake map", u"*.fake", u"fake", new FakeMapDetector, &createFakeMap));
}
