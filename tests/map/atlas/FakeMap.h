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
#include "map/common/CharPattern.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "map/search/AddressItem.h"
#include "map/tree/TreeMap.h"
#include "os/core/ByteOrder.h"
#include "os/io/InputStream.h"
#include "support/NeutralMap.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <string>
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

    // Border nodes and road links: per graph mode (0, 1) the border nodes in the order
    // nextBorderNode hands them out, each with its point and its number of road links.
    struct BorderNodeEntry {
        uint32_t id = 0;
        gfx::Point point;
        uint32_t linkCount = 0;
    };
    std::vector<BorderNodeEntry> borderNodes[2];

    // Address items per level (0 countries, 1 and 2 areas, 3 settlements): each with its
    // parent's object id (ignored at level 0) and its data position in the map.
    struct AddressEntry {
        uint32_t parent = 0;
        AddressObjectRecord record;
        uint32_t position = 0;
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
};

// The address items of one level of a FakeMap.
class FakeAddressSource : public AddressSource {
public:
    FakeAddressSource(const std::vector<FakeMapContent::AddressEntry>& entries, bool top, uint32_t ownSection)
        : m_entries(entries)
        , m_ownSection(ownSection)
    {
        if (top)
            selectAll();
    }
    void selectParent(const AddressObjectRecord& parent) override
    {
        m_selected.clear();
        for (const FakeMapContent::AddressEntry& e : m_entries) {
            if (e.parent == parent.objectId)
                m_selected.push_back(&e);
        }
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
    uint32_t itemPosition(const AddressObjectRecord& item) override
    {
        for (const FakeMapContent::AddressEntry& e : m_entries) {
            if (e.record.objectId == item.objectId)
                return e.position;
        }
        return 0;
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
    void drawPass(MapPainter& painter, OnlineDataLayer*, uint32_t) override
    {
        const gfx::Point centre{rect().centerX(), rect().centerY()};
        const uint32_t flags = (painter.reducedAreas ? 1u : 0u) | (painter.clipPolygons ? 2u : 0u) |
                               (painter.backgroundMode ? 4u : 0u);
        painter.addPoint(uint16_t(m_stamp), centre, nullptr, nullptr, 0, this, flags);
    }
    // The coverage slots.
    bool drawsAsOnePass() override { return !m_content.coverageObjects.empty(); }
    bool drawBackground(MapPainter& painter, uint32_t colour) override
    {
        for (const auto& polygon : m_content.coverageObjects)
            painter.fillAreaPolygon(polygon.data(), uint32_t(polygon.size()), colour, 0);
        return !m_content.coverageObjects.empty();
    }
    void backgroundPolygons(MapPainter&, gfx::Rect& bounds, PointBufferList& polygons) override
    {
        appendPolygons(m_content.coverageObjects, bounds, polygons);
    }
    bool hasRoadExtraBlock() override { return !m_content.coveragePolygons.empty(); }
    void walkRoadExtraBlock(MapPainter& painter, uint32_t colour) override
    {
        for (const auto& polygon : m_content.coveragePolygons)
            painter.fillAreaPolygon(polygon.data(), uint32_t(polygon.size()), colour, 0);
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
    uint32_t roadCoordinateBits() override { return 0; }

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
    uint32_t roadElementLinks(uint32_t, uint32_t nodeId, RoadNodeHeader*, RoadLink*, const TrafficOptions*) override
    {
        for (const auto& node : m_content.borderNodes[m_secondary ? 1 : 0])
            if (node.id == nodeId)
                return std::min(node.linkCount, maxNodeLinks());
        return 0;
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
