#pragma once

#include "map/Map.h"
#include "os/io/InputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Test doubles shared by the map tests.
namespace maptest {

// A stream source over bytes in memory. It records its own deletion and that of the
// streams it opened in a shared log.
struct Log {
    std::vector<std::string> events;
    int openStreams = 0;
};

class LoggedStream : public os::MemoryInputStream {
public:
    LoggedStream(const std::vector<uint8_t>& bytes, Log* log)
        : os::MemoryInputStream(bytes.data(), uint32_t(bytes.size()))
        , m_log(log)
    {
        if (m_log)
            ++m_log->openStreams;
    }
    ~LoggedStream() override
    {
        if (m_log) {
            --m_log->openStreams;
            m_log->events.push_back("stream deleted");
        }
    }

private:
    Log* m_log;
};

class MemorySource : public os::StreamSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes, Log* log = nullptr)
        : m_bytes(std::make_shared<std::vector<uint8_t>>(std::move(bytes)))
        , m_log(log)
    {
    }
    ~MemorySource() override
    {
        if (m_log)
            m_log->events.push_back("source deleted");
    }
    os::InputStream* openStream(uint64_t, uint32_t) override { return new LoggedStream(*m_bytes, m_log); }
    os::StreamSource* clone() const override { return new MemorySource(*m_bytes, m_log); }
    uint64_t size() override { return m_bytes->size(); }

private:
    std::shared_ptr<std::vector<uint8_t>> m_bytes;
    Log* m_log;
};

// A map kind with every pure operation answering nothing; open answers what it is told.
class StubMap : public Map {
public:
    explicit StubMap(const MapLocation& location, bool opens = true)
        : Map(location)
        , m_opens(opens)
    {
    }
    bool open(uint32_t mask) override
    {
        openedMask = mask;
        return m_opens;
    }
    bool loadSections(uint32_t) override { return true; }
    void drawPass(MapPainter& painter, OnlineDataLayer*, uint32_t extra) override;
    int32_t objectLabel(uint32_t, uint32_t, uint16_t, uint32_t, char16_t*, LabelResult&, LabelContext*) override
    {
        return 0;
    }
    RouteObject* readRoute(os::InputStream&) override { return nullptr; }
    uint32_t calculateRoute(const RoutePointList&, const TrafficOptions&, Progress*, RouteOutputs&) override
    {
        return 0;
    }
    bool isRoutable() override { return false; }
    void resetRouteOptions() override {}
    bool useSecondaryGraph(bool) override { return true; }
    bool usesSecondaryGraph() override { return false; }
    bool locateOnRoad(const RoutePoint&, uint32_t, uint32_t, const TrafficOptions&, LocatedPoint&, uint32_t) override
    {
        return false;
    }
    bool findNearestNamedRoad(uint32_t&, const gfx::Point&, const MapView&, uint32_t, RoadMatch&,
        os::String*) override
    {
        return false;
    }
    bool findNearestRoadElement(const gfx::Point&, const TrafficOptions*, RoadMatch&, FoundObject*) override
    {
        return false;
    }
    bool findNearestRoad2D(const gfx::Point&, float, RoadCandidateList&) override { return false; }
    uint32_t roadNodeCount() override { return 0; }
    uint32_t maxNodeLinks() override { return 0; }
    uint32_t roadGraphSize() override { return 0; }
    void roadNodePoint(uint32_t, gfx::Point&) override {}
    uint32_t roadElementLinks(uint32_t, uint32_t, RoadNodeHeader*, RoadLink*, const TrafficOptions*) override
    {
        return 0;
    }
    uint32_t maxNodeTransitions() override { return 0; }
    bool findTransition(const RouteSearchNode*, const RoadLink&, const RoadTransition*, uint32_t) override
    {
        return false;
    }
    uint32_t nextBorderNode(uint32_t, gfx::Point&) override { return 0xFFFFFFFF; }
    uint32_t appendLayerValue(uint32_t) override { return 0; }
    uint32_t roadCoordinateBits() override { return 31; }
    bool loadRoadElement(uint32_t id, RoadElement& element, uint32_t parts) override
    {
        loadCalls.push_back(parts);
        element.name = u"Main Street";
        return id != 0xDEAD;
    }
    bool trafficSide() override { return false; }
    uint8_t roadRecordValue(uint32_t) override { return 0; }
    void linkPairInfo(uint32_t, uint32_t, uint8_t& a, uint8_t& b) override { a = b = 0; }
    bool drawsAsOnePass() override { return false; }
    bool drawBackground(MapPainter&, uint32_t) override { return false; }

    void setMapRect(const gfx::Rect& rect) { setRect(rect); }

    uint32_t openedMask = 0;
    std::vector<uint32_t> loadCalls;
    std::vector<std::pair<uint32_t, uint32_t>> passes;

private:
    bool m_opens;
};

}
